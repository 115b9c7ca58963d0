/*
 * The program's main window: it builds the menus, a header strip, the toolbar, the job list with a
 * preview pane beside it, the output controls and the status bar, then wires the job model's
 * signals to button states, the batch-size total and the size estimator. The batch driver gets the
 * window as its view and reports back through the progress, idle, job and batch-end methods below.
 * FirstShow restores the saved job list or, for a command-line run, adds the given files and
 * starts. Closing, a stop signal and the destructor each tear down in a fixed order: watcher,
 * estimator, batch, then component and player handlers.
 */
#include "app/windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "jobs/app_folder.h"
#include "jobs/data_folder.h"
#include "app/core/convert_again.h"
#include "app/core/file_filters.h"
#include "jobs/job_list_file.h"
#include "jobs/ini_file.h"
#include "jobs/output_folder.h"
#include "app/core/share_links.h"
#include "jobs/shipped_profiles.h"
#include "jobs/settings_keys.h"
#include "jobs/short_source.h"
#include "app/windows/about_window.h"
#include "app/windows/watch_process.h"
#include "app/windows/application.h"
#include "app/windows/desktop_notification.h"
#include "app/windows/preview_pane.h"
#include "app/windows/progress_window.h"
#include "app/windows/directory_window.h"
#include "app/windows/file_info_window.h"
#include "app/windows/format_list.h"
#include "app/windows/job_list_view.h"
#include "app/windows/preference_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/settings_window.h"
#include "app/windows/skin_art.h"
#include "app/windows/status_line.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
#include "editing/windows/watermark_window.h"

