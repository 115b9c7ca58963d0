// Clips whose video track carries a display matrix, as phones write for portrait shots, made
// with the ffmpeg program.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"

namespace tovi::test {

// A 1 s clip of ASize (25 pictures/s): black, with a white block in the top-left corner and a
// grey one in the top-right corner, so that every turn and mirror of it looks different. Its
// track header says to turn it by ARotate degrees ("rotate" tag; 0: no matrix). The path, or
// '' when the ffmpeg program failed. AVideoCodec: the encoder and its options.
inline std::string MakeRotatedClip(const TTempDir& ADir, int ARotate,
                                   const std::string& ASize = "640x360",
                                   const std::string& AVideoCodec = "libx264 -pix_fmt yuv420p") {
  const std::string tag = std::to_string(std::hash<std::string>{}(ASize + AVideoCodec));
  const std::string plain = ADir.File("plain_" + tag + ".mp4");
  const std::string out = ADir.File("rotate" + std::to_string(ARotate) + "_" + tag + ".mp4");
  int status = -1;
  if (!FileExists(plain)) {
    RunCommand("ffmpeg -v error -y -f lavfi -i " +
                   ShellQuote("color=c=black:s=" + ASize +
                              ":r=25:d=1,format=rgb24,drawbox=x=0:y=0:w=160:h=90:c=white:t=fill,"
                              "drawbox=x=iw-80:y=0:w=80:h=90:c=gray:t=fill") +
                   " -c:v " + AVideoCodec + " " + ShellQuote(plain) + " 2>&1",
               &status);
    if (status != 0) return {};
  }
  RunCommand("ffmpeg -v error -y -i " + ShellQuote(plain) + " -c copy -metadata:s:v:0 rotate=" +
                 std::to_string(ARotate) + " " + ShellQuote(out) + " 2>&1",
             &status);
  return status == 0 ? out : std::string();
}

// The turning part of a display matrix, a b / c d, 16.16 fixed point (65536 is 1).
using TMatrixCorner = std::array<std::int32_t, 4>;

// The 1 s clip of MakeRotatedClip (no "rotate" tag) with its track header's matrix set to
// AMatrix (no translation), as a front camera writes a mirrored shot; the ffmpeg program of
// this system has no option for it. '' when the clip cannot be made.
inline std::string MakeMatrixClip(const TTempDir& ADir, const TMatrixCorner& AMatrix,
                                  const std::string& ASize = "640x360") {
  const std::string plain = MakeRotatedClip(ADir, 0, ASize);
  if (plain.empty()) return {};
  std::ifstream in(plain, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // tkhd: size, type, version and flags, then times, track, duration (wider in version 1),
  // reserved, layer, group, volume, reserved, and the nine numbers of the matrix.
  const std::size_t at = data.find("tkhd");
  if (at == std::string::npos || at + 4 >= data.size()) return {};
  const std::size_t matrix = at + 8 + (data[at + 4] == 1 ? 32 : 20) + 8 + 8;
  if (matrix + 36 > data.size()) return {};
  const std::int32_t numbers[9] = {AMatrix[0], AMatrix[1], 0, AMatrix[2], AMatrix[3], 0,
                                   0,          0,          1 << 30};
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b)
      data[matrix + 4 * i + b] = char(std::uint32_t(numbers[i]) >> (24 - 8 * b));
  std::string name = "matrix";
  for (std::int32_t v : AMatrix) name += "_" + std::to_string(v);
  const std::string out = ADir.File(name + "_" + ASize + ".mp4");
  std::ofstream(out, std::ios::binary) << data;
  return FileExists(out) ? out : std::string();
}

// The display matrix ffprobe reads from the first video stream, as it prints it; '' without.
inline std::string DisplayMatrixText(const std::string& AFile) {
  return FFProbeValue(AFile, "stream_side_data=displaymatrix", "v:0");
}

// The rotation ffprobe reads from the first video stream's display matrix; '' without one.
inline std::string DisplayMatrixRotation(const std::string& AFile) {
  return FFProbeValue(AFile, "stream_side_data=rotation", "v:0");
}

// PSNR (dB, averaged over all pictures) of two videos as the ffmpeg program measures it; -1
// when it cannot compare them (sizes differ).
inline double VideoPsnr(const std::string& AA, const std::string& AB) {
  int status = -1;
  const std::string out = RunCommand("ffmpeg -v info -nostats -i " + ShellQuote(AA) + " -i " +
                                         ShellQuote(AB) + " -lavfi psnr -f null - 2>&1",
                                     &status);
  const auto at = out.find(" average:");
  if (status != 0 || at == std::string::npos) return -1;
  const std::string value = out.substr(at + 9);
  return value.rfind("inf", 0) == 0 ? 99.0 : std::atof(value.c_str());
}

}  // namespace tovi::test
