// tovi [FILES...]: the application; the files are added to the job list as Add adds them.
// tovi --convert FILES...: the files are converted at once with the chosen profile and the
// program quits when the batch ends, with 0 when every file was converted, else 1; one line per
// file goes to standard output and every message to standard error. SIGINT, SIGTERM and SIGHUP
// stop a conversion cleanly and end the program with 128 + the signal's number.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/console_boxes.h"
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
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--convert" && !convert && files.empty())
      convert = true;
    else
      files.emplace_back(argv[i]);
  }
  // Without a display Qt would abort. A conversion needs no window on screen: it shows its
  // progress window when the display answers, else it runs without windows.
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
    TfrmMain main;
    main.SetStartupFiles(std::move(files));
    main.SetConvertAndQuit(convert);
    QObject::connect(&main, &TfrmMain::quitRequested, &app,
                     [](int AStatus) { QCoreApplication::exit(AStatus); });
    TStopSignals stopSignals([&main](int ASignal) { main.StopOnSignal(ASignal); });
    if (!convert) {
      auto* cover = new TfrmCover(&main);  // closes and deletes itself
      cover->show();
    }
    main.show();
    status = app.exec();
  }
  SetAppMessageBoxes(nullptr);
  return status == 0 && console.Errors() > 0 ? 1 : status;
}