namespace tovi {

namespace {

// Converts through fromStdString, so the bytes are read as UTF-8.
QString Q(const std::string& AText) {
  return QString::fromStdString(AText);
}

// Builds the QFileDialog filter string: one "Label (patterns)" entry per filter, with entries
// joined by ";;". For example, "*.mp4;*.avi" becomes "*.mp4 *.MP4 *.avi *.AVI".
QString DialogFilters() {
  QStringList out;
  for (const auto& f : AddFileFilters()) {
    // The file system tells letter case apart: offer both spellings of every pattern.
    QStringList patterns;
    // SkipEmptyParts keeps a doubled or trailing ';' from adding an empty pattern. The contains()
    // checks drop repeats, so a pattern listed in both cases appears once per case.
    for (const QString& p : Q(f.Patterns).split(';', Qt::SkipEmptyParts)) {
      if (!patterns.contains(p.toLower())) patterns << p.toLower();
      if (!patterns.contains(p.toUpper()) && p != "*.*") patterns << p.toUpper();
    }
    out << Q(f.Label) + " (" + patterns.join(' ') + ")";
  }
  return out.join(";;");
}

// Returns an auto-raised tool button with its skin icon drawn at 24 px above the text. The parent
// owns it.
QToolButton* ToolButton(const QString& AName, const QString& AText, const std::string& AIcon,
                        QWidget* AParent) {
  auto* b = new QToolButton(AParent);
  b->setObjectName(AName);
  b->setText(AText);
  b->setIcon(QIcon(QPixmap::fromImage(SkinPicture(AIcon))));
  b->setIconSize(QSize(24, 24));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setMinimumWidth(64);
  return b;
}

// The settings-file section that RestoreGeometry reads and StoreGeometry writes.
constexpr const char* kWindowSection = "window";

}  // namespace

TfrmMain::TfrmMain(QWidget* AParent) : QMainWindow(AParent) {
  setObjectName("frmMain");
  // Created first, because the product name, both ini paths and the web addresses all come from
  // it.
  FGlobal = std::make_unique<TGlobalObject>();
  QGuiApplication::setApplicationDisplayName(Q(FGlobal->ProductName()));
  setWindowTitle(Q(FGlobal->ProductName()));
  setWindowIcon(QIcon(QPixmap::fromImage(SkinPicture("tovi.png"))));
  // Runs before anything reads settings, so the shipped profile file is in place when the format
  // chooser and the batch read it.
  CheckDataFolder();

  // The log list is created before LoadPlayerLibraries, which writes its error here. The preview
  // and the batch's OnLog also append to it. It is never shown.
  FLog = new QListWidget(this);
  FLog->setObjectName("lstLog");
  FLog->hide();
  LoadPlayerLibraries();

  // The menus must exist before BuildHeader and BuildToolbar, which hang FFileMenu and FEditMenu
  // on their buttons.
  BuildMenus();
  auto* central = new QWidget(this);
  central->setObjectName("pnlMain");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  layout->addWidget(BuildHeader());
  layout->addWidget(BuildToolbar());

  auto* middle = new QHBoxLayout;
  FJobView = new TJobListView(central);
  // The selection model only exists once a model is set; the selectionChanged connection further
  // down depends on it.
  FJobView->setModel(&FJobs);
  middle->addWidget(FJobView, 1);
  // The pane gets three callbacks: one to open the Add dialog, one to append a log line and one to
  // set the status text.
  FPreview = new TPreviewPane(
      FPlayer, FJobs, FJobView, FGlobal->SettingsIniPath(),
      {[this] { btnAddClick(); }, [this](const std::string& ALine) { FLog->addItem(Q(ALine)); },
       [this](const std::string& AText) { ShowStatus(AText); }},
      central);
  FPreview->setFixedWidth(390);
  middle->addWidget(FPreview);
  layout->addLayout(middle, 1);
  // BuildBottom creates FFormat, which the formatChosen connection below needs, so this must come
  // before it.
  layout->addWidget(BuildBottom());
  setCentralWidget(central);
  statusBar()->setObjectName("sbStatus");
  FStatus = new TStatusLine(statusBar());
  statusBar()->addWidget(FStatus, 1);
  FBatchSize = new QLabel(statusBar());
  FBatchSize->setObjectName("lblBatchSize");
  statusBar()->addPermanentWidget(FBatchSize);

  // After a reset the view asks the model for its column widths again before the buttons are
  // refreshed.
  connect(&FJobs, &QAbstractItemModel::modelReset, this, [this] {
    ApplyColumnWidths();
    UpdateButtons();
  });
  connect(&FJobs, &QAbstractItemModel::rowsInserted, this, [this] { UpdateButtons(); });
  connect(&FJobs, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });
  // The batch's size follows the checks, the estimates and the rows' states.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&FJobs, signal, this, [this] { ScheduleBatchTotal(); });
  connect(&FJobs, &QAbstractItemModel::modelReset, this, [this] { ScheduleBatchTotal(); });
  connect(&FJobs, &QAbstractItemModel::dataChanged, this, [this] { ScheduleBatchTotal(); });
  // Rows that go take their estimates with them.
  connect(&FJobs, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int AFirst, int ALast) {
            if (FEstimator)
              for (int r = AFirst; r <= ALast; ++r) FEstimator->Forget(FJobs.Row(r).Key);
          });
  // On a reset every row's key is forgotten, again before the rows disappear.
  connect(&FJobs, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    if (FEstimator)
      for (int r = 0; r < FJobs.Count(); ++r) FEstimator->Forget(FJobs.Row(r).Key);
  });
  connect(FJobView, &TJobListView::deletePressed, this, &TfrmMain::btnRemoveClick);
  connect(FJobView, &TJobListView::rowActivated, FPreview, &TPreviewPane::PlayJobRow);
  // Dropped paths pass through ExpandDroppedPaths before they are added.
  connect(FJobView, &TJobListView::filesDropped, this, [this](const QStringList& APaths) {
    std::vector<std::string> paths;
    for (const QString& p : APaths) paths.push_back(p.toStdString());
    AddFiles(ExpandDroppedPaths(paths));
  });
  // The Edit menu's enabled states are refreshed for the current selection before it pops up. The
  // position arrives in viewport coordinates and is mapped to global ones.
  connect(FJobView, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
    UpdateEditMenu();
    FEditMenu->popup(FJobView->viewport()->mapToGlobal(APos));
  });
  // A new selection changes what Remove may do and which rows the preview's previous and next
  // buttons reach.
  connect(FJobView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateButtons();
    FPreview->UpdatePrevNext();
  });
  // Editors open their own player: the preview lets go of the audio device first.
  connect(this, &TfrmMain::aboutToOpenEditor, FPreview, &TPreviewPane::btnStopClick);
  connect(this, &TfrmMain::playerSettingsChanged, FPreview, &TPreviewPane::ReloadSoundSettings);

  TBatchEnv env;
  env.SettingsIniPath = FGlobal->SettingsIniPath();
  env.ProfileIniPath = FGlobal->ProfileIniPath();
  env.Boxes = &AppMessageBoxes();
  env.OnLog = [this](const std::string& ALine) {
    if (FConvertAndQuit) {  // a command-line run shows its notes and errors on standard error
      std::fprintf(stderr, "tovi: %s\n", ALine.c_str());
      std::fflush(stderr);
    }
    // Notes may come while the window goes away or from another thread's call.
    QMetaObject::invokeMethod(FLog, [log = FLog, line = Q(ALine)] { log->addItem(line); });
  };
  // The driver shares the component, the job model and FJobRows with the window and reports to it
  // through TBatchView. SetConvertAndQuit later swaps the message boxes it was given here.
  FBatch = std::make_unique<TBatchDriver>(FComponent, FJobs, FJobRows,
                                          static_cast<TBatchView&>(*this), std::move(env));
  // Estimates run with the same settings and profile files as a real conversion and write into the
  // temporary folder. Each result comes back through EstimateArrived.
  FEstimator = std::make_unique<TSizeEstimator>(
      TEstimatorEnv{FGlobal->SettingsIniPath(), FGlobal->ProfileIniPath(), LibraryFolder(),
                    std::filesystem::temp_directory_path().string()},
      [this](const TEstimateResult& AResult) { EstimateArrived(AResult); });
  // Another profile changes every output.
  connect(FFormat, &TFormatChooser::formatChosen, this, [this] { EstimateAll(); });
  // The watcher adds one file at a time and learns through the returned bool whether AddFiles
  // accepted it.
  FWatch = std::make_unique<TWatchProcess>(
      FJobs, [this](const std::string& AFile) { return AddFiles({AFile}).Added > 0; },
      [this](const std::string& ALine) { ShowStatus(ALine); });
  // The list starts empty, so Remove, Clear and Start start disabled.
  UpdateButtons();
  RestoreGeometry();
  // The list is what the keys act on first (arrows, Delete, the context menu key).
  FJobView->setFocus();
}

TfrmMain::~TfrmMain() {
  // The order matters. The estimator and watcher go first so they add no more work. The batch then
  // shuts down, and the pane and progress window are deleted by hand because the QObject parent
  // would delete them only after FBatch and the player, which they use, are already destroyed.
  // Deleting a null FProgress does nothing.
  FEstimator.reset();  // stops a measure under way; results on their way are dropped
  FWatch.reset();
  // A run still going ends while everything its reports touch is alive.
  if (FBatch) FBatch->Shutdown();
  // Handlers of the component and the player must not outlive the window; the pane and the
  // progress window use the player and the batch, which go before the child widgets would.
  delete FPreview;
  delete FProgress;
  FBatch.reset();
  FComponent.SetOnCustomHook(nullptr);
  FComponent.SetOnPreviewBitmap(nullptr);
  FComponent.SetOnProgress(nullptr);
  FComponent.SetOnTerminate(nullptr);
}

