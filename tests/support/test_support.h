// Helpers shared by the tests: fixture paths, temporary folders, running programs.
#pragma once

#include <string>
#include <vector>

namespace tovi::test {

// Full path of a media fixture made by make_fixtures.sh.
std::string Fixture(const std::string& AName);

// Loads the engine's libraries from the system; fails the calling test when they do not load.
void LoadEngineLibraries();

// A fresh folder removed with its contents when the object goes away.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& AName) const { return FPath + "/" + AName; }

 private:
  std::string FPath;
};

// Runs a shell command and returns its standard output; AStatus gets the exit status.
std::string RunCommand(const std::string& ACommand, int* AStatus = nullptr);

// What a command printed on each stream and how it ended.
struct TCommandRun {
  int Status = -1;
  std::string Out, Err;
};
// Runs a shell command with its standard error kept apart from its standard output.
TCommandRun RunCapturing(const std::string& ACommand);

bool Contains(const std::string& AText, const std::string& APart);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& AText);

// One value of ffprobe for a file: entries like "format=duration" or "stream=codec_name",
// with an optional stream selector like "v:0". Returns the printed text without newline.
std::string FFProbeValue(const std::string& AFile, const std::string& AEntries,
                         const std::string& AStreams = "");

// The lowest PSNR the ffmpeg program measures over the pictures AFrom..ATo-1 of two files;
// -1 when they are not all there.
double LowestPsnr(const std::string& AA, const std::string& AB, int AFrom, int ATo);

// The packets of AStreams (a map such as "v:0" or "a"), as the ffmpeg program hashes them
// without decoding: "SIZE,MD5" each, in order (time stamps left out: a container may shift
// them).
std::vector<std::string> CopiedPackets(const std::string& AFile, const std::string& AStreams);
// The decoded pictures of a file's video as ffmpeg's framemd5 prints them, one line each:
// "STREAM, DTS, PTS, DURATION, SIZE, MD5". AOptions: more output options ("-pix_fmt yuv420p").
std::vector<std::string> DecodedPictures(const std::string& AFile,
                                         const std::string& AOptions = "");

// A 10 s 320x240 H.264/AAC MP4 with its index at the front (faststart), then cut to half its
// bytes: the index still promises 10 s, the data holds about 5 s. Fails the calling test when
// ffmpeg cannot make it.
void MakeCutShortClip(const std::string& APath);

bool FileExists(const std::string& APath);
// The whole file, byte for byte; '' when it cannot be read.
std::string ReadFileText(const std::string& APath);
long long FileSize(const std::string& APath);
// What a conversion into AOutput has written so far: its hidden partial file, or its work
// folder when it is made in stretches; -1 when neither is there.
long long BytesWrittenFor(const std::string& AOutput);

}  // namespace tovi::test
