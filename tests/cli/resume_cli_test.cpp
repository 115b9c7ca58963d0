// A long conversion killed with SIGKILL and run again continues from its finished stretches;
// the joined file is checked against a single pass of the same job with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const std::string Program = std::string(TOVI_BINARY_DIR) + "/bin/tovi-convert";

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t StartConvert(const std::string& AArgs, const std::string& AErr) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string cmd =
        "exec " + ShellQuote(Program) + " " + AArgs + " >/dev/null 2>" + ShellQuote(AErr);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::vector<double> Column(const std::string& AText) {
  std::vector<double> values;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "N/A") values.push_back(std::atof(line.c_str()));
  return values;
}

// The packet times of one stream, in file order.
std::vector<double> PacketTimes(const std::string& AFile, const std::string& AStream,
                                const std::string& AEntry) {
  return Column(test::RunCommand("ffprobe -v error -select_streams " + AStream +
                                 " -show_entries packet=" + AEntry + " -of csv=p=0 " +
                                 ShellQuote(AFile)));
}

double Value(const std::string& AFile, const std::string& AEntry, const std::string& AStream = "") {
  return std::atof(test::FFProbeValue(AFile, AEntry, AStream).c_str());
}

using test::LowestPsnr;

// The finished stretches in a work folder and their inodes (a stretch made again gets another):
// those the manifest names, and those a killed run listed as ended.
std::map<std::string, ino_t> Finished(const std::string& AWork) {
  std::set<std::string> names;
  std::istringstream manifest(ReadFile(AWork + "/manifest"));
  for (std::string line; std::getline(manifest, line);) {
    if (line.rfind("done", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    for (int i; ids >> i;) {
      char name[32];
      std::snprintf(name, sizeof name, "video%05d.mp4", i);
      names.insert(name);
    }
  }
  for (const auto& entry : fs::directory_iterator(AWork)) {
    if (entry.path().extension() != ".csv") continue;
    std::istringstream list(ReadFile(entry.path().string()));
    for (std::string line; std::getline(list, line);)
      if (line.find(',') != std::string::npos) names.insert(line.substr(0, line.find(',')));
  }
  std::map<std::string, ino_t> done;
  for (const std::string& name : names) {
    struct stat st {};
    if (::stat((AWork + "/" + name).c_str(), &st) == 0) done[name] = st.st_ino;
  }
  return done;
}

TEST(ResumeCliTest, AConversionKilledThreeTimesAndResumedEqualsASinglePass) {
  test::TTempDir dir;
  const std::string source = dir.File("source.mp4");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=40"
                             " -f lavfi -i sine=frequency=330:sample_rate=44100:duration=40"
                             " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 " +
                             ShellQuote(source) + " 2>&1"),
            "");
  // A bit-rate job, high enough that two encodes of the same pictures agree closely.
  const std::string options = "-x vcodec=libx264 -x vb=3000000 -x acodec=aac -x ab=128000 ";
  const std::string single = dir.File("single.mp4");
  int status = -1;
  const auto began = std::chrono::steady_clock::now();
  test::RunCommand(ShellQuote(Program) + " -q --segment 0 " + options + "-o " +
                       ShellQuote(single) + " " + ShellQuote(source),
                   &status);
  ASSERT_EQ(status, 0);
  // What a whole conversion takes on this machine now: the kills wait a random share of it.
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  const std::string out = dir.File("out.mp4");
  const std::string work = dir.File(".out.mp4.tovi-work");
  const std::string args =
      "--segment 10 " + options + "-o " + ShellQuote(out) + " " + ShellQuote(source);
  // The killed runs log what they decided (kept stretches, one piece), for a failure to show.
  const std::string killedArgs = "-v " + args;
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Three kills, each run starting where the last stopped: each once the run has finished a
  // stretch of its own, at a random moment of the stretches after it (a stretch is a quarter of
  // the job), on an idle machine and a busy one alike. A try where a run ends by itself before
  // its moment starts again from nothing with other moments.
  std::map<std::string, ino_t> kept;
  bool killedThrice = false;
  for (int attempt = 0; attempt < 10 && !killedThrice; ++attempt) {
    fs::remove(out);
    fs::remove_all(work);
    kept.clear();
    killedThrice = true;
    bool survived = false;
    for (int kill = 0; kill < 3 && killedThrice; ++kill) {
      const double after = std::uniform_real_distribution<double>(0.0, 0.2)(random) * whole;
      SCOPED_TRACE("killed " + std::to_string(after) + " s after a finished stretch");
      const std::string err = dir.File("err" + std::to_string(kill) + ".txt");
      const std::size_t finishedBefore = fs::is_directory(work) ? Finished(work).size() : 0;
      const pid_t pid = StartConvert(killedArgs, err);
      ASSERT_GT(pid, 0);
      bool running = true;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
      while (running && std::chrono::steady_clock::now() < limit &&
             !(fs::is_directory(work) && Finished(work).size() > finishedBefore)) {
        running = waitpid(pid, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const auto moment = std::chrono::steady_clock::now() + std::chrono::duration<double>(after);
      while (running && std::chrono::steady_clock::now() < moment) {
        running = waitpid(pid, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!running) {
        killedThrice = false;  // finished on its own before its moment
        break;
      }
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << "a killed run left a file at the name";
      ASSERT_TRUE(fs::is_directory(work)) << ReadFile(err);
      // What an earlier run finished was kept as it was, not made again.
      const std::map<std::string, ino_t> now = Finished(work);
      for (const auto& [name, inode] : kept) {
        ASSERT_TRUE(now.count(name)) << name << " was lost\n" << ReadFile(err);
        EXPECT_EQ(now.at(name), inode) << name << " was made again\n" << ReadFile(err);
      }
      survived = survived || !kept.empty();
      kept = now;
    }
    killedThrice = killedThrice && survived;
  }
  ASSERT_TRUE(killedThrice) << "every try ended by itself before one of its kills";
  test::RunCommand(ShellQuote(Program) + " -q " + args, &status);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(work)) << "the work folder stays after the join";
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(out) + " -f null - 2>&1"), "");

  // The same streams, frame count and duration.
  for (const char* stream : {"v:0", "a:0"})
    EXPECT_EQ(test::FFProbeValue(out, "stream=codec_name", stream),
              test::FFProbeValue(single, "stream=codec_name", stream));
  EXPECT_EQ(test::FFProbeValue(out, "stream=nb_frames", "v:0"),
            test::FFProbeValue(single, "stream=nb_frames", "v:0"));
  EXPECT_NEAR(Value(out, "format=duration"), Value(single, "format=duration"), 0.04);
  EXPECT_NEAR(Value(out, "stream=duration", "v:0"), Value(single, "stream=duration", "v:0"), 0.04);
  // Sound and pictures start together as in the single pass.
  EXPECT_NEAR(Value(out, "stream=start_time", "v:0") - Value(out, "stream=start_time", "a:0"),
              Value(single, "stream=start_time", "v:0") -
                  Value(single, "stream=start_time", "a:0"),
              0.02);
  // Decoding times only go forward, and the pictures come every 40 ms across the joins.
  for (const char* stream : {"v:0", "a:0"}) {
    const std::vector<double> dts = PacketTimes(out, stream, "dts_time");
    ASSERT_GT(dts.size(), 100u);
    for (std::size_t i = 1; i < dts.size(); ++i)
      ASSERT_GT(dts[i], dts[i - 1]) << stream << " packet " << i;
  }
  std::vector<double> pts = PacketTimes(out, "v:0", "pts_time");
  std::sort(pts.begin(), pts.end());
  ASSERT_EQ(pts.size(), 1000u);
  for (std::size_t i = 1; i < pts.size(); ++i)
    ASSERT_NEAR(pts[i] - pts[i - 1], 0.04, 0.002) << "picture " << i;
  // The bit rate of the job is kept.
  EXPECT_NEAR(Value(out, "stream=bit_rate", "v:0") / Value(single, "stream=bit_rate", "v:0"), 1.0,
              0.03);
  // Around each join the pictures are those of the single pass: none repeated or missing.
  for (const int join : {250, 500, 750}) {
    EXPECT_GE(LowestPsnr(out, single, join - 3, join + 3), 40.0) << "join at picture " << join;
  }
}