// create_directories takes an error_code so a failure does not throw. The writability check that
// follows decides what happens instead.
void TfrmMain::CheckDataFolder() {
  const std::string folder = TGlobalObject::SpecialFolder(TGlobalObject::CommonAppData);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // When the folder cannot be written, the user is warned and the shipped profile file is not
  // installed.
  if (!TGlobalObject::IsFolderWritable(folder)) {
    AppMessageBoxes().Show("Cannot write to the settings folder " + folder +
                               ". Your choices will not be kept; the program runs with its "
                               "default settings.",
                           "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    return;
  }
  InstallShippedProfileIni(folder);
}

// Calling this a second time does nothing. A load failure only goes to the hidden log, not to a
// message box.
void TfrmMain::LoadPlayerLibraries() {
  if (FPlayer.MediaLibrariesLoaded()) return;
  if (!FPlayer.LoadMediaLibraries(LibraryFolder())) FLog->addItem(Q(FPlayer.LastErrMsg()));
}

// File and Edit call the same slots but through separate actions. UpdateButtons and SetIdle enable
// the File actions, while UpdateEditMenu enables the Edit ones each time that menu is about to
// show.
void TfrmMain::BuildMenus() {
  FFileMenu = new QMenu("File", this);
  FFileMenu->setObjectName("mnuFile");
  FActAdd = FFileMenu->addAction("&Add", this, &TfrmMain::btnAddClick);
  FActRemove = FFileMenu->addAction("&Remove", this, &TfrmMain::btnRemoveClick);
  FActClear = FFileMenu->addAction("&Clear", this, &TfrmMain::btnClearClick);
  FActStart = FFileMenu->addAction("&Start", this, &TfrmMain::btnStartClick);
  FFileMenu->addSeparator();
  FFileMenu->addAction("Se&ttings", this, &TfrmMain::openSettings);
  FFileMenu->addAction("&Exit", this, &QWidget::close);

  FEditMenu = new QMenu("Edit", this);
  FEditMenu->setObjectName("mnuEdit");
  FEditCrop = FEditMenu->addAction("&Crop", this, &TfrmMain::openCrop);
  FEditTrim = FEditMenu->addAction("&Trim", this, &TfrmMain::openTrim);
  // "&&" puts a literal ampersand in the action text.
  FEditEffect = FEditMenu->addAction("&Video Effect && Water Mark", this, &TfrmMain::openWatermark);
  FEditMenu->addSeparator();
  FEditAdd = FEditMenu->addAction("&Add", this, &TfrmMain::btnAddClick);
  FEditRemove = FEditMenu->addAction("&Remove", this, &TfrmMain::btnRemoveClick);
  FEditClear = FEditMenu->addAction("&Clear", this, &TfrmMain::btnClearClick);
  FEditStart = FEditMenu->addAction("&Start", this, &TfrmMain::btnStartClick);
  FEditAgain = FEditMenu->addAction("Convert a&gain", this, &TfrmMain::convertAgain);
  FEditMenu->addSeparator();
  FEditInfo = FEditMenu->addAction("Video &Information", this, &TfrmMain::openFileInfo);
  // aboutToShow fires however the Edit menu opens: from the header button, the toolbar's Edit
  // button or the list's context menu.
  connect(FEditMenu, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);

  FHelpMenu = new QMenu("Help", this);
  FHelpMenu->setObjectName("mnuHelp");
  FHelpMenu->addAction("&Help", this, &TfrmMain::mnuHelpClick);
  FHelpMenu->addAction("&Support and Contact", this, &TfrmMain::mnuSupportClick);
  FHelpMenu->addAction("&About", this, &TfrmMain::mnuAboutClick);
}

// The style sheet is scoped by object name to this frame, and a menu-indicator width of 0 hides
// the arrow on the menu buttons.
QWidget* TfrmMain::BuildHeader() {
  auto* header = new QFrame(this);
  header->setObjectName("pnlHeader");
  header->setStyleSheet(
      "#pnlHeader { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d7edb, "
      "stop:1 #1f4f9e); border-radius: 4px; }"
      "#pnlHeader QLabel { color: white; font-weight: bold; font-size: 14px; }"
      "#pnlHeader QPushButton { color: white; background: transparent; border: none; "
      "padding: 4px 10px; } #pnlHeader QPushButton:hover { background: #5a92e3; }"
      "#pnlHeader QPushButton::menu-indicator { width: 0; }");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(10, 4, 6, 4);
  // The title shows whatever version text FGlobal holds now. FirstShow replaces it with the file's
  // version text.
  FTitle = new QLabel(Q(FGlobal->ProductName() + FGlobal->VersionText()), header);
  FTitle->setObjectName("lblTitle");
  row->addWidget(FTitle);
  row->addStretch();
  // Buttons given a menu open it when clicked. Preference and Website get none, and are connected
  // to slots instead.
  auto menuButton = [&](const char* AName, const char* AText, QMenu* AMenu) {
    auto* b = new QPushButton(AText, header);
    b->setObjectName(AName);
    b->setFlat(true);
    if (AMenu) b->setMenu(AMenu);
    row->addWidget(b);
    return b;
  };
  menuButton("btnFile", "File", FFileMenu);
  menuButton("btnEdit", "Edit", FEditMenu);
  connect(menuButton("btnPreference", "Preference", nullptr), &QPushButton::clicked, this,
          &TfrmMain::openPreferences);
  menuButton("btnHelp", "Help", FHelpMenu);
  connect(menuButton("btnWebsite", "Website", nullptr), &QPushButton::clicked, this,
          &TfrmMain::btnWebsiteClick);
  return header;
}

// Add, Remove, Clear and Edit sit on the left, with Start pushed to the right edge by the stretch.
QWidget* TfrmMain::BuildToolbar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("pnlToolbar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // Add is not kept in a member, so SetIdle finds it by the object name "btnAdd".
  auto* add = ToolButton("btnAdd", "Add", "tb_add.png", bar);
  connect(add, &QToolButton::clicked, this, &TfrmMain::btnAddClick);
  FBtnRemove = ToolButton("btnRemove", "Remove", "tb_remove.png", bar);
  connect(FBtnRemove, &QToolButton::clicked, this, &TfrmMain::btnRemoveClick);
  FBtnClear = ToolButton("btnClear", "Clear", "tb_clear.png", bar);
  connect(FBtnClear, &QToolButton::clicked, this, &TfrmMain::btnClearClick);
  auto* edit = ToolButton("btnEditTool", "Edit", "tb_edit.png", bar);
  edit->setMenu(FEditMenu);
  // InstantPopup opens the Edit menu on press instead of firing a click.
  edit->setPopupMode(QToolButton::InstantPopup);
  FBtnStart = ToolButton("btnStart", "Start", "tb_start.png", bar);
  connect(FBtnStart, &QToolButton::clicked, this, &TfrmMain::btnStartClick);
  for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(FBtnRemove),
                     static_cast<QWidget*>(FBtnClear), static_cast<QWidget*>(edit)})
    row->addWidget(w);
  row->addStretch();
  row->addWidget(FBtnStart);
  return bar;
}

