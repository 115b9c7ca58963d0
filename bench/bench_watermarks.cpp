/*
 * Writes a solid, partly transparent 320x240 picture to the given file and returns a text item and
 * an image item that uses that file, both shown for the whole input.
 */
#include "bench/bench_watermarks.h"

#include <QImage>

namespace tovi {

std::vector<TWmRec> BenchWatermarks(const std::string& ALogoFile) {
  QImage picture(320, 240, QImage::Format_ARGB32);
  picture.fill(qRgba(20, 90, 200, 200));
  picture.save(QString::fromStdString(ALogoFile));
  constexpr int kWholeFile = 1000000;  // seconds
  TWmRec text;
  text.Text = "Tovi Video Converter";
  text.Font.Size = 28;
  text.Font.Color = 0xFFFFFF;
  text.Left = 60;
  text.Top = 60;
  text.Width = 500;
  text.Height = 60;
  text.Opacity = 200;
  // A million seconds outlasts any benchmark input, so neither item ever drops out.
  text.EndTime = kWholeFile;
  TWmRec image;
  image.Kind = TWmRec::wkImage;
  image.ImageFile = ALogoFile;
  // On a 1920x1080 frame the picture covers 1500 to 1820 across and 800 to 1040 down, so it stays
  // inside the frame.
  image.ImageLeft = 1500;
  image.ImageTop = 800;
  image.ImageOpacity = 180;
  image.EndTime = kWholeFile;
  return {text, image};
}

}  // namespace tovi
