/*
 * Keeps a BGR picture in one byte vector, rows top-down at a four-byte-padded stride plus a spare
 * tail, and writes it out as an uncompressed 24-bit BMP file.
 */
#include "media/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tovi {

namespace {

// Writes the low ABytes bytes of AValue least significant first, the byte order of BMP header
// fields.
void PutLE(std::uint8_t* AOut, std::uint32_t AValue, int ABytes) {
  for (int i = 0; i < ABytes; ++i) AOut[i] = std::uint8_t(AValue >> (8 * i));
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void TBitmap::SetSize(int AWidth, int AHeight) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  // A zero side gives stride 0, and then both sides are zeroed so the bitmap is empty; width 5 and
  // height 2 give stride 16 and 16*2 + 64 = 96 bytes.
  FStride = FWidth > 0 && FHeight > 0 ? StrideFor(FWidth) : 0;
  if (FStride == 0) FWidth = FHeight = 0;
  FPixels.resize(std::size_t(FStride) * std::size_t(FHeight) + (FStride > 0 ? TailBytes : 0));
}

void TBitmap::Fill(std::uint8_t AB, std::uint8_t AG, std::uint8_t AR) {
  for (int y = 0; y < FHeight; ++y) {
    std::uint8_t* p = Row(y);
    for (int x = 0; x < FWidth; ++x, p += 3) {
      p[0] = AB;
      p[1] = AG;
      p[2] = AR;
    }
  }
}

bool TBitmap::SaveToBMP(const std::string& AFileName) const {
  if (FWidth == 0 || FHeight == 0) return false;
  const std::uint32_t imageSize = std::uint32_t(FStride) * std::uint32_t(FHeight);
  std::uint8_t header[54] = {'B', 'M'};
  PutLE(header + 2, 54 + imageSize, 4);
  PutLE(header + 10, 54, 4);
  PutLE(header + 14, 40, 4);
  PutLE(header + 18, std::uint32_t(FWidth), 4);
  PutLE(header + 22, std::uint32_t(FHeight), 4);  // positive: rows stored bottom-up
  PutLE(header + 26, 1, 2);
  PutLE(header + 28, 24, 2);
  PutLE(header + 34, imageSize, 4);
  PutLE(header + 38, 2835, 4);  // 72 dpi
  PutLE(header + 42, 2835, 4);
  std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(AFileName.c_str(), "wb"));
  if (!f) return false;
  if (std::fwrite(header, 1, sizeof header, f.get()) != sizeof header) return false;
  // The positive height in the header puts the bottom row first in the file, so rows go out from
  // the last one up.
  for (int y = FHeight - 1; y >= 0; --y)
    if (std::fwrite(Row(y), 1, std::size_t(FStride), f.get()) != std::size_t(FStride)) return false;
  // Releasing first lets the fclose result report a failed final flush; the earlier returns close
  // through the unique_ptr.
  return std::fclose(f.release()) == 0;
}

}  // namespace tovi