// Row 0 holds the format chooser across columns 1 to 3. Row 1 holds the read-only output folder,
// Browse and Open. The share buttons span both rows in column 4, aligned bottom right, and only
// column 1 stretches.
QWidget* TfrmMain::BuildBottom() {
  auto* bottom = new QFrame(this);
  bottom->setObjectName("pnlBottom");
  auto* grid = new QGridLayout(bottom);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel("Output Format:", bottom), 0, 0);
  FFormat = new TFormatChooser(TFormatChooser::fmMain, this, bottom);
  FFormat->setObjectName("fcFormat");
  grid->addWidget(FFormat, 0, 1, 1, 3);
  grid->addWidget(new QLabel("Output Directory:", bottom), 1, 0);
  FOutputDir = new QLineEdit(bottom);
  FOutputDir->setObjectName("edtOutputDir");
  FOutputDir->setReadOnly(true);
  grid->addWidget(FOutputDir, 1, 1);
  auto* browse = new QPushButton("Browse", bottom);
  browse->setObjectName("btnBrowse");
  connect(browse, &QPushButton::clicked, this, &TfrmMain::btnBrowseClick);
  grid->addWidget(browse, 1, 2);
  auto* open = new QPushButton("Open", bottom);
  open->setObjectName("btnOpen");
  connect(open, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
  grid->addWidget(open, 1, 3);
  grid->addWidget(BuildShareButtons(), 0, 4, 2, 1, Qt::AlignRight | Qt::AlignBottom);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(4, 0);
  return bottom;
}

// Each link gets a 32 px icon button that opens its own address.
QWidget* TfrmMain::BuildShareButtons() {
  auto* box = new QWidget(this);
  box->setObjectName("pnlShare");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 0, 0, 0);
  row->setSpacing(2);
  for (const auto& link : ShareLinks(FGlobal->WebsiteAddress())) {
    // The icon file name is the hint in lower case; a hint of "Mail" would give "share_mail.png".
    // The object name keeps the hint's original case.
    std::string file = "share_" + link.Hint + ".png";
    // The cast to unsigned char keeps a negative char away from std::tolower, where it would be
    // undefined.
    for (char& c : file) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto* b = new QToolButton(box);
    b->setObjectName(Q("btnShare" + link.Hint));
    b->setToolTip(Q(link.Hint));
    b->setIcon(QIcon(QPixmap::fromImage(SkinPicture(file))));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(32, 32);
    b->setAutoRaise(true);
    // Each lambda captures its own copy of the address, because link is a loop variable.
    const std::string address = link.Address;
    connect(b, &QToolButton::clicked, this, [this, address] { OpenAddress(address); });
    row->addWidget(b);
  }
  return box;
}

// FirstShow runs only on the first show. Showing the window again later skips it.
void TfrmMain::showEvent(QShowEvent* AEvent) {
  QMainWindow::showEvent(AEvent);
  if (!FShownOnce) {
    FShownOnce = true;
    FirstShow();
  }
}

// A command-line run gets the unattended message boxes, so no dialog waits for an answer. It must
// be called after the constructor has made FBatch and before the first show, since FirstShow reads
// FConvertAndQuit.
void TfrmMain::SetConvertAndQuit(bool AValue) {
  FConvertAndQuit = AValue;
  FBatch->SetBoxes(AValue ? &FUnattendedBoxes : &AppMessageBoxes());
}

void TfrmMain::FirstShow() {
  // The title is set again here because the version text changes on the line before it.
  FOutputDir->setText(Q(CheckOutputFolders(FGlobal->SettingsIniPath())));
  StoreFirstStartFormat(FGlobal->SettingsIniPath());
  FGlobal->SetVersionText(TGlobalObject::FileVersionText());
  FTitle->setText(Q(FGlobal->ProductName() + FGlobal->VersionText()));
  FFormat->Build(FGlobal->SettingsIniPath());
  // Only an interactive run restores and saves the job list, estimates sizes and starts the
  // watcher. A command-line run keeps FStore null, so nothing it adds is persisted.
  if (!FConvertAndQuit) {
    FStore = std::make_unique<TJobListStore>(FJobs, CommonAppDataFolder() + kJobListFileName);
    if (const std::string problem = FStore->Restore(); !problem.empty()) ShowStatus(problem);
    EstimateAll();
    FWatch->Restart(FGlobal->SettingsIniPath());
  }
  // Both startup paths are deferred with a zero timer, so they run from the event loop after the
  // window is shown, not inside showEvent.
  if (FStartWhenShown)
    QTimer::singleShot(0, this, [this] {
      if (!FStartupFiles.empty()) AddFiles(std::exchange(FStartupFiles, {}));
      // A stop signal or a close that came in before the timer fired keeps the batch from
      // starting.
      if (!FStopSignal && !FClosed) btnStartClick();
    });
  else if (!FStartupFiles.empty() || FConvertAndQuit)
    QTimer::singleShot(0, this, [this] {
      const TAddResult added = AddFiles(std::exchange(FStartupFiles, {}));
      // An interactive run with startup files only adds them and stops here.
      if (!FConvertAndQuit || FStopSignal) return;
      // Each skipped file counts once and a library error counts once more. For example, 2 skipped
      // plus a library error gives 3; any nonzero value makes BatchEnded exit with 1.
      FConvertSkipped = int(added.Skipped.size()) + (added.LibraryError.empty() ? 0 : 1);
      if (!added.LibraryError.empty())
        std::fprintf(stderr, "tovi: %s\n", AddResultText(added).c_str());
      for (const TSkippedFile& skipped : added.Skipped) {
        std::fprintf(stderr, "tovi: %s: %s\n", skipped.Path.c_str(), skipped.Reason.c_str());
        // Skipped files are also reported on standard output as failed result lines, just like
        // finished jobs.
        JobEnded(skipped.Path + ": failed: " + skipped.Reason);
      }
      FClosed = true;  // the batch decides; nobody is asked
      // Exit code 1 is used when nothing could be added or the batch does not start. Otherwise
      // BatchEnded picks the code once the run ends.
      if (FJobs.Count() == 0 || !FBatch->Start()) emit quitRequested(1);
    });
}

