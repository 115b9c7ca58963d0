// The main window: menus, toolbar, the job list, the output format chooser and output folder,
// the preview pane's place, share buttons and the exit sequence.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/core/batch_driver.h"
#include "jobs/global_object.h"
#include "app/core/job_adder.h"
#include "app/core/job_list.h"
#include "app/core/job_list_store.h"
#include "app/core/size_estimator.h"
#include "jobs/batch_fit.h"
#include "app/windows/qt_message_boxes.h"
#include "engine_component/ffmpeg_component.h"
#include "player/player.h"

class QAction;
#include <QFrame>
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace tovi {

class TFormatChooser;
class TJobListView;
class TPreviewPane;
class TStatusLine;
class TfrmProgress;
class TWatchProcess;

class TfrmMain : public QMainWindow, private TBatchView {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* AParent = nullptr);
  ~TfrmMain() override;

  TGlobalObject& Global() { return *FGlobal; }
  TJobList& Jobs() { return FJobs; }
  // Engine task index -> job list row, filled by the batch driver.
  std::vector<int>& JobRows() { return FJobRows; }
  TFFmpegComponent& Component() { return FComponent; }
  TFFPlayer& Player() { return FPlayer; }

  // What Add does once the files are chosen; the status line tells what was skipped and why.
  TAddResult AddFiles(const std::vector<std::string>& APaths);
  // Files to add when the window is first shown (the command line).
  void SetStartupFiles(std::vector<std::string> APaths) { FStartupFiles = std::move(APaths); }
  // After the start-up files are added the batch starts at once, and the application quits
  // when it ends: 0 when every file was converted, else 1. Questions of the batch are answered
  // Yes, each job's result line goes to standard output, and no folder is opened.
  void SetConvertAndQuit(bool AValue);
  // Start is pressed once the window is shown and its list restored (tovi --start).
  void SetStartWhenShown(bool AValue) { FStartWhenShown = AValue; }
  // The saved job list (absent in a --convert run, which leaves it alone).
  TJobListStore* JobStore() { return FStore.get(); }
  // The context menu's "Convert again" on the selected rows.
  void convertAgain();
  // A stop signal: a run under way is stopped (its partial output and the outputs reserved for
  // later jobs are removed), then the application quits with 128 + ASignal.
  void StopOnSignal(int ASignal);

  TBatchDriver& Batch() { return *FBatch; }
  TWatchProcess& Watch() { return *FWatch; }
  TPreviewPane* Preview() { return FPreview; }
  TfrmProgress* ProgressWindow() { return FProgress; }

  TJobListView* JobView() { return FJobView; }
  TFormatChooser* FormatChooser() { return FFormat; }
  QLineEdit* OutputDirBox() { return FOutputDir; }
  QMenu* FileMenu() { return FFileMenu; }
  QMenu* EditMenu() { return FEditMenu; }
  QMenu* HelpMenu() { return FHelpMenu; }
  QWidget* PreviewPane();
  // The whole status text (the line itself may show it shortened).
  QString StatusText() const;
  TStatusLine* StatusLine() { return FStatus; }
  QStringList LogLines() const;
  // Applies the Edit menu's enabling rule (also run when the menu opens).
  void UpdateEditMenu();
  // Where the free space of the output folder comes from (null: the disk's).
  void SetFreeSpace(const TFreeSpace* ASpace) { FFreeSpace = ASpace ? ASpace : &FDiskSpace; }
  // The checked rows not yet converted, as the list's estimates stand.
  TBatchSize CheckedBatchSize() const;
  // The batch's size beside the output folder's free space, in the status bar.
  QString BatchSizeText() const;

 public slots:
  void btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  void btnStartClick();
  void btnBrowseClick();
  void btnOpenClick();
  void btnWebsiteClick();
  void mnuHelpClick();
  void mnuSupportClick();
  void mnuAboutClick();
  // Filled in by the settings, preferences and file information windows.
  void openSettings();
  void openPreferences();
  void openFileInfo();
  // Filled in by the editing windows.
  void openCrop();
  void openTrim();
  void openWatermark();

 signals:
  void aboutToOpenEditor();
  // After the crop window: the preview's volume bar and mute button reload their settings.
  void playerSettingsChanged();
  // The run of a --convert or a stop signal is over: the program ends with AStatus.
  void quitRequested(int AStatus);

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  // The batch's view of the windows.
  void StopPreview() override;
  void ShowProgressWindow() override;
  void CloseProgressWindow() override;
  void ShowProgress(const TBatchProgress& AProgress) override;
  void SetProgressBar(int APercent) override;
  void SetIdle(bool AIdle) override;
  bool OpenFolderTicked() override;
  bool ShutDownTicked() override;
  void OpenFolder(const std::string& AFolder) override;
  void ShowSetupError(const std::string& AText) override;
  void BatchEnded(const TBatchResult& AResult) override;
  void JobEnded(const std::string& AResultLine) override;

  void BuildMenus();
  QWidget* BuildHeader();
  QWidget* BuildToolbar();
  QWidget* BuildBottom();
  QWidget* BuildShareButtons();
  void FirstShow();
  void CheckDataFolder();
  void LoadPlayerLibraries();
  void UpdateButtons();
  // The row the editing windows open: the selected one, else row 0; -1 for an empty list.
  int EditorRow() const;
  void ApplyColumnWidths();
  // Asks for new estimates of the rows (converted rows keep their real size).
  void EstimateRows(const std::vector<int>& ARows);
  void EstimateAll();
  void EstimateArrived(const TEstimateResult& AResult);
  void ScheduleBatchTotal();
  void UpdateBatchTotal();
  std::string OutputFolder() const;
  // False when the batch will not fit into the output folder and the user does not go on.
  bool BatchFitsOrGoOn();
  void ShowStatus(const std::string& AText);
  void RestoreGeometry();
  void StoreGeometry();
  void OpenAddress(const std::string& AAddress);

  std::unique_ptr<TGlobalObject> FGlobal;
  TFFmpegComponent FComponent;
  TFFPlayer FPlayer;
  TJobList FJobs;
  std::vector<int> FJobRows;
  TAnswerQuestionsYes FUnattendedBoxes{[] { return &AppMessageBoxes(); }};
  std::unique_ptr<TBatchDriver> FBatch;
  std::unique_ptr<TWatchProcess> FWatch;  // the Preference's watch folder
  std::vector<std::string> FStartupFiles;
  bool FConvertAndQuit = false;
  bool FStartWhenShown = false;
  std::unique_ptr<TJobListStore> FStore;  // goes before the list it saves
  int FConvertSkipped = 0;
  bool FRunning = false;
  bool FShownOnce = false;
  bool FClosed = false;
  int FStopSignal = 0;  // the signal that ends the program, 0 while none came
  TDiskFreeSpace FDiskSpace;
  const TFreeSpace* FFreeSpace = &FDiskSpace;
  bool FTotalQueued = false;
  std::unique_ptr<TSizeEstimator> FEstimator;  // null in a --convert run

  QLabel* FTitle = nullptr;
  TStatusLine* FStatus = nullptr;
  QLabel* FBatchSize = nullptr;
  TJobListView* FJobView = nullptr;
  TPreviewPane* FPreview = nullptr;
  TfrmProgress* FProgress = nullptr;  // made at the first Start, owned by the window
  TFormatChooser* FFormat = nullptr;
  QLineEdit* FOutputDir = nullptr;
  QListWidget* FLog = nullptr;  // hidden log list
  QMenu* FFileMenu = nullptr;
  QMenu* FEditMenu = nullptr;
  QMenu* FHelpMenu = nullptr;
  QToolButton* FBtnRemove = nullptr;
  QToolButton* FBtnClear = nullptr;
  QToolButton* FBtnStart = nullptr;
  QAction* FActAdd = nullptr;
  QAction* FActRemove = nullptr;
  QAction* FActClear = nullptr;
  QAction* FActStart = nullptr;
  QAction* FEditCrop = nullptr;
  QAction* FEditTrim = nullptr;
  QAction* FEditEffect = nullptr;
  QAction* FEditAdd = nullptr;
  QAction* FEditRemove = nullptr;
  QAction* FEditClear = nullptr;
  QAction* FEditStart = nullptr;
  QAction* FEditInfo = nullptr;
  QAction* FEditAgain = nullptr;
};

}  // namespace tovi
