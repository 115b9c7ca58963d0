// One QApplication for every window test, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "media/main_thread.h"
#include "media/main_thread_qt.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps any platform the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    FApp = new QApplication(FArgc, FArgv);
    QApplication::setApplicationDisplayName("Tovi Video Converter");
    tovi::SetMainThread();
    tovi::InstallQtMainThreadHooks();
  }
  void TearDown() override {
    delete FApp;
    FApp = nullptr;
  }

 private:
  int FArgc = 1;
  char FName[16] = "window_tests";
  // QApplication keeps references to argc and argv, so both live as members for as long as it
  // does.
  char* FArgv[2] = {FName, nullptr};
  QApplication* FApp = nullptr;
};

// Registered during static initialisation; gtest owns the environment from then on.
const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