void TfrmMain::closeEvent(QCloseEvent* AEvent) {
  // FClosed is set by a finished close, by a stop signal and by a command-line run; none of these
  // asks the user.
  if (FClosed) {
    AEvent->accept();
    return;
  }
  if (AppMessageBoxes().Show("Do you really want to exit?", "Warning", TMsgButtons::mbYesNo,
                             TMsgIcon::miQuestion) != TMsgResult::mrYes) {
    AEvent->ignore();
    return;
  }
  // The teardown order matters. The watcher and estimator stop first, so no new rows or estimates
  // arrive. Any running batch is stopped next. The component's handlers are cleared before it is
  // stopped, so its final reports never reach the window. Geometry and the job list are saved
  // last.
  FFormat->HideList();
  FFormat->StoreStates();
  FWatch->Stop();
  FEstimator.reset();
  // A batch under way ends as a stop signal ends it: its reports close the progress window,
  // and the job under way waits, interrupted, for the next start.
  if (FBatch->Running()) FBatch->Stop(true);
  FComponent.SetOnCustomHook(nullptr);
  FComponent.SetOnProgress(nullptr);
  FComponent.SetOnTerminate(nullptr);
  FComponent.Stop(true);
  FPlayer.Stop(true);
  FJobRows.clear();
  StoreGeometry();
  if (FStore) FStore->Flush();  // a job under way is saved as converting: interrupted at start
  FClosed = true;
  AEvent->accept();
}

// New rows are taken to be the ones past the old count: with 3 rows before and 5 after, rows 3 and
// 4 get estimates.
TAddResult TfrmMain::AddFiles(const std::vector<std::string>& APaths) {
  TJobAddContext context;
  context.Component = &FComponent;
  context.LibraryFolder = LibraryFolder();
  context.SettingsIniPath = FGlobal->SettingsIniPath();
  context.ProfileIniPath = FGlobal->ProfileIniPath();
  context.Boxes = &AppMessageBoxes();
  const int before = FJobs.Count();
  TAddResult result = AddJobFiles(FJobs, APaths, context);
  std::vector<int> added;
  for (int r = before; r < FJobs.Count(); ++r) added.push_back(r);
  EstimateRows(added);
  FJobView->clearSelection();
  // A play request queued in the preview is used up by this add whether or not it added anything;
  // playback starts only when at least one file came in.
  if (FPreview->PlayAfterAdd()) {
    FPreview->ClearPlayAfterAdd();
    if (result.Added > 0) QTimer::singleShot(0, FPreview, &TPreviewPane::btnPlayClick);
  }
  UpdateButtons();
  ShowStatus(AddResultText(result));
  FJobView->viewport()->update();
  // The result is returned so the watcher and the startup code can read the counts and the skipped
  // files.
  return result;
}

void TfrmMain::btnAddClick() {
  // The component's libraries must be loaded before the file dialog opens. Cancelling the dialog
  // yields an empty list and nothing is added.
  if (!FComponent.LoadMediaLibraries(LibraryFolder())) {
    ShowStatus("Cannot load the media libraries: " + FComponent.LastErrMsg());
    return;
  }
  const QStringList files = QFileDialog::getOpenFileNames(this, "Add", QString(), DialogFilters());
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  AddFiles(paths);
}

void TfrmMain::btnRemoveClick() {
  // Rows arrive in ascending order. Remove returns the row that should be selected next.
  const std::vector<int> rows = FJobView->SelectedRows();
  if (rows.empty()) return;
  const int next = FJobs.Remove(rows);
  FJobView->SelectRow(next);
  // Once the list is empty, the preview stops so it no longer plays a removed file.
  if (FJobs.Count() == 0) FPreview->btnStopClick();
  UpdateButtons();
  FJobView->viewport()->update();
}

void TfrmMain::btnClearClick() {
  if (FJobs.Count() == 0) return;
  // The component's queued tasks are cleared before the model rows they refer to.
  FComponent.ClearTasks();
  FJobs.Clear();
  FPreview->btnStopClick();
  UpdateButtons();
  FJobView->viewport()->update();
}

QWidget* TfrmMain::PreviewPane() {
  return FPreview;
}

void TfrmMain::btnStartClick() {
  // FRunning is set by ShowProgressWindow and SetIdle, so a second Start during a run does
  // nothing.
  if (FRunning) return;
  if (!BatchFitsOrGoOn()) return;
  ShowStatus("");  // the line speaks of this batch from now on
  FBatch->Start();
}

void TfrmMain::StopPreview() {
  FPreview->btnStopClick();
}

