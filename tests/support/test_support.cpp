/*
 * Implements the shared test helpers, most of which build a shell command, run it through
 * RunCommand and read back what it printed, with every path passed through ShellQuote so that
 * spaces and apostrophes reach the program intact. RunCapturing, LowestPsnr, FFProbeValue and the
 * two framemd5 helpers all sit on RunCommand, and CopiedPackets and DecodedPictures share one
 * parser that drops the header lines. TTempDir hands each user a private folder under the system
 * temp directory that is deleted with it. LoadEngineLibraries and MakeCutShortClip report failure
 * through gtest assertions rather than return values.
 */
#include <algorithm>
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/loader.h"

namespace tovi::test {

// TOVI_FIXTURES_DIR must be defined by the build; nothing checks that the named file exists.
std::string Fixture(const std::string& AName) { return std::string(TOVI_FIXTURES_DIR) + "/" + AName; }

void LoadEngineLibraries() {
  // ASSERT_TRUE in a void helper records a fatal failure and returns from this function only, so
  // the calling test keeps running unless it checks for the failure itself.
  ASSERT_TRUE(FFLoader().LoadLibs(EngineLibraries)) << FFLoader().LastErrMsg();
}

TTempDir::TTempDir() {
  // mkdtemp replaces the six X's in place, which is why the template lives in a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-test-XXXXXX").string();
  // Throwing here means no TTempDir ever exists with an empty path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind without a word.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ShellQuote(const std::string& AText) {
  std::string out = "'";
  // Each apostrophe becomes '\'' (close the quote, an escaped apostrophe, reopen), so it's becomes
  // 'it'\''s'.
  for (char c : AText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string RunCommand(const std::string& ACommand, int* AStatus) {
  std::string out;
  // popen reads only standard output; standard error goes to the terminal unless the command
  // redirects it, which is why callers append 2>&1 or 2>/dev/null.
  FILE* p = popen(ACommand.c_str(), "r");
  if (!p) {
    // A shell that cannot be started gives status -1 and an empty text.
    if (AStatus) *AStatus = -1;
    return out;
  }
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = pclose(p);
  // A command ended by a signal reports -1 rather than an exit code.
  if (AStatus) *AStatus = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TCommandRun RunCapturing(const std::string& ACommand) {
  TCommandRun run;
  // The folder, and the stderr file in it, are removed when this function returns, after the file
  // has been read.
  const TTempDir dir;
  const std::string err = dir.File("stderr.txt");
  // The braces make the 2> redirection cover the whole command even when ACommand chains several
  // with ; or &&; the newline stands in for the separator a brace group needs before its closing
  // brace.
  run.Out = RunCommand("{ " + ACommand + "\n} 2>" + ShellQuote(err), &run.Status);
  run.Err = ReadFileText(err);
  return run;
}

bool Contains(const std::string& AText, const std::string& APart) {
  return AText.find(APart) != std::string::npos;
}

double LowestPsnr(const std::string& AA, const std::string& AB, int AFrom, int ATo) {
  const std::string trim = "trim=start_frame=" + std::to_string(AFrom) +
                           ":end_frame=" + std::to_string(ATo) + ",setpts=PTS-STARTPTS";
  // Both inputs are trimmed to the same frame range and their time stamps reset, so psnr pairs
  // frame AFrom of one with frame AFrom of the other; stats_file=- prints one line per frame pair
  // on standard output.
  const std::string out = RunCommand(
      "ffmpeg -v error -i " + ShellQuote(AA) + " -i " + ShellQuote(AB) + " -lavfi '[0:v]" + trim +
      "[a];[1:v]" + trim + "[b];[a][b]psnr=stats_file=-' -f null - 2>/dev/null");
  // 1000 starts above any finite PSNR and stands for "inf", the value of identical frames.
  double lowest = 1000;
  int frames = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    ++frames;
    // Takes the text from just after "psnr_avg:" (9 characters) up to the next space: "...
    // psnr_avg:51.14 mse_y:..." gives 51.14.
    const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    lowest = std::min(lowest, value == "inf" ? 1000.0 : std::atof(value.c_str()));
  }
  // A file shorter than ATo yields fewer lines than ATo - AFrom, and so -1.
  return frames == ATo - AFrom ? lowest : -1;
}

namespace {

// ffmpeg's framemd5 lines of a file, the header left out.
std::vector<std::string> FrameMd5Lines(const std::string& AFile, const std::string& AOptions) {
  // -nostdin keeps ffmpeg from reading the test's standard input; framemd5 header lines start with
  // '#'.
  std::istringstream in(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(AFile) + " " +
                                   AOptions + " -f framemd5 -"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> CopiedPackets(const std::string& AFile, const std::string& AStreams) {
  std::vector<std::string> packets;
  for (const std::string& line : FrameMd5Lines(AFile, "-map 0:" + AStreams + " -c copy")) {
    // stream, dts, pts, duration, size, hash
    std::size_t at = 0;
    // Skips the first four commas (stream, dts, pts, duration); a line with fewer commas is kept
    // whole.
    for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(',', at + 1);
    std::string kept = at == std::string::npos ? line : line.substr(at + 1);
    // "0, 0, 0, 512, 2048, 9e1..." becomes "2048,9e1...".
    kept.erase(std::remove(kept.begin(), kept.end(), ' '), kept.end());
    packets.push_back(kept);
  }
  return packets;
}

std::vector<std::string> DecodedPictures(const std::string& AFile, const std::string& AOptions) {
  // Only video is mapped; AOptions come after the map so they can set the pixel format of the
  // hashed pictures.
  return FrameMd5Lines(AFile, "-map 0:v " + AOptions);
}

std::string FFProbeValue(const std::string& AFile, const std::string& AEntries,
                         const std::string& AStreams) {
  std::string cmd = "ffprobe -v error ";
  // Without a selector ffprobe prints the entry of every stream, one per line.
  if (!AStreams.empty()) cmd += "-select_streams " + AStreams + " ";
  cmd += "-show_entries " + AEntries + " -of default=noprint_wrappers=1:nokey=1 " +
         ShellQuote(AFile);
  std::string out = RunCommand(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool FileExists(const std::string& APath) {
  struct stat st {};
  // Any successful stat counts, so a folder counts as existing too.
  return ::stat(APath.c_str(), &st) == 0;
}

void MakeCutShortClip(const std::string& APath) {
  int status = -1;
  RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=10 "
             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -preset "
             "ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart " +
                 ShellQuote(APath),
             &status);
  ASSERT_EQ(status, 0) << APath;
  std::error_code ec;
  // Halving the bytes keeps the front index written by +faststart while cutting the media data
  // after it; with the index at the end the cut would remove it.
  std::filesystem::resize_file(APath, std::filesystem::file_size(APath) / 2, ec);
  ASSERT_FALSE(ec) << ec.message();
}

long long FileSize(const std::string& APath) {
  struct stat st {};
  // -1 for a missing file, so the caller can tell it from an empty one.
  return ::stat(APath.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

long long BytesWrittenFor(const std::string& AOutput) {
  const std::filesystem::path path(AOutput);
  // out/clip.mp4 gives out/.clip.mp4, so the part file is out/.clip.mp4.tovi-part and the work
  // folder out/.clip.mp4.tovi-work.
  const std::string hidden = (path.parent_path() / ("." + path.filename().string())).string();
  long long total = FileSize(hidden + ".tovi-part");
  std::error_code ec;
  // The pictures and the sound (the manifest is written while the job is prepared).
  for (std::filesystem::directory_iterator it(hidden + ".tovi-work", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names beginning with video or audio count; max turns a -1 start into 0 at the first
    // counted file: no part file, video0 of 100 bytes and audio of 50 gives 150.
    if (name.rfind("video", 0) == 0 || name.rfind("audio", 0) == 0)
      total = std::max(total, 0LL) + FileSize(it->path().string());
  }
  return total;
}

std::string ReadFileText(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tovi::test
