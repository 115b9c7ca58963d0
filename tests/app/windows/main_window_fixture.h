// A main window of its own for each test: its own settings (output folder, profile 102), scripted
// message boxes, and Start pressed as the toolbar does.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/windows/main_window.h"
#include "app/windows/progress_window.h"
#include "app/windows/qt_message_boxes.h"
#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi::test {

struct TMainWindowTest : ::testing::Test {
  TAppEnv env;
  TScriptedBoxes boxes;
  std::unique_ptr<TfrmMain> window;
  std::string out;

  void SetUp() override {
    SetAppMessageBoxes(&boxes);
    LoadEngineLibraries();
    out = env.Temp().File("out");
    std::filesystem::create_directories(out);
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", "102");
    Settings(ini);
    OpenWindow();
  }
  void TearDown() override {
    window.reset();
    SetAppMessageBoxes(nullptr);
  }
  // More settings of a test's own, written before the window opens.
  virtual void Settings(TIniFile&) {}
  void OpenWindow() {
    window = std::make_unique<TfrmMain>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Start as the toolbar does. The progress window is modal: Start returns when it has closed,
  // and ATick runs every 20 ms while it is shown, inside its event loop.
  void RunBatch(const std::function<void()>& ATick = {}) {
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (ATick && window->ProgressWindow() && window->ProgressWindow()->isVisible()) ATick();
    });
    timer.start();
    window->findChild<QToolButton*>("btnStart")->click();
    timer.stop();
  }
  // The text the list shows in a cell.
  QString Cell(int ARow, int AColumn) {
    auto& jobs = window->Jobs();
    return jobs.data(jobs.index(ARow, AColumn), Qt::DisplayRole).toString();
  }
  // Whether the ffmpeg program decodes the whole file without a complaint.
  static bool Decodes(const std::string& AFile) {
    int status = -1;
    const std::string err =
        RunCommand("ffmpeg -v error -i " + ShellQuote(AFile) + " -f null - 2>&1", &status);
    return status == 0 && err.empty();
  }
};

}  // namespace tovi::test