void TfrmMain::ShowProgressWindow() {
  // The progress window is made once and reused. exec() is modal and returns only when it closes,
  // so FRunning must be set before it.
  if (!FProgress) FProgress = new TfrmProgress(*FBatch, FGlobal->SettingsIniPath(), this);
  FRunning = true;
  FProgress->exec();
}

void TfrmMain::CloseProgressWindow() {
  if (FProgress && FProgress->isVisible()) FProgress->close();
}

void TfrmMain::ShowProgress(const TBatchProgress& AProgress) {
  if (FProgress) FProgress->ShowProgress(AProgress);
}

void TfrmMain::SetProgressBar(int APercent) {
  if (FProgress) FProgress->SetBar(APercent);
}

// The four action buttons and File actions follow the idle state. When the run ends, UpdateButtons
// narrows them again to what rows and the selection allow, so Remove stays off with nothing
// selected.
void TfrmMain::SetIdle(bool AIdle) {
  FRunning = !AIdle;
  for (QWidget* w : {findChild<QWidget*>("btnAdd"), static_cast<QWidget*>(FBtnRemove),
                     static_cast<QWidget*>(FBtnClear), static_cast<QWidget*>(FBtnStart)})
    if (w) w->setEnabled(AIdle);
  for (QAction* a : {FActAdd, FActRemove, FActClear, FActStart}) a->setEnabled(AIdle);
  if (AIdle) UpdateButtons();
}

bool TfrmMain::OpenFolderTicked() {
  // The tick is the window's: a command-line run opens nothing.
  return !FConvertAndQuit && FProgress && FProgress->OpenFolderTicked();
}

// Without a progress window this is always false.
bool TfrmMain::ShutDownTicked() {
  return FProgress && FProgress->ShutDownTicked();
}

void TfrmMain::OpenFolder(const std::string& AFolder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(AFolder)));
}

// The text is wrapped in a runtime_error so it is shown the way the application shows exceptions.
void TfrmMain::ShowSetupError(const std::string& AText) {
  TApplication::ShowException(std::runtime_error(AText));
}

// Only a command-line run prints one line per job on standard output. The flush lets a reading
// process see each line as soon as it ends.
void TfrmMain::JobEnded(const std::string& AResultLine) {
  if (!FConvertAndQuit) return;
  std::printf("%s\n", AResultLine.c_str());
  std::fflush(stdout);
}

void TfrmMain::StopOnSignal(int ASignal) {
  // Only the first signal counts. The exit code is 128 plus the signal number, so signal 2 gives
  // 130.
  if (FStopSignal) return;
  FStopSignal = ASignal;
  // An open interactive window saves its format states and geometry as a confirmed close would.
  if (!FClosed && !FConvertAndQuit) {  // the window goes as closing it would
    FFormat->HideList();
    FFormat->StoreStates();
    StoreGeometry();
  }
  FClosed = true;  // nobody is asked
  FWatch->Stop();
  // A run ends in BatchEnded, which quits.
  if (FBatch->Running())
    FBatch->Stop(true);
  else
    emit quitRequested(128 + ASignal);
}

void TfrmMain::BatchEnded(const TBatchResult& AResult) {
  if (FStopSignal) {
    emit quitRequested(128 + FStopSignal);
    return;
  }
  // With no jobs, allDone is false. For example, Jobs 5, Finished 4, Warned 1, Failed 1 gives "4
  // of 5 files converted, 1 shorter than its source promised, 1 failed."
  const bool allDone = AResult.Jobs > 0 && AResult.Finished == AResult.Jobs;
  std::string text = std::to_string(AResult.Finished) + " of " + std::to_string(AResult.Jobs) +
                     " files converted";
  if (AResult.Warned > 0)
    text += ", " + std::to_string(AResult.Warned) + " shorter than " +
            (AResult.Warned == 1 ? "its source promised" : "their sources promised");
  if (AResult.Failed > 0) text += ", " + std::to_string(AResult.Failed) + " failed";
  ShowStatus(text + ".");
  // The desktop notification appears only when the window is not the active one.
  if (!isActiveWindow()) NotifyDesktop(FGlobal->ProductName(), text + ".");
  // Every file written, some short of their sources: a status of its own (see README).
  if (FConvertAndQuit)
    emit quitRequested(!allDone || FConvertSkipped > 0 ? 1
                       : AResult.Warned > 0             ? kExitShortSource
                                                        : 0);
}

void TfrmMain::btnBrowseClick() {
  const std::string chosen = TfmDirectory::Choose(this);
  // ApplyChosenOutputFolder gets both the new choice and the current text, and whatever it returns
  // is shown.
  FOutputDir->setText(Q(ApplyChosenOutputFolder(chosen, FOutputDir->text().toStdString(), *FGlobal,
                                                AppMessageBoxes())));
}

void TfrmMain::btnOpenClick() {
  // Two characters or fewer counts as no folder. The folder opened is the one in the settings
  // file, not the edit's text.
  if (FOutputDir->text().size() <= 2) return;
  const std::string folder = ReadSettingText(TIniFile(FGlobal->SettingsIniPath()), keys::OutputDir);
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(folder)));
}

void TfrmMain::OpenAddress(const std::string& AAddress) {
  // Addresses are opened as URLs; OpenFolder, by contrast, builds a local-file URL.
  QDesktopServices::openUrl(QUrl(Q(AAddress)));
}

void TfrmMain::btnWebsiteClick() {
  OpenAddress(FGlobal->WebsiteAddress());
}
void TfrmMain::mnuHelpClick() {
  OpenAddress(FGlobal->HelpAddress());
}
void TfrmMain::mnuSupportClick() {
  OpenAddress(FGlobal->SupportAddress());
}

void TfrmMain::mnuAboutClick() {
  TfrmAbout about(*FGlobal, this);
  about.exec();
}

