// tovi [FILES...]: the application; the files are added to the job list as Add adds them.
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
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);

  TfrmMain main;
  main.SetStartupFiles(std::move(files));
  auto* cover = new TfrmCover(&main);  // closes and deletes itself
  cover->show();
  main.show();
  return app.exec();
}
