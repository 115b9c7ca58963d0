// A batch over a real engine component with a stand-in for the windows: a fresh settings folder
// whose settings INI sends the outputs to Out with one profile of the shipped profile INI, a job
// list and the driver. Shared by the batch driver's tests and the editing windows' conversions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/batch_driver.h"
#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_choices.h"
#include "media/main_thread.h"
#include "tests/app/core/app_env.h"

namespace tovi::test {

// The windows of a batch, without widgets: showing the "progress window" runs the batch and
// waits, as a modal window would, until the closing report closes it.
class TFakeView : public TBatchView {
 public:
  TBatchDriver* Driver = nullptr;
  std::vector<std::string> Labels;  // "Progress" values, each change once
  std::vector<std::string> Folders;
  std::vector<std::string> Errors;
  std::function<void(const TBatchProgress&)> OnProgress;
  std::function<void()> OnWait;  // while the "window" is shown, as a user's click would come
  std::vector<std::string> ResultLines;
  bool Shown = false, Closed = false, Idle = true, Ended = false;
  int IdleChanges = 0;
  bool OpenTicked = true, ShutTicked = false;
  bool StopBeforeRun = false;  // a stop that comes while the window opens

  void StopPreview() override {}
  void ShowProgressWindow() override {
    Shown = true;
    Closed = false;
    if (StopBeforeRun) Driver->Stop();
    Driver->Run();
    WaitWithMessages(
        [this] {
          if (OnWait && !Closed) OnWait();
          return Closed;
        },
        20, 120000);
  }
  void CloseProgressWindow() override { Closed = true; }
  void ShowProgress(const TBatchProgress& AProgress) override {
    if (Labels.empty() || Labels.back() != AProgress.Progress) Labels.push_back(AProgress.Progress);
    if (OnProgress) OnProgress(AProgress);
  }
  void SetProgressBar(int) override {}
  void SetIdle(bool AIdle) override {
    Idle = AIdle;
    ++IdleChanges;
  }
  bool OpenFolderTicked() override { return OpenTicked; }
  bool ShutDownTicked() override { return ShutTicked; }
  void OpenFolder(const std::string& AFolder) override { Folders.push_back(AFolder); }
  void ShowSetupError(const std::string& AText) override { Errors.push_back(AText); }
  void BatchEnded(const TBatchResult&) override { Ended = true; }
  void JobEnded(const std::string& ALine) override { ResultLines.push_back(ALine); }
};

struct TBatchRig {
  TAppEnv env;
  TScriptedBoxes boxes;
  TFFmpegComponent component;
  TJobList jobs;
  std::vector<int> rows;
  TFakeView view;
  std::unique_ptr<TBatchDriver> driver;
  std::string out;
  int code;

  // The calling thread is the main thread: the driver's reports land there.
  explicit TBatchRig(int ACode = 102) : code(ACode) {
    SetMainThread();
    LoadEngineLibraries();
    out = env.Temp().File("out");
    std::filesystem::create_directories(out);
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", std::to_string(code));
    // The profile file as the application installs it.
    std::filesystem::copy_file(TOVI_SOURCE_DIR "/jobs/toviflvformat.ini", env.ProfileIni());
    driver = std::make_unique<TBatchDriver>(
        component, jobs, rows, view, TBatchEnv{env.SettingsIni(), env.ProfileIni(), &boxes, {}});
    view.Driver = driver.get();
  }
  ~TBatchRig() { driver.reset(); }
  TBatchRig(const TBatchRig&) = delete;
  TBatchRig& operator=(const TBatchRig&) = delete;

  // The profile's choices as the settings window stores them: its default items, with
  // AChanges typed or picked over them.
  void StoreChoices(const std::vector<std::pair<std::string, std::string>>& AChanges) {
    TIniFile ini(env.SettingsIni());
    const std::string section = ProfileSection(code);
    for (const auto& [key, value] : ProfileDefaultChoices(env.ProfileIni(), code))
      ini.WriteString(section, key, value);
    for (const auto& [key, value] : AChanges) ini.WriteString(section, key, value);
  }

  // A row as the job adder makes it (the adder itself would refuse a garbage file).
  void AddRow(const std::string& AFile, bool AChecked = true, int ASeconds = 0) {
    TJobRow row;
    row.Checked = AChecked;
    row.Record = std::make_unique<TlvFilesRecord>();
    row.Record->SourceFile = AFile;
    row.Record->DurationSec = ASeconds;
    jobs.Append(std::move(row));
  }
  std::string OutputOf(const std::string& AStem) const { return out + "/" + AStem + "_(new).mp4"; }
};

}  // namespace tovi::test