// The three dialogs are created on first use and reused; the main window owns them.
void TfrmMain::openSettings() {
  // The chooser's states are written first so the settings dialog reads the current choice. After
  // OK the chooser is rebuilt from the file and every size is estimated again.
  FFormat->StoreStates();
  auto* w = findChild<TfrmSettings*>();
  if (!w) w = new TfrmSettings(FGlobal->SettingsIniPath(), FGlobal->ProfileIniPath(), this);
  w->Prepare();
  if (w->exec() == QDialog::Accepted) {
    FFormat->Build(FGlobal->SettingsIniPath());
    EstimateAll();
  }
}

void TfrmMain::openPreferences() {
  auto* w = findChild<TfrmPreference*>();
  // The dialog gets the writability check and the user-name lookup as callbacks.
  if (!w)
    w = new TfrmPreference(FGlobal->SettingsIniPath(),
                           {&TGlobalObject::IsFolderWritable, &TGlobalObject::UserName}, this);
  w->Prepare();
  // A command-line run restarts no watcher and estimates nothing, even after OK.
  if (w->exec() == QDialog::Accepted && !FConvertAndQuit) {
    FWatch->Restart(FGlobal->SettingsIniPath());
    EstimateAll();  // "Always re-encode" may have changed
  }
}

void TfrmMain::openFileInfo() {
  auto* w = findChild<TfrmFileInfo*>();
  if (!w) w = new TfrmFileInfo(this);
  const int row = FJobView->SelectedRow();
  const bool empty = FJobs.Count() == 0;
  // With an empty list the dialog gets an empty path. With no selection it shows row 0.
  w->Prepare(empty, empty ? std::string() : FJobs.Record(row < 0 ? 0 : row).SourceFile);
  w->exec();
}
int TfrmMain::EditorRow() const {
  // Returns -1 for an empty list. With no selection, or a row out of range, it returns row 0.
  if (FJobs.Count() == 0) return -1;
  const int row = FJobView->SelectedRow();
  return row < 0 || row >= FJobs.Count() ? 0 : row;
}
void TfrmMain::openCrop() {
  // This fires even when the list turns out to be empty, so the preview is stopped either way.
  emit aboutToOpenEditor();
  const int row = EditorRow();
  if (row < 0) return;
  {
    // The braces end the crop window's life before the estimate and the player-settings signal
    // that follow.
    TfrmCrop crop(this);  // a new window for every opening
    crop.Prepare(&FJobs.Record(row), LibraryFolder());
    crop.exec();
  }
  EstimateRows({row});
  if (FStore) FStore->Changed();
  emit playerSettingsChanged();  // the crop window may have changed "volume" and "mute"
}
void TfrmMain::openTrim() {
  emit aboutToOpenEditor();
  const int row = EditorRow();
  if (row < 0) return;
  auto* trim = findChild<TfrmTrim*>();  // created once, reused
  if (!trim) trim = new TfrmTrim(this);
  trim->Prepare(&FJobs.Record(row), LibraryFolder());
  // The trimmed text is set only after OK and only when a length was reported. The estimate and
  // the save request happen in every case.
  if (trim->exec() == QDialog::Accepted && trim->TrimmedLength())
    FJobs.SetTrimmedText(row, *trim->TrimmedLength());
  EstimateRows({row});
  if (FStore) FStore->Changed();
}
void TfrmMain::openWatermark() {
  emit aboutToOpenEditor();
  const int row = EditorRow();
  if (row < 0) return;
  // A new editor for every opening: nothing of a previous one carries over.
  TfrmWaterMark editor(this, &AppMessageBoxes());
  editor.Prepare(&FJobs.Record(row), LibraryFolder());
  editor.exec();
  EstimateRows({row});
  if (FStore) FStore->Changed();
}

void TfrmMain::convertAgain() {
  // Each selected row is reset by ConvertAgain and then estimated again; EstimateRows skips any
  // row that is still converted.
  if (FRunning) return;
  const std::vector<int> rows = FJobView->SelectedRows();
  for (int row : rows)
    ConvertAgain(FJobs, row, FGlobal->SettingsIniPath(), FGlobal->ProfileIniPath(),
                 &AppMessageBoxes());
  EstimateRows(rows);
}

void TfrmMain::UpdateEditMenu() {
  // Unlike the toolbar, this menu's Clear and Start also need a selected row. Its Add is never
  // disabled.
  const bool ready = FJobs.Count() > 0 && FJobView->SelectedRow() >= 0;
  for (QAction* a :
       {FEditCrop, FEditTrim, FEditEffect, FEditInfo, FEditRemove, FEditClear, FEditStart})
    a->setEnabled(ready);
  // For example, if the selected rows are Waiting and Finished, again becomes true from the second
  // row. While a batch runs it stays false.
  bool again = false;  // a selected row that is not waiting
  if (ready && !FRunning)
    for (int row : FJobView->SelectedRows())
      again = again || FJobs.Record(row).State != TJobState::Waiting;
  FEditAgain->setEnabled(again);
}

void TfrmMain::UpdateButtons() {
  const bool rows = FJobs.Count() > 0;
  // Remove needs a selected row; Clear and Start need only a non-empty list.
  const bool selected = rows && FJobView && FJobView->SelectedRow() >= 0;
  FBtnRemove->setEnabled(selected);
  FBtnClear->setEnabled(rows);
  FBtnStart->setEnabled(rows);
  FActRemove->setEnabled(selected);
  FActClear->setEnabled(rows);
  FActStart->setEnabled(rows);
}

void TfrmMain::ApplyColumnWidths() {
  FJobView->ApplyColumns();
}

void TfrmMain::EstimateRows(const std::vector<int>& ARows) {
  // Command-line runs never estimate. Rows out of range and rows already converted are skipped.
  if (!FEstimator || FConvertAndQuit) return;
  for (int row : ARows) {
    if (row < 0 || row >= FJobs.Count() || Converted(FJobs.Record(row).State)) continue;
    // The generation from BeginEstimate travels with the request and comes back to ApplyEstimate
    // along with the result.
    const std::uint64_t generation = FJobs.BeginEstimate(row);
    FEstimator->Request({FJobs.Row(row).Key, generation, FJobs.Record(row)});
  }
}

