// The built `tovi` program killed or stopped at random moments of a batch and started again
// (`tovi --start` restores the saved list and presses Start): the list file always parses,
// the edits stay, done jobs stay done and are not converted again, and the batch ends with
// every output valid. The list file is read with Qt's JSON reader, not the program's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "jobs/ini_file.h"
#include "tests/app/core/app_env.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 5;

struct JobListRestartTest : ::testing::Test {
  test::TAppEnv env;
  std::string out, listPath;
  std::vector<std::string> stems;
  QJsonArray written;  // the list as the test wrote it, edits included
  std::mt19937 random{std::random_device{}()};

  void SetUp() override {
    out = env.Temp().File("out");
    fs::create_directories(out);
    fs::create_directories(env.Temp().File("src"));
    TIniFile ini(env.SettingsIni());
    ini.WriteString("settings", "OutPutDir", out);
    ini.WriteString("settings", "FormatCode", "102");
    listPath = env.DataFolder() + "/joblist.json";
    // Five sources with edits of every kind, written as the format describes.
    for (int i = 0; i < kJobs; ++i) {
      const std::string stem = "clip" + std::to_string(i);
      stems.push_back(stem);
      const std::string source = env.Temp().File("src/" + stem + ".mp4");
      fs::copy_file(test::Fixture("join10s.mp4"), source);
      QJsonObject job{{"checked", true},
                      {"source", QString::fromStdString(source)},
                      {"durationSec", 10},
                      {"destFile", QString::fromStdString(out + "/" + stem + "_(new).mp4")},
                      {"state", "waiting"}};
      if (i == 0) job["trimStart"] = 2000000, job["trimDuration"] = 5000000;
      if (i == 1)
        job["crop"] = QJsonObject{{"top", 20}, {"left", 40}, {"bottom", 20}, {"right", 40}};
      if (i == 2) {
        job["processText"] = true;
        job["watermarks"] = QJsonArray{QJsonObject{{"kind", "text"}, {"text", "Tovi"},
                                                   {"left", 10}, {"top", 10}, {"width", 80},
                                                   {"height", 30}, {"startTime", 0},
                                                   {"endTime", 9}}};
      }
      if (i == 3) job["adjustments"] = QJsonObject{{"brightness", 320}, {"saturation", 100}};
      written.append(job);
    }
    QFile f(QString::fromStdString(listPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"format", "tovi-job-list"}, {"version", 1},
                                      {"jobs", written}})
                .toJson());
  }

  // The saved list's jobs; a file that does not parse fails the test.
  QJsonArray ReadJobs() {
    QFile f(QString::fromStdString(listPath));
    if (!f.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no list file";
      return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      ADD_FAILURE() << "the list file does not parse: " << error.errorString().toStdString();
      return {};
    }
    return doc.object()["jobs"].toArray();
  }
  static int Count(const QJsonArray& AJobs, const char* AState) {
    int n = 0;
    for (const auto& j : AJobs) n += j.toObject()["state"].toString() == AState ? 1 : 0;
    return n;
  }
  // Every edit the test made is in the file as it wrote it.
  void ExpectEditsKept(const QJsonArray& AJobs) {
    ASSERT_EQ(AJobs.size(), kJobs);
    for (int i = 0; i < kJobs; ++i) {
      const QJsonObject now = AJobs[i].toObject(), then = written[i].toObject();
      for (const QString& key : {"source", "trimStart", "trimDuration", "processText"})
        if (then.contains(key)) EXPECT_EQ(now[key], then[key]) << key.toStdString();
      for (const QString& group : {"crop", "adjustments"})
        for (const QString& key : then[group].toObject().keys())
          EXPECT_EQ(now[group].toObject()[key], then[group].toObject()[key])
              << group.toStdString() << "." << key.toStdString();
      if (then.contains("watermarks")) {
        const QJsonObject mark = now["watermarks"].toArray()[0].toObject();
        for (const QString& key : then["watermarks"].toArray()[0].toObject().keys())
          EXPECT_EQ(mark[key], then["watermarks"].toArray()[0].toObject()[key])
              << key.toStdString();
      }
      EXPECT_TRUE(now["checked"].toBool());
    }
  }
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().filename().string().front() == '.') names.push_back(e.path().filename());
    return names;
  }

  void StartTovi(QProcess& ATovi) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    ATovi.setProcessEnvironment(environment);
    ATovi.start(QString::fromStdString(std::string(TOVI_BINARY_DIR) + "/bin/tovi"), {"--start"});
    ASSERT_TRUE(ATovi.waitForStarted(60000));
  }
  // Never kill(0, ...): that would signal the test's own process group.
  static void Signal(QProcess& ATovi, int ASignal) {
    if (ATovi.state() == QProcess::Running && ATovi.processId() > 0)
      ::kill(pid_t(ATovi.processId()), ASignal);
    else
      ADD_FAILURE() << "tovi ended before the signal: " << ATovi.readAllStandardError().toStdString();
  }
  // Polls the list file until AReady holds (false after 120 s or when tovi ended).
  bool WaitForList(QProcess& ATovi, const std::function<bool(const QJsonArray&)>& AReady) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000 && ATovi.state() != QProcess::NotRunning) {
      if (fs::exists(listPath) && AReady(ReadJobs())) return true;
      ATovi.waitForFinished(20);
    }
    return false;
  }

  // Runs tovi, stops it with ASignal at a random moment while a job converts, and checks the
  // list it leaves. Returns false once every job was done before the stop came.
  bool StopDuringBatch(int ASignal, std::map<QString, QString>& ADone) {
    QProcess tovi;
    StartTovi(tovi);
    const bool converting = WaitForList(tovi, [](const QJsonArray& AJobs) {
      return Count(AJobs, "converting") > 0 || Count(AJobs, "done") == kJobs;
    });
    EXPECT_TRUE(converting) << tovi.readAllStandardError().toStdString();
    const bool allDone = Count(ReadJobs(), "done") == kJobs;
    if (!allDone) {
      // A random moment of the job under way (or the next): on an idle machine a job takes
      // well under a second, so later stops would mostly find the batch done.
      const int ms = std::uniform_int_distribution<int>(0, 600)(random);
      tovi.waitForFinished(ms);
    }
    Signal(tovi, ASignal);
    EXPECT_TRUE(tovi.waitForFinished(120000));
    // With every job done the signal may come while tovi is still starting, before it listens
    // for signals; while a job converts it listens.
    if (ASignal == SIGTERM && !allDone) {
      EXPECT_EQ(tovi.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(tovi.exitCode(), 128 + SIGTERM) << tovi.readAllStandardError().toStdString();
    }
    const QJsonArray jobs = ReadJobs();
    ExpectEditsKept(jobs);
    for (const auto& j : jobs) {
      const QJsonObject job = j.toObject();
      if (job["state"].toString() != "done") continue;
      // A done job keeps its output; it is never converted again.
      const QString source = job["source"].toString();
      if (ADone.count(source)) EXPECT_EQ(job["outputFile"], ADone[source]);
      ADone[source] = job["outputFile"].toString();
    }
    // A stop signal leaves no hidden partial file (a kill leaves them to the next start).
    if (ASignal != SIGKILL) EXPECT_EQ(Hidden(), std::vector<std::string>{});
    if (ASignal == SIGTERM) {
      EXPECT_EQ(Count(jobs, "converting"), 0);
      // Only the job under way was interrupted; the ones the batch never began wait, with no
      // name claimed.
      EXPECT_LE(Count(jobs, "interrupted"), 1);
      for (const auto& j : jobs) {
        const QJsonObject job = j.toObject();
        const QString state = job["state"].toString();
        if (state == "done" || state == "interrupted") continue;
        EXPECT_EQ(state, "waiting") << job["source"].toString().toStdString();
        EXPECT_EQ(job["outputFile"].toString(), "") << job["source"].toString().toStdString();
      }
    }
    return !allDone;
  }

  // The last run finishes the batch: five valid outputs under their first names, nothing else.
  void FinishAndCheck(std::map<QString, QString>& ADone) {
    QProcess tovi;
    StartTovi(tovi);
    EXPECT_TRUE(WaitForList(tovi, [](const QJsonArray& AJobs) {
      return Count(AJobs, "done") == kJobs;
    })) << tovi.readAllStandardError().toStdString();
    Signal(tovi, SIGTERM);
    EXPECT_TRUE(tovi.waitForFinished(120000));
    const QJsonArray jobs = ReadJobs();
    ExpectEditsKept(jobs);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (const std::string& stem : stems) expected.push_back(stem + "_(new).mp4");
    std::string sizes;
    for (const std::string& name : files)
      sizes += name + " " + std::to_string(test::FileSize(out + "/" + name)) + "\n";
    EXPECT_EQ(files, expected) << sizes << test::ReadFileText(listPath);
    for (int i = 0; i < kJobs; ++i) {
      const QJsonObject job = jobs[i].toObject();
      const std::string output = out + "/" + stems[std::size_t(i)] + "_(new).mp4";
      EXPECT_EQ(job["outputFile"].toString().toStdString(), output);
      if (ADone.count(job["source"].toString()))
        EXPECT_EQ(job["outputFile"], ADone[job["source"].toString()]);
      int status = -1;
      const std::string errors = test::RunCommand(
          "ffmpeg -v error -i " + test::ShellQuote(output) + " -f null - 2>&1", &status);
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(errors, "") << output;
      const double seconds = std::stod(test::FFProbeValue(output, "format=duration"));
      // The trimmed job keeps 5 of its 10 seconds.
      EXPECT_NEAR(seconds, i == 0 ? 5.0 : 10.0, 0.5) << output;
    }
  }
};

TEST_F(JobListRestartTest, KilledAtRandomMomentsTheBatchResumesAndFinishes) {
  std::map<QString, QString> done;
  int kills = 0;
  for (int i = 0; i < 20 && !HasFailure(); ++i)
    if (StopDuringBatch(SIGKILL, done)) ++kills;
  RecordProperty("kills_during_the_batch", kills);
  EXPECT_GE(kills, 10);  // the stops came while jobs were left to convert
  FinishAndCheck(done);
}

TEST_F(JobListRestartTest, StoppedBySigtermTheBatchResumesAndFinishes) {
  std::map<QString, QString> done;
  for (int i = 0; i < 5 && !HasFailure(); ++i) StopDuringBatch(SIGTERM, done);
  // The job that was stopped waits as interrupted, not cancelled.
  const QJsonArray jobs = ReadJobs();
  EXPECT_EQ(Count(jobs, "cancelled"), 0);
  FinishAndCheck(done);
}

}  // namespace
}  // namespace tovi
