// The preview pane of the main window: the player's picture, its buttons, the position and
// volume bars, the time labels and snapshots of the shown picture.
#pragma once

#include <QFrame>
#include <cstdint>
#include <functional>
#include <string>

#include "player/player.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tovi {

class TJobList;
class TJobListView;
class TPlayerWidget;

class TPreviewPane : public QFrame {
  Q_OBJECT

 public:
  struct TActions {
    std::function<void()> Add;                         // the main window's Add
    std::function<void(const std::string&)> Log;       // the hidden log
    std::function<void(const std::string&)> Status;    // the status line
  };

  TPreviewPane(TFFPlayer& APlayer, TJobList& AJobs, TJobListView* AView,
               std::string ASettingsIniPath, TActions AActions, QWidget* AParent = nullptr);
  ~TPreviewPane() override;

  bool Paused() const { return FPaused; }
  bool Stopped() const { return FStopped; }
  // Set by Play on an empty list; the main window plays the first row after the next add.
  bool PlayAfterAdd() const { return FPlayAfterAdd; }
  void ClearPlayAfterAdd() { FPlayAfterAdd = false; }
  TPlayerWidget* Screen() { return FScreen; }
  // Previous/Next follow the last selected row.
  void UpdatePrevNext();

 public slots:
  void btnPlayClick();
  // Opens job row ARow in the pane and plays it (a double click or Enter on the row).
  void PlayJobRow(int ARow);
  void btnPauseClick();
  void btnStopClick();
  void btnPreviousClick();
  void btnNextClick();
  void btnSnapshotClick();
  void btnMuteClick();
  // "volume" and "mute" as another window may have stored them.
  void ReloadSoundSettings();

 private:
  void OnFileOpen(std::int64_t ADuration, int AWidth, int AHeight, int& AScreenWidth,
                  int& AScreenHeight);
  void OnPosition(std::int64_t APTS);
  void OnState(TPlayState AState);
  void PlayRow(int ARow);
  // AKeepTotal: the duration label keeps the file's length (a Stop), else it reads zero.
  void ShowStopped(bool AKeepTotal);
  // The bar's place as a position in the file, in microseconds.
  std::int64_t BarPosition() const;
  void ShowPositionLabel(std::int64_t APosition);
  void EndSeek();
  void SetButtons(bool APlay, bool APause, bool AStop, bool ASnapshot);
  int LastSelectedRow() const;

  TFFPlayer& FPlayer;
  TJobList& FJobs;
  TJobListView* FView;
  std::string FSettingsIniPath;
  TActions FActions;

  bool FPaused = false;
  bool FStopped = true;
  bool FPlayAfterAdd = false;
  bool FSeeking = false;
  std::int64_t FSeekTarget = -1;  // the place sought, until the player reports it
  std::int64_t FDuration = 0;
  bool FRenderSet = false;

  TPlayerWidget* FScreen = nullptr;
  QPushButton* FBtnPrevious = nullptr;
  QPushButton* FBtnPlay = nullptr;
  QPushButton* FBtnPause = nullptr;
  QPushButton* FBtnStop = nullptr;
  QPushButton* FBtnNext = nullptr;
  QPushButton* FBtnSnapshot = nullptr;
  QPushButton* FBtnMute = nullptr;
  QSlider* FPosition = nullptr;
  QSlider* FVolume = nullptr;
  QLabel* FLblPosition = nullptr;
  QLabel* FLblDuration = nullptr;
};

}  // namespace tovi