void TfrmMain::EstimateAll() {
  std::vector<int> rows;
  for (int r = 0; r < FJobs.Count(); ++r) rows.push_back(r);
  EstimateRows(rows);
}

void TfrmMain::EstimateArrived(const TEstimateResult& AResult) {
  FJobs.ApplyEstimate(AResult.Key, AResult.Generation, AResult.Size, AResult.Copy, AResult.Final,
                      AResult.Error);
}

std::string TfrmMain::OutputFolder() const {
  return ReadSettingText(TIniFile(FGlobal->SettingsIniPath()), keys::OutputDir);
}

// Only checked rows that are not yet converted count. For example, 3 checked rows, one converted
// and one still pending, give Pending 1 plus one row's size.
TBatchSize TfrmMain::CheckedBatchSize() const {
  TBatchSize batch;
  for (int r = 0; r < FJobs.Count(); ++r) {
    const TJobRow& row = FJobs.Row(r);
    if (!row.Checked || Converted(row.Record->State)) continue;
    if (row.SizePending)
      ++batch.Pending;
    else
      AddToBatch(batch, row.Size);
  }
  return batch;
}

void TfrmMain::ScheduleBatchTotal() {
  // Many cells change at once (a hundred rows added): the total is worked out once after them.
  if (FTotalQueued) return;
  FTotalQueued = true;
  // The zero timer runs once the current changes are processed. The flag is cleared before the
  // update, so a change made during it schedules another update.
  QTimer::singleShot(0, this, [this] {
    FTotalQueued = false;
    UpdateBatchTotal();
  });
}

void TfrmMain::UpdateBatchTotal() {
  // With an empty list the label is cleared instead of showing a zero size.
  if (FJobs.Count() == 0) {
    FBatchSize->clear();
    return;
  }
  const TBatchSize batch = CheckedBatchSize();
  const std::int64_t free = FFreeSpace->FreeBytes(OutputFolder());
  FBatchSize->setText(Q(tovi::BatchSizeText(batch, free)));
  FBatchSize->setToolTip(Q("Estimated size of the checked files not yet converted, and the free "
                           "space of the output folder " + OutputFolder()));
}

QString TfrmMain::BatchSizeText() const {
  return FBatchSize->text();
}

// A batch that fits goes ahead without asking. Otherwise the user's Yes lets it start anyway.
bool TfrmMain::BatchFitsOrGoOn() {
  const TBatchSize batch = CheckedBatchSize();
  const std::string folder = OutputFolder();
  // The free space is measured for the folder named in the settings, which is the same folder the
  // warning names.
  const std::int64_t free = FFreeSpace->FreeBytes(folder);
  if (BatchFits(batch, free)) return true;
  const std::string text = "The converted files will take about " + ByteCountText(batch.Bytes()) +
                           ", but the output folder " + folder + " has only " +
                           ByteCountText(free) + " free.\n\nConvert anyway?";
  return AppMessageBoxes().Show(text, "Warning", TMsgButtons::mbYesNo, TMsgIcon::miWarning) ==
         TMsgResult::mrYes;
}

void TfrmMain::ShowStatus(const std::string& AText) {
  FStatus->SetFullText(Q(AText));
}

QString TfrmMain::StatusText() const {
  return FStatus->FullText();
}

QStringList TfrmMain::LogLines() const {
  QStringList lines;
  for (int i = 0; i < FLog->count(); ++i) lines << FLog->item(i)->text();
  return lines;
}

void TfrmMain::RestoreGeometry() {
  const TIniFile ini(FGlobal->SettingsIniPath());
  const int width = ini.ReadInteger(kWindowSection, "Width", 960);
  const int height = ini.ReadInteger(kWindowSection, "Height", 640);
  // Missing values default to 960 × 640; stored sizes are clamped, so a stored width of 300
  // becomes 640.
  resize(std::clamp(width, 640, 4000), std::clamp(height, 480, 3000));
  if (ini.ValueExists(kWindowSection, "Left")) {
    // "Left" and "Top" are the frame's corner, as move() takes it.
    const QPoint at(ini.ReadInteger(kWindowSection, "Left", 0),
                    ini.ReadInteger(kWindowSection, "Top", 0));
    // A position from a screen that is gone, or one that puts part of the window beyond the
    // screen's edge, would hide it: keep it on the screen it was on (or the primary one).
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // For example, an area from x 0 to 1919, a 960-wide window and Left 1500 clamp to 959. The
      // max keeps the upper bound from falling below the lower one when the window is wider than
      // the area.
      const int x = std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - this->width()));
      const int y = std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - this->height()));
      move(x, y);
    }
  }
  // The maximized state is applied last, so the size and position set above remain the normal
  // geometry.
  if (ini.ReadBool(kWindowSection, "Maximized", false)) setWindowState(Qt::WindowMaximized);
}

void TfrmMain::StoreGeometry() {
  // The frame's corner (what move() restores), from the normal geometry when maximized.
  const QRect r = normalGeometry();
  // geometry() minus pos() is the frame's border offset. For example, pos (100,80) with a client
  // corner at (108,111) gives an offset of (8,31), which, subtracted from the normal corner,
  // yields the frame corner again.
  const QPoint frame = r.topLeft() - (geometry().topLeft() - pos());
  TIniFile(FGlobal->SettingsIniPath())
      .WriteValues(kWindowSection, {{"Left", std::to_string(frame.x())},
                                    {"Top", std::to_string(frame.y())},
                                    {"Width", std::to_string(r.width())},
                                    {"Height", std::to_string(r.height())},
                                    {"Maximized", isMaximized() ? "1" : "0"}});
}

}  // namespace tovi
