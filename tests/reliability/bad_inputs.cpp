/*
 * Builds the bad-input corpus at test time. Each TBadInput carries a Make function that writes one
 * damaged or odd file into a given folder and returns its path. BadInputs pairs every source
 * fixture with every byte mutation, alternating transcode and stream copy, and then adds splices,
 * renamed files, empty files, a folder, tiny and huge pictures, and streams that change size.
 * Files come either from the ffmpeg program or from fixture bytes edited in memory. Any failure
 * while making a file throws runtime_error.
 */
#include "tests/reliability/bad_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace tovi::test {
namespace {

using TBytes = std::vector<char>;

// Reads the whole file into memory; a fixture that cannot be opened throws instead of yielding an
// empty buffer.
TBytes ReadAll(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + APath);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier file and checks the stream after writing, so a short write throws. It
// returns the path so that Make functions can return its result directly.
std::string WriteAll(const std::string& APath, const TBytes& ABytes) {
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out.write(ABytes.data(), std::streamsize(ABytes.size()));
  if (!out) throw std::runtime_error("cannot write " + APath);
  return APath;
}

// Keeps the dot, e.g. "audio.mp3" gives ".mp3"; every name passed here has an extension.
std::string Extension(const std::string& AName) {
  return AName.substr(AName.rfind('.'));
}

// Rounds toward zero: 1000 bytes at 0.3 gives 300.
std::size_t At(const TBytes& ABytes, double AFraction) {
  return std::size_t(double(ABytes.size()) * AFraction);
}

// The same mutation always damages the same bytes; TOVI_BADINPUT_SEED, when set, picks
// another set of damages (and swaps the conversion modes when odd) to explore beyond the
// corpus that the suite runs.
std::string ExtraSeed() {
  // Unset gives an empty suffix, so the seed text is just the input's name.
  const char* seed = std::getenv("TOVI_BADINPUT_SEED");
  return seed ? seed : "";
}

// The seed sequence is built from the characters of the name plus the suffix, e.g.
// "flipped_16_mp4" when the variable is unset.
std::mt19937 Random(const std::string& AName) {
  const std::string text = AName + ExtraSeed();
  std::seed_seq seq(text.begin(), text.end());
  return std::mt19937(seq);
}

// Flips only within the first ARegion bytes, clamped to the file size. The same bit can be drawn
// twice and flip back, so fewer than ACount bits may end up changed.
void FlipBits(TBytes& ABytes, int ACount, std::size_t ARegion, std::mt19937& ARandom) {
  ARegion = std::min(ARegion, ABytes.size());
  std::uniform_int_distribution<std::size_t> byte(0, ARegion - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  for (int i = 0; i < ACount; ++i) ABytes[byte(ARandom)] ^= char(1 << bit(ARandom));
}

// Both ends are clamped: zeroed_head on a 3000-byte file zeros all 3000 bytes, and a start past
// the end zeros nothing.
void ZeroRange(TBytes& ABytes, std::size_t AFrom, std::size_t ALength) {
  const std::size_t end = std::min(ABytes.size(), AFrom + ALength);
  std::fill(ABytes.begin() + std::ptrdiff_t(std::min(AFrom, end)),
            ABytes.begin() + std::ptrdiff_t(end), 0);
}

// Least significant byte first, as AVI headers store it: 16000 (0x3E80) becomes 80 3E 00 00. at()
// throws when the field runs past the end.
void PutLE32(TBytes& ABytes, std::size_t AAt, std::uint32_t AValue) {
  for (int i = 0; i < 4; ++i) ABytes.at(AAt + i) = char((AValue >> (8 * i)) & 0xff);
}

// High byte first, as JPEG headers store it: 16000 becomes 3E 80.
void PutBE16(TBytes& ABytes, std::size_t AAt, std::uint16_t AValue) {
  ABytes.at(AAt) = char(AValue >> 8);
  ABytes.at(AAt + 1) = char(AValue & 0xff);
}

// The position of ATag from AFrom on; the size of ABytes when it is not there.
std::size_t Search(const TBytes& ABytes, const std::string& ATag, std::size_t AFrom = 0) {
  // AFrom must not be past the end of ABytes.
  return std::size_t(
      std::search(ABytes.begin() + std::ptrdiff_t(AFrom), ABytes.end(), ATag.begin(), ATag.end()) -
      ABytes.begin());
}

// Throws so that a fixture lacking the tag fails loudly rather than being patched at a wrong
// offset.
std::size_t Find(const TBytes& ABytes, const std::string& ATag) {
  const std::size_t at = Search(ABytes, ATag);
  if (at == ABytes.size()) throw std::runtime_error("no " + ATag + " in the file");
  return at;
}

// Makes a file with the ffmpeg program.
std::string FFmpeg(const std::string& AArgs, const std::string& AOut) {
  // Overwrites, reads nothing from stdin and logs only errors. stderr is merged into the captured
  // log, so the exception carries ffmpeg's own message.
  int status = -1;
  const std::string log = RunCommand(
      "ffmpeg -hide_banner -loglevel error -nostdin -y " + AArgs + " " + ShellQuote(AOut) + " 2>&1",
      &status);
  if (status != 0) throw std::runtime_error("ffmpeg failed making " + AOut + ": " + log);
  return AOut;
}

// lavfi's test pattern at 25 frames per second; to_string writes the duration with six decimals,
// e.g. "0.200000".
std::string Video(const std::string& ASize, double ASeconds) {
  return "-f lavfi -i testsrc=size=" + ASize + ":rate=25:duration=" + std::to_string(ASeconds);
}

// lavfi's sine generator at the given sample rate.
std::string Tone(int ARate, double ASeconds) {
  return "-f lavfi -i sine=sample_rate=" + std::to_string(ARate) +
         ":duration=" + std::to_string(ASeconds);
}

// A YUV4MPEG2 stream: the header, then AFrames frames of AFrameBytes bytes each.
std::string Y4M(const std::string& APath, int AWidth, int AHeight, const std::string& AColour,
                int AFrames, std::size_t AFrameBytes) {
  // The 25:1 frame rate, progressive, square pixels and the given colour space, so the frame size
  // follows only from the header.
  const std::string header = "YUV4MPEG2 W" + std::to_string(AWidth) + " H" +
                             std::to_string(AHeight) + " F25:1 Ip A1:1 C" + AColour + "\n";
  TBytes bytes(header.begin(), header.end());
  // Every frame is filled with 0x80. A 1x1 4:4:4 frame needs 3 bytes, while one of 16000x16000
  // needs far more than the 4096 the huge case gives it.
  for (int i = 0; i < AFrames; ++i) {
    const std::string frame = "FRAME\n";
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), AFrameBytes, char(0x80));
  }
  return WriteAll(APath, bytes);
}

