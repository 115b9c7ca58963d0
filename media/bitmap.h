// A 24-bit BGR bitmap: rows top-down, each row padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tovi {

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int AWidth, int AHeight) { SetSize(AWidth, AHeight); }
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Bytes per row: 3 per pixel, rounded up to a multiple of 4.
  int Stride() const { return FStride; }
  static int StrideFor(int AWidth) { return (AWidth * 3 + 3) & ~3; }
  // Bytes the bitmap owns after its last row: picture converters read and write whole blocks
  // of pixels and may pass the end of a row by a few dozen bytes.
  static constexpr std::size_t TailBytes = 64;

  // Resizes (negative sizes count as 0); the pixels are undefined afterwards unless filled.
  void SetSize(int AWidth, int AHeight);
  void Fill(std::uint8_t AB, std::uint8_t AG, std::uint8_t AR);

  std::uint8_t* Bits() { return FPixels.data(); }
  const std::uint8_t* Bits() const { return FPixels.data(); }
  std::uint8_t* Row(int AY) { return FPixels.data() + std::size_t(AY) * std::size_t(FStride); }
  const std::uint8_t* Row(int AY) const {
    return FPixels.data() + std::size_t(AY) * std::size_t(FStride);
  }
  std::uint8_t* Pixel(int AX, int AY) { return Row(AY) + AX * 3; }
  const std::uint8_t* Pixel(int AX, int AY) const { return Row(AY) + AX * 3; }

  // Whoever draws on the bitmap while another thread may read it holds this lock.
  std::mutex& Canvas() const { return FCanvas; }

  // Writes a 24-bit BMP file; False when the file cannot be written or the bitmap is empty.
  bool SaveToBMP(const std::string& AFileName) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  std::vector<std::uint8_t> FPixels;
  mutable std::mutex FCanvas;
};

}  // namespace tovi