// The picture times of a file's first video stream in its own ticks, in showing order.
std::vector<long long> PictureTimes(const std::string& AFile) {
  std::vector<long long> times;
  std::istringstream in(test::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " +
      ShellQuote(AFile)));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "N/A") times.push_back(std::atoll(line.c_str()));
  std::sort(times.begin(), times.end());
  return times;
}

// Starts tovi-convert with AArgs and kills it with SIGKILL once the work folder AWork holds the
// file of stretch AStretch, that is once the run has finished the stretches before it. False
// when the run ended by itself first.
bool KilledAtStretch(const std::string& AArgs, const std::string& AWork, int AStretch,
                     const std::string& AErr) {
  char name[32];
  std::snprintf(name, sizeof name, "/video%05d.mp4", AStretch);
  const pid_t pid = StartConvert(AArgs, AErr);
  if (pid <= 0) return false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (fs::exists(AWork + name) || std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct TResumeCase {
  std::string Name, Source, Args;
  int FirstOfStretch;  // the number of the first picture of the second stretch; 0: unknown
};

// The job of ACase in one piece, then in stretches: never interrupted, and killed once 1, 2 and
// 3 stretches were finished and run again. Every file in stretches has the one-piece file's
// picture times, its pictures at the joins, and decodes without a complaint.
void ExpectStretchesEqualOnePiece(const test::TTempDir& ADir, const TResumeCase& ACase) {
  SCOPED_TRACE(ACase.Name);
  const std::string single = ADir.File(ACase.Name + "-single.mp4");
  int status = -1;
  test::RunCommand(ShellQuote(Program) + " -q " + ACase.Args + " --segment 0 -o " +
                       ShellQuote(single) + " " + ShellQuote(ACase.Source) + " 2>&1",
                   &status);
  ASSERT_EQ(status, 0);
  const std::vector<long long> times = PictureTimes(single);
  ASSERT_GT(times.size(), 100u);
  for (int kills = 0; kills <= 3; ++kills) {
    SCOPED_TRACE("killed after " + std::to_string(kills) + " stretches");
    const std::string out = ADir.File(ACase.Name + "-" + std::to_string(kills) + ".mp4");
    const std::string work = ADir.File("." + ACase.Name + "-" + std::to_string(kills) +
                                       ".mp4.tovi-work");
    const std::string args = ACase.Args + " -o " + ShellQuote(out) + " " + ShellQuote(ACase.Source);
    const std::string err = ADir.File("err.txt");
    bool killed = kills == 0;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
      fs::remove(out);
      fs::remove_all(work);
      killed = KilledAtStretch("-v " + args, work, kills, err);
    }
    ASSERT_TRUE(killed) << "every run ended before stretch " << kills << " began";
    if (kills > 0) {
      ASSERT_FALSE(fs::exists(out)) << ReadFile(err);
    }
    const test::TCommandRun run = test::RunCapturing(ShellQuote(Program) + " " + args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(test::Contains(run.Out + run.Err, "finished")) << run.Out << run.Err;
    EXPECT_EQ(test::FFProbeValue(out, "stream=time_base", "v:0"),
              test::FFProbeValue(single, "stream=time_base", "v:0"));
    const std::vector<long long> got = PictureTimes(out);
    EXPECT_EQ(got.size(), times.size());
    if (got != times) {
      const auto diverge = std::mismatch(got.begin(), got.end(), times.begin(), times.end());
      ADD_FAILURE() << "the times part at picture " << (diverge.first - got.begin()) << ": "
                    << (diverge.first != got.end() ? *diverge.first : -1) << " where the one-piece"
                    << " file has " << (diverge.second != times.end() ? *diverge.second : -1);
    }
    EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(out) + " -f null - 2>&1"), "");
    // Where the resumed run began, and the first join: the pictures of the one-piece file.
    for (const int join : {ACase.FirstOfStretch * std::max(kills, 1), ACase.FirstOfStretch}) {
      if (join <= 0) continue;
      EXPECT_GE(LowestPsnr(out, single, join - 3, join + 3), 30.0) << "join at picture " << join;
    }
  }
}