// An MJPEG AVI of 16x16 pictures whose headers are made to say 16000x16000: the AVI's main
// and stream headers always, the pictures' own frame headers when APictures.
std::string HugeMJPEG(const std::string& ADir, const std::string& AName, bool APictures) {
  // 0.2 s at 25 frames per second gives 5 pictures of 16x16.
  const std::string small =
      FFmpeg(Video("16x16", 0.2) + " -c:v mjpeg -pix_fmt yuvj420p", ADir + "/small_" + AName);
  TBytes bytes = ReadAll(small);
  constexpr std::uint32_t Size = 16000;
  // The +8 skips the chunk's four-letter id and its four-byte size, landing on the chunk's data.
  const std::size_t avih = Find(bytes, "avih") + 8;  // dwWidth, dwHeight at 32
  PutLE32(bytes, avih + 32, Size);
  PutLE32(bytes, avih + 36, Size);
  const std::size_t strf = Find(bytes, "strf") + 8;  // biWidth, biHeight at 4
  PutLE32(bytes, strf + 4, Size);
  PutLE32(bytes, strf + 8, Size);
  // The baseline start-of-frame marker.
  const std::string sof = "\xff\xc0";  // a picture's frame header
  if (APictures)
    for (std::size_t at = Find(bytes, sof); at != bytes.size(); at = Search(bytes, sof, at + 2)) {
      // After the 2-byte marker come a 2-byte length at +2, the precision at +4, the height at +5
      // and the width at +7.
      PutBE16(bytes, at + 5, Size);  // length, precision, then height and width
      PutBE16(bytes, at + 7, Size);
    }
  // The intermediate file is removed so that only the damaged file remains in the folder.
  std::remove(small.c_str());
  return WriteAll(ADir + "/" + AName, bytes);
}

