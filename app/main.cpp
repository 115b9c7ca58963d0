// tovi [FILES...]: the application; the files are added to the job list as Add adds them.
// tovi --start [FILES...]: the window with its saved job list and the files added, and Start
// pressed at once (the batch converts every checked row that is not done).
// tovi --convert FILES...: the files are converted at once with the chosen profile and the
// program quits when the batch ends, with 0 when every file was converted, else 1; one line per
// file goes to standard output and every message to standard error. SIGINT, SIGTERM and SIGHUP
// stop a conversion cleanly and end the program with 128 + the signal's number.
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "jobs/console_boxes.h"
#include "app/windows/application.h"
#include "app/windows/cover_window.h"
#include "app/windows/main_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/stop_signals.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"

using namespace tovi;

namespace {

bool Set(const char* AName) {
  const char* value = std::getenv(AName);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool convert = false;
  bool start = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--convert" && !convert && !start && files.empty())
      convert = true;
    else if (std::string(argv[i]) == "--start" && !convert && !start && files.empty())
      start = true;
    else
      files.emplace_back(argv[i]);
  }
  // Without a display Qt would abort. A conversion needs no window on screen: it shows its
  // progress window when the display answers, else it runs without windows.
  const bool platformChosen = !Set("QT_QPA_PLATFORM") && convert;
  if (!Set("QT_QPA_PLATFORM")) {
    const bool display = Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    if (!display && !convert) {
      std::fprintf(stderr,
                   "tovi: no display (DISPLAY and WAYLAND_DISPLAY are not set). The windows need "
                   "one; tovi --convert FILES converts without windows.\n");
      return 2;
    }
    if (convert)
      setenv("QT_QPA_PLATFORM",
             !display                 ? "offscreen"
             : Set("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen"
                                      : "xcb;offscreen",
             1);
  }

  TApplication app(argc, argv);
  // Programs started from here choose their own display.
  if (platformChosen) unsetenv("QT_QPA_PLATFORM");
  TApplication::setApplicationName("tovi");
  TApplication::setApplicationDisplayName("Tovi Video Converter");
  TApplication::setDesktopFileName("tovi");
  SetMainThread();
  InstallQtMainThreadHooks();

  // Nobody answers a box of a --convert run: they go to standard error.
  TConsoleBoxes console;
  if (convert) SetAppMessageBoxes(&console);
  int status = 0;
  {
    // Caught from before the window exists; one that comes while it is made waits for it.
    TfrmMain* window = nullptr;
    int early = 0;
    TStopSignals stopSignals([&window, &early](int ASignal) {
      if (window)
        window->StopOnSignal(ASignal);
      else if (!early)
        early = ASignal;
    });
    TfrmMain main;
    main.SetStartupFiles(std::move(files));
    main.SetConvertAndQuit(convert);
    main.SetStartWhenShown(start);
    // A request that comes before the loop runs (while the window is shown) ends it at once.
    std::optional<int> quit;
    QObject::connect(&main, &TfrmMain::quitRequested, &app, [&quit](int AStatus) {
      if (!quit) quit = AStatus;
      QCoreApplication::exit(AStatus);
    });
    window = &main;
    if (early) QTimer::singleShot(0, &main, [&main, early] { main.StopOnSignal(early); });
    QPointer<TfrmCover> cover;  // closes and deletes itself, unless the program ends first
    if (!convert) {
      cover = new TfrmCover(&main);
      cover->show();
    }
    main.show();
    status = quit ? *quit : app.exec();
    delete cover.data();
    window = nullptr;
  }
  SetAppMessageBoxes(nullptr);
  return status == 0 && console.Errors() > 0 ? 1 : status;
}