std::string MakeSource(const test::TTempDir& ADir, const std::string& AName,
                       const std::string& APictures, int ASeconds,
                       const std::string& ASize = "320x240") {
  const std::string file = ADir.File(AName);
  const std::string seconds = std::to_string(ASeconds);
  // x264's own choice puts B-pictures in the source.
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + ASize + ":duration=" +
                             seconds + ":" + APictures +
                             " -f lavfi -i sine=frequency=330:sample_rate=44100:duration=" +
                             seconds + " -c:v libx264 -preset veryfast -pix_fmt yuv420p"
                             " -c:a aac -ac 2 " + ShellQuote(file) + " 2>&1"),
            "");
  return file;
}

// A stretch made again by a later run starts where the one before it ended: not a picture lost
// or doubled however the encoder orders its pictures, in every profile that is cut.
TEST(ResumeCliTest, AResumedJobHasThePicturesAndTimesOfAOnePieceRun) {
  test::TTempDir dir;
  const std::string shortSource = MakeSource(dir, "b8.mp4", "rate=25", 8);
  const std::string longSource = MakeSource(dir, "b32.mp4", "rate=25", 32, "192x144");
  // The source's sound fits both profiles: copied, it would keep the job in one piece.
  for (const TResumeCase& c : std::vector<TResumeCase>{
           {"p103", shortSource, "--profile 103 --no-copy --segment 2", 50},
           {"p102", shortSource, "--profile 102 --no-copy --segment 2", 50},
           {"x264", longSource, "-x vcodec=libx264 -x vb=1000000 -x acodec=aac --segment 10", 250}})
    ExpectStretchesEqualOnePiece(dir, c);
}