// Two pieces of a stream made one after the other with different picture sizes and audio
// formats, joined byte by byte (MPEG-TS allows that).
std::string SizeChange(const std::string& ADir, const std::string& AName,
                       const std::string& ACodecs) {
  // The first piece is 160x120 with stereo sound at 44.1 kHz, the second 320x240 with mono sound
  // at 22.05 kHz; ffmpeg picks the container from AName's extension.
  const std::string a =
      FFmpeg(Video("160x120", 1) + " " + Tone(44100, 1) + " " + ACodecs + " -ac 2",
             ADir + "/first_" + AName);
  const std::string b =
      FFmpeg(Video("320x240", 1) + " " + Tone(22050, 1) + " " + ACodecs + " -ac 1",
             ADir + "/second_" + AName);
  TBytes bytes = ReadAll(a);
  const TBytes tail = ReadAll(b);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  std::remove(a.c_str());
  std::remove(b.c_str());
  return WriteAll(ADir + "/" + AName, bytes);
}

// The good files the damaged ones are made from, with a short name each.
struct TSource {
  const char* Short;
  const char* Fixture;
};
// Seven sources, covering five containers with video and two audio-only formats.
constexpr TSource Sources[] = {
    {"mp4", "mp4_h264_aac.mp4"}, {"mkv", "mkv_h264_vorbis.mkv"}, {"avi", "avi_mpeg4_mp3.avi"},
    {"ts", "ts_mpeg2_mp2.ts"},   {"flv", "flv_only_video.flv"},  {"mp3", "audio.mp3"},
    {"wav", "audio.wav"},
};

// One way of damaging a file's bytes; ASeed makes its randomness repeatable.
struct TMutation {
  const char* Name;
  std::function<void(TBytes& ABytes, std::mt19937& ARandom)> Apply;
};

// Eight mutations. truncated_1k leaves files shorter than 1024 bytes as they are.
std::vector<TMutation> Mutations() {
  return {
      {"truncated_1k", [](TBytes& B, auto&) { B.resize(std::min<std::size_t>(B.size(), 1024)); }},
      {"truncated_30", [](TBytes& B, auto&) { B.resize(At(B, 0.3)); }},
      {"truncated_70", [](TBytes& B, auto&) { B.resize(At(B, 0.7)); }},
      {"zeroed_head", [](TBytes& B, auto&) { ZeroRange(B, 0, 4096); }},
      {"zeroed_middle", [](TBytes& B, auto&) { ZeroRange(B, At(B, 0.4), 16384); }},
      {"flipped_16", [](TBytes& B, auto& R) { FlipBits(B, 16, B.size(), R); }},
      {"flipped_head_64", [](TBytes& B, auto& R) { FlipBits(B, 64, 8192, R); }},
      {"flipped_400", [](TBytes& B, auto& R) { FlipBits(B, 400, B.size(), R); }},
  };
}

// The start of one file (up to AHeadFraction) followed by another from AFromFraction on.
TBadInput Splice(const char* AName, const char* AHead, double AHeadFraction, const char* ATail,
                 double AFromFraction, TConvertMode AMode) {
  // Arguments are captured by value because Make runs later, in the test. The output takes the
  // head file's extension.
  return {AName, AMode, [=](const std::string& ADir) {
            TBytes bytes = ReadAll(Fixture(AHead));
            bytes.resize(At(bytes, AHeadFraction));
            const TBytes tail = ReadAll(Fixture(ATail));
            bytes.insert(bytes.end(), tail.begin() + std::ptrdiff_t(At(tail, AFromFraction)),
                         tail.end());
            return WriteAll(ADir + "/" + AName + Extension(AHead), bytes);
          }};
}

