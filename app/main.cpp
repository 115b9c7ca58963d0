// tovi [FILES...]: the application; the files are added to the job list as Add adds them.
// tovi --convert FILES...: the files are converted at once with the chosen profile and the
// program quits when the batch ends, with 0 when every file was converted, else 1.
#include <string>
#include <vector>

#include "app/windows/application.h"
#include "app/windows/cover_window.h"
#include "app/windows/main_window.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"

using namespace tovi;

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TApplication::setApplicationName("tovi");
  TApplication::setApplicationDisplayName("Tovi Video Converter");
  TApplication::setDesktopFileName("tovi");
  SetMainThread();
  InstallQtMainThreadHooks();

  std::vector<std::string> files;
  bool convert = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--convert" && !convert && files.empty())
      convert = true;
    else
      files.emplace_back(argv[i]);
  }

  TfrmMain main;
  main.SetStartupFiles(std::move(files));
  main.SetConvertAndQuit(convert);
  if (!convert) {
    auto* cover = new TfrmCover(&main);  // closes and deletes itself
    cover->show();
  }
  main.show();
  return app.exec();
}