// At 29.97 pictures a second no stretch begins on a whole second, and a phone's clip has no
// steady rate: each stretch keeps its first picture's own time.
TEST(ResumeCliTest, StretchesKeepTheirTimesAt2997AndAtVariableRates) {
  test::TTempDir dir;
  const std::string ntsc = MakeSource(dir, "ntsc.mp4", "rate=30000/1001", 8);
  // Pictures 30 to 35 ms apart, in a 90 kHz track.
  const std::string vfr = dir.File("vfr.mp4");
  ASSERT_EQ(test::RunCommand(
                "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30:duration=8"
                " -vf 'settb=1/90000,setpts=(N*3003+mod(N*7919\\,7)*60)/90000/TB'"
                " -fps_mode passthrough -enc_time_base:v 1/90000 -video_track_timescale 90000"
                " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + ShellQuote(vfr) + " 2>&1"),
            "");
  const std::string x264 = "-x vcodec=libx264 -x vb=1000000 --segment 2";
  for (const TResumeCase& c : std::vector<TResumeCase>{{"ntsc", ntsc, x264, 60},
                                                       {"vfr", vfr, x264, 0}})
    ExpectStretchesEqualOnePiece(dir, c);
}

// Stretches that no picture falls in: the sound outlasting the pictures, and pictures missing
// for longer than a stretch in the middle. The file gets what the one-piece run gives it.
TEST(ResumeCliTest, StretchesWithoutPicturesAreConverted) {
  test::TTempDir dir;
  const std::string shortVideo = dir.File("audio_long.mp4");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=192x144:rate=25:duration=5"
                             " -f lavfi -i sine=sample_rate=48000:duration=30 -map 0 -map 1"
                             " -c:v libx264 -c:a aac " + ShellQuote(shortVideo) + " 2>&1"),
            "");
  // Pictures for the first 8 s and the last 9 s only.
  const std::string gaps = dir.File("gaps.mkv");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=192x144:rate=25:duration=30"
                             " -f lavfi -i sine=sample_rate=48000:duration=30"
                             " -vf \"select='lt(t,8)+gte(t,21)'\" -fps_mode passthrough"
                             " -c:v libx264 -c:a aac " + ShellQuote(gaps) + " 2>&1"),
            "");
  for (const auto& [source, output] : std::vector<std::pair<std::string, std::string>>{
           {shortVideo, "o1.mp4"}, {gaps, "o2.mkv"}, {gaps, "o3.mp4"}}) {
    SCOPED_TRACE(output);
    const std::string single = dir.File("single-" + output);
    int status = -1;
    test::RunCommand(ShellQuote(Program) + " -q --segment 0 -o " + ShellQuote(single) + " " +
                         ShellQuote(source) + " 2>&1",
                     &status);
    ASSERT_EQ(status, 0);
    const std::string out = dir.File(output);
    const test::TCommandRun run =
        test::RunCapturing(ShellQuote(Program) + " -o " + ShellQuote(out) + " " + ShellQuote(source));
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_FALSE(test::Contains(run.Out + run.Err, "tovi-work")) << run.Out << run.Err;
    ASSERT_TRUE(fs::exists(out)) << run.Err;
    EXPECT_EQ(test::RunCommand("ffmpeg -v error -i " + ShellQuote(out) + " -f null - 2>&1"), "");
    const std::vector<double> got = PacketTimes(out, "v:0", "pts_time");
    const std::vector<double> want = PacketTimes(single, "v:0", "pts_time");
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(got.size(), 100u);
    std::vector<double> a = got, b = want;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Matroska's one-piece file starts its pictures a few milliseconds late.
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(a[i], b[i], 0.004) << "picture " << i;
    EXPECT_NEAR(Value(out, "format=duration"), Value(single, "format=duration"), 0.05);
  }
}

TEST(ResumeCliTest, SegmentValuesOutOfRangeAreUsageErrors) {
  for (const char* value : {"1", "-3", "x", "3601", ""}) {
    int status = -1;
    test::RunCommand(ShellQuote(Program) + " --segment '" + value + "' a.mp4 2>/dev/null", &status);
    EXPECT_EQ(status, 2) << value;
  }
}

// Parts left for an output by a killed run are of no use to a run that makes it in one piece.
TEST(ResumeCliTest, ARunInOnePieceRemovesTheOutputsOldWorkFolder) {
  test::TTempDir dir;
  const std::string out = dir.File("out.mp4");
  fs::create_directories(dir.File(".out.mp4.tovi-work"));
  std::ofstream(dir.File(".out.mp4.tovi-work/video00000.mp4")) << "old";
  fs::create_directories(dir.File(".other.mp4.tovi-work"));  // not this run's output
  int status = -1;
  test::RunCommand(ShellQuote(Program) + " -q -o " + ShellQuote(out) + " " +
                       ShellQuote(test::Fixture("mp4_h264_aac.mp4")),
                   &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir.File(".out.mp4.tovi-work")));
  EXPECT_TRUE(fs::exists(dir.File(".other.mp4.tovi-work")));
  EXPECT_NEAR(Value(out, "format=duration"), 5.0, 0.1);
}

}  // namespace
}  // namespace tovi