// A good file under another container's extension.
TBadInput Renamed(const char* AName, const char* AFixture, const char* AExtension,
                  TConvertMode AMode) {
  // Only the extension changes; the bytes are the fixture's own.
  return {AName, AMode, [=](const std::string& ADir) {
            return WriteAll(ADir + "/" + AName + AExtension, ReadAll(Fixture(AFixture)));
          }};
}

// ACount zero bytes under the given file name, always transcoded.
TBadInput Bytes(const char* AName, const char* AFileName, std::size_t ACount) {
  return {AName, cmTranscode, [=](const std::string& ADir) {
            return WriteAll(ADir + "/" + AFileName, TBytes(ACount, '\0'));
          }};
}

}  // namespace

// 56 mutated copies (7 sources by 8 mutations) followed by 28 hand-made cases, 84 in all.
std::vector<TBadInput> BadInputs() {
  std::vector<TBadInput> inputs;
  // Every damage on every source, transcoded and stream-copied in turn.
  int turn = std::atoi(ExtraSeed().c_str());
  for (const TSource& source : Sources)
    for (const TMutation& mutation : Mutations()) {
      // E.g. "flipped_16" on the "mp4" source gives "flipped_16_mp4", which is both the test name
      // and the random seed.
      const std::string name = std::string(mutation.Name) + "_" + source.Short;
      // Copied because the lambda outlives the loop variables.
      const auto apply = mutation.Apply;
      const std::string fixture = source.Fixture;
      inputs.push_back(
          {name, turn++ % 2 ? cmStreamCopy : cmTranscode, [=](const std::string& ADir) {
             TBytes bytes = ReadAll(Fixture(fixture));
             // A fresh generator for each Make, so the damage does not depend on which inputs were
             // made before.
             std::mt19937 random = Random(name);
             apply(bytes, random);
             return WriteAll(ADir + "/" + name + Extension(fixture), bytes);
           }});
    }

  inputs.push_back(
      Splice("spliced_mp4_mkv", "mp4_h264_aac.mp4", 0.5, "mkv_h264_vorbis.mkv", 0.5, cmTranscode));
  inputs.push_back(
      Splice("spliced_mkv_ts", "mkv_h264_vorbis.mkv", 0.3, "ts_mpeg2_mp2.ts", 0.3, cmStreamCopy));
  inputs.push_back(
      Splice("spliced_avi_gap", "avi_mpeg4_mp3.avi", 0.4, "avi_mpeg4_mp3.avi", 0.6, cmTranscode));
  inputs.push_back(Splice("spliced_wav_mp3", "audio.wav", 0.1, "audio.mp3", 0.0, cmTranscode));
  // Time goes back in the middle.
  inputs.push_back(
      Splice("spliced_ts_rewind", "ts_mpeg2_mp2.ts", 0.5, "ts_mpeg2_mp2.ts", 0.2, cmTranscode));
  // The same rewind as above, but stream-copied.
  inputs.push_back(Splice("spliced_ts_rewind_copy", "ts_mpeg2_mp2.ts", 0.5, "ts_mpeg2_mp2.ts", 0.2,
                          cmStreamCopy));

  inputs.push_back(Renamed("renamed_mkv_as_mp4", "mkv_h264_vorbis.mkv", ".mp4", cmTranscode));
  inputs.push_back(Renamed("renamed_wav_as_avi", "audio.wav", ".avi", cmStreamCopy));
  inputs.push_back(Renamed("renamed_ts_as_mkv", "ts_mpeg2_mp2.ts", ".mkv", cmTranscode));
  inputs.push_back(Renamed("renamed_mp3_as_mp4", "audio.mp3", ".mp4", cmStreamCopy));
  inputs.push_back(Renamed("renamed_mp4_as_ts", "mp4_h264_aac.mp4", ".ts", cmTranscode));
  inputs.push_back(Renamed("renamed_flv_as_wav", "flv_only_video.flv", ".wav", cmTranscode));

  inputs.push_back(Bytes("empty_mp4", "empty.mp4", 0));
  inputs.push_back(Bytes("empty_mkv", "empty.mkv", 0));
  inputs.push_back(Bytes("empty_wav", "empty.wav", 0));
  inputs.push_back(Bytes("one_byte_avi", "one_byte.avi", 1));
  // A directory that carries a media extension; mkdir fails if the path already exists.
  inputs.push_back({"folder", cmTranscode, [](const std::string& ADir) {
                      const std::string path = ADir + "/folder.mp4";
                      if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir");
                      return path;
                    }});

  // A 2x2 pattern scaled down to one pixel, with a second of sound.
  inputs.push_back({"one_pixel_mpeg4_aac", cmTranscode, [](const std::string& ADir) {
                      return FFmpeg(Video("2x2", 1) + " " + Tone(44100, 1) +
                                        " -vf scale=1:1 -c:v mpeg4 -c:a aac",
                                    ADir + "/one_pixel.mkv");
                    }});
  // One pixel in full-resolution 4:4:4 chroma through libx264, without sound.
  inputs.push_back({"one_pixel_h264_444", cmTranscode, [](const std::string& ADir) {
                      return FFmpeg(Video("2x2", 1) +
                                        " -vf scale=1:1 -c:v libx264 -preset ultrafast "
                                        "-pix_fmt yuv444p",
                                    ADir + "/one_pixel.mp4");
                    }});
  inputs.push_back({"one_pixel_h264_444_copy", cmStreamCopy, [](const std::string& ADir) {
                      return FFmpeg(Video("2x2", 1) +
                                        " -vf scale=1:1 -c:v libx264 -preset ultrafast "
                                        "-pix_fmt yuv444p",
                                    ADir + "/one_pixel.mp4");
                    }});
  inputs.push_back({"one_pixel_y4m", cmTranscode, [](const std::string& ADir) {
                      return Y4M(ADir + "/one_pixel.y4m", 1, 1, "444", 25, 3);
                    }});
  // Headers that announce 16000x16000 pictures, with a few bytes behind them.
  inputs.push_back({"huge_y4m_header", cmTranscode, [](const std::string& ADir) {
                      // A single frame of 4096 bytes behind a 16000x16000 header.
                      return Y4M(ADir + "/huge.y4m", 16000, 16000, "420jpeg", 1, 4096);
                    }});
  inputs.push_back({"huge_mjpeg_pictures", cmTranscode, [](const std::string& ADir) {
                      return HugeMJPEG(ADir, "huge_pictures.avi", true);
                    }});
  // Only the AVI headers are inflated; the JPEG pictures still say 16x16.
  inputs.push_back({"huge_avi_header", cmTranscode, [](const std::string& ADir) {
                      return HugeMJPEG(ADir, "huge_header.avi", false);
                    }});
  inputs.push_back({"huge_avi_header_copy", cmStreamCopy, [](const std::string& ADir) {
                      return HugeMJPEG(ADir, "huge_header.avi", false);
                    }});

  // Both pieces go to MPEG-TS, so their bytes can simply be joined.
  inputs.push_back({"size_change_mpeg2", cmTranscode, [](const std::string& ADir) {
                      return SizeChange(ADir, "size_change.ts", "-c:v mpeg2video -c:a mp2");
                    }});
  inputs.push_back({"size_change_h264_aac", cmTranscode, [](const std::string& ADir) {
                      return SizeChange(ADir, "size_change_h264.ts",
                                        "-c:v libx264 -preset ultrafast -c:a aac");
                    }});
  inputs.push_back({"size_change_h264_aac_copy", cmStreamCopy, [](const std::string& ADir) {
                      return SizeChange(ADir, "size_change_h264.ts",
                                        "-c:v libx264 -preset ultrafast -c:a aac");
                    }});
  return inputs;
}

}  // namespace tovi::test
