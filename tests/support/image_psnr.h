// Picture comparison for tests that hold both pictures as QImage.
#pragma once

#include <QImage>
#include <cmath>
#include <cstdint>

namespace tovi::test {

// PSNR in dB of the colour channels of two pictures of one size, leaving out a border of
// ABorder pixels (where a preview draws its crop guide); 99 when they are equal, -1 when the
// sizes differ.
inline double ImagePsnr(const QImage& AA, const QImage& AB, int ABorder = 0) {
  if (AA.size() != AB.size() || AA.isNull()) return -1;
  double sum = 0;
  std::int64_t n = 0;
  for (int y = ABorder; y < AA.height() - ABorder; ++y)
    for (int x = ABorder; x < AA.width() - ABorder; ++x) {
      const QRgb a = AA.pixel(x, y), b = AB.pixel(x, y);
      for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
        sum += double(d) * d;
        ++n;
      }
    }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace tovi::test
