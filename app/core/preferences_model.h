// What the preferences window shows and stores: the snapshot folder, sizes and formats, the
// JPEG quality, the work priority and the stream copy policy, all in the settings INI
// [settings].
#pragma once

#include <functional>
#include <string>

#include "jobs/ini_file.h"
#include "jobs/message_box.h"

namespace tovi {

// The desktop services the folder rules need; tests give their own.
struct TFolderServices {
  std::function<bool(const std::string&)> IsFolderWritable;
  std::function<std::string()> UserName;
};

inline constexpr int JpegQualityMin = 1;
inline constexpr int JpegQualityMax = 100;
enum TWorkPriority { wpIdle, wpNormal, wpLower, wpLowest };
inline constexpr const char* PriorityItems[] = {"Idle", "Normal", "Lower", "Lowest"};

struct TPreferenceState {
  std::string Folder;
  bool FullSize = true;
  bool SmallSize = true;
  bool Bmp = true;
  bool Jpg = true;
  int Quality = 30;
  int Priority = wpNormal;  // -1: none chosen
  bool AlwaysReencode = false;  // no stream is copied, even one that already fits
  // The watch folder: while the application runs, each media file arriving there is added to
  // the job list and converted by this profile into the output folder.
  bool WatchOn = false;
  std::string WatchFolder;
  int WatchProfile = 103;

  bool QualityEnabled() const { return Jpg; }
};

class TPreferenceModel {
 public:
  TPreferenceModel(std::string ASettingsIni, TFolderServices AServices);

  // Reads the stored values; a folder that cannot be written is replaced by the default one,
  // which is written back. Hand-edited values out of range show as the nearest valid one.
  void Show();

  // A click on a box; the last ticked box of a pair stays ticked.
  void ClickFullSize();
  void ClickSmallSize();
  void ClickBmp();
  void ClickJpg();
  void SetQuality(int AValue);  // clamped to 1..100
  void SetPriority(int AIndex);
  void ClickAlwaysReencode() { FState.AlwaysReencode = !FState.AlwaysReencode; }
  void SetWatchOn(bool AOn) { FState.WatchOn = AOn; }
  void SetWatchFolder(const std::string& AFolder) { FState.WatchFolder = AFolder; }
  void SetWatchProfile(int ACode);  // a code the catalog does not know is ignored
  // Why the watch folder cannot be stored as it stands ('' when it can): on without a folder
  // that exists, or with the output folder ("OutPutDir").
  std::string WatchProblem() const;

  // A folder returned by the chooser ('' = none chosen); messages go through ABoxes.
  void Browse(const std::string& AFolder, TMessageBoxes& ABoxes);
  // The folder "&Open" shows: the stored one, or '' when the shown text is too short.
  std::string FolderToOpen() const;

  void Default();  // nothing is stored
  bool Ok();       // False when the settings file cannot be written

  const TPreferenceState& State() const { return FState; }

 private:
  std::string SnapFolder() const;

  TIniFile FSettings;
  TFolderServices FServices;
  TPreferenceState FState;
};

}  // namespace tovi
