#include "editing/conversion_hook.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdint>

#include "editing/watermark_layer.h"
#include "media/logger.h"

namespace tovi {

bool ItemDueAt(int AStart, int AEnd, std::int64_t APTS) {
  const std::int64_t t = APTS / 1000000;
  return AStart <= t && t <= AEnd;
}

namespace {

// Source-over of a premultiplied glyph pixel onto a BGR pixel, in exact integers.
inline void Composite(std::uint8_t* ADst, QRgb AGlyph) {
  const unsigned keep = 255u - unsigned(qAlpha(AGlyph));
  const unsigned glyph[3] = {unsigned(qBlue(AGlyph)), unsigned(qGreen(AGlyph)),
                             unsigned(qRed(AGlyph))};
  for (int k = 0; k < 3; ++k) ADst[k] = std::uint8_t(glyph[k] + (ADst[k] * keep + 127) / 255);
}

}  // namespace

struct TConversionHook::TItemCache {
  bool Ready = false;   // made (or found failing) once
  bool Failed = false;  // nothing to draw for this item
  // Transparent text: the glyphs, stretched to the box, on a transparent picture. Otherwise the
  // finished picture of the box, with one alpha byte per pixel when it is not opaque throughout.
  QImage Glyphs;
  std::unique_ptr<TBitmap> Picture;
  std::vector<std::uint8_t> Alpha;
};

namespace {

// APicture (any format) as a 24-bit picture, with its alpha in AAlpha unless it is opaque.
std::unique_ptr<TBitmap> ToBitmap(const QImage& APicture, std::vector<std::uint8_t>& AAlpha) {
  const QImage image = APicture.convertToFormat(QImage::Format_ARGB32);
  auto picture = std::make_unique<TBitmap>(image.width(), image.height());
  std::vector<std::uint8_t> alpha(std::size_t(image.width()) * std::size_t(image.height()));
  bool opaque = true;
  for (int y = 0; y < image.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::uint8_t* d = picture->Row(y);
    for (int x = 0; x < image.width(); ++x, d += 3) {
      d[0] = std::uint8_t(qBlue(s[x]));
      d[1] = std::uint8_t(qGreen(s[x]));
      d[2] = std::uint8_t(qRed(s[x]));
      alpha[std::size_t(y) * std::size_t(image.width()) + x] = std::uint8_t(qAlpha(s[x]));
      opaque = opaque && qAlpha(s[x]) == 255;
    }
  }
  if (opaque)
    AAlpha.clear();
  else
    AAlpha = std::move(alpha);
  return picture;
}

}  // namespace

TConversionHook::TConversionHook(const TPictureAdjustments& AAdjustments,
                                 std::vector<TWmRec> AWaterMarks, TProblemEvent AOnProblem,
                                 std::int64_t ASourceStart)
    : FAdjustments(AAdjustments),
      FWaterMarks(std::move(AWaterMarks)),
      FOnProblem(std::move(AOnProblem)),
      FSourceStart(ASourceStart) {
  // Exposure works byte by byte after the colours, so both fold into one table.
  if (!FAdjustments.ColorsNeutral()) {
    FColors = std::make_unique<TColorTables>(
        MakeColorTables(FAdjustments.Brightness, FAdjustments.Contrast, FAdjustments.Saturation));
    if (FAdjustments.Exposure != 0)
      ComposeExposure(*FColors, MakeExposureTable(float(FAdjustments.Exposure)));
  } else if (FAdjustments.Exposure != 0) {
    FExposure = std::make_unique<TByteTable>(MakeExposureTable(float(FAdjustments.Exposure)));
  }
  for (std::size_t i = 0; i < FWaterMarks.size(); ++i)
    FItems.push_back(std::make_unique<TItemCache>());
}

TConversionHook::~TConversionHook() = default;

void TConversionHook::Problem(const std::string& AMessage) {
  if (FOnProblem)
    FOnProblem(AMessage);
  else
    FFLogger().Log(this, llWarning, AMessage);
}

void TConversionHook::Process(TBitmap& AFrame, std::int64_t APTS) {
  if (FColors)
    ApplyColorTables(AFrame, *FColors);
  else if (FExposure)
    ApplyByteTable(AFrame, *FExposure);
  // The editor shows source time: the frame's place in the source decides.
  std::int64_t sourcePTS = 0;
  if (__builtin_add_overflow(APTS, FSourceStart, &sourcePTS))
    sourcePTS = APTS < 0 ? INT64_MIN : INT64_MAX;
  for (std::size_t i = 0; i < FWaterMarks.size(); ++i) {
    const TWmRec& item = FWaterMarks[i];
    if (!ItemDraws(item) || !ItemDueAt(item.StartTime, item.EndTime, sourcePTS)) continue;
    if (item.Kind == TWmRec::wkText)
      DrawText(AFrame, item, *FItems[i]);
    else
      DrawImage(AFrame, item, *FItems[i]);
  }
}

void TConversionHook::DrawText(TBitmap& AFrame, const TWmRec& AItem, TItemCache& ACache) {
  if (!ACache.Ready) {
    ACache.Ready = true;
    ACache.Failed = true;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      Problem("Cannot draw the text watermark \"" + AItem.Text +
              "\": no fonts without the application.");
      return;
    }
    // The text at its own size, stretched to the box, as the editor's layer shows it.
    const QSize natural = MeasureWatermarkText(AItem.Font, AItem.Text);
    const QSize box = WatermarkBoxSize(AItem.Width, AItem.Height, natural);
    if (box.isEmpty()) return;
    const QImage picture = StretchWatermarkPicture(
        RenderWatermarkText(AItem.Font, AItem.Text, AItem.BackColorOn, AItem.BackColor, natural),
        box);
    if (picture.isNull()) {
      Problem("Cannot draw the text watermark \"" + AItem.Text + "\": the box is too large.");
      return;
    }
    ACache.Failed = false;
    if (AItem.BackColorOn)
      ACache.Picture = ToBitmap(picture, ACache.Alpha);
    else
      ACache.Glyphs = picture;
  }
  if (ACache.Failed) return;
  if (ACache.Picture) {
    if (ACache.Alpha.empty())
      BlendOverlay(AFrame, *ACache.Picture, AItem.Left, AItem.Top, AItem.Opacity);
    else
      BlendOverlayAlpha(AFrame, *ACache.Picture, ACache.Alpha.data(), AItem.Left, AItem.Top,
                        AItem.Opacity);
    return;
  }
  // Clear background: the box holds the frame's own pixels, so only glyph pixels can change;
  // each is the glyph drawn over the frame, then blended with the frame at the item's opacity.
  const unsigned a = OpacityWeight(AItem.Opacity);
  const int x0 = std::max(AItem.Left, 0), y0 = std::max(AItem.Top, 0);
  const int x1 =
      int(std::min<std::int64_t>(std::int64_t(AItem.Left) + ACache.Glyphs.width(), AFrame.Width()));
  const int y1 = int(
      std::min<std::int64_t>(std::int64_t(AItem.Top) + ACache.Glyphs.height(), AFrame.Height()));
  for (int y = y0; y < y1; ++y) {
    const auto* g = reinterpret_cast<const QRgb*>(ACache.Glyphs.constScanLine(y - AItem.Top));
    std::uint8_t* d = AFrame.Pixel(0, y);
    for (int x = x0; x < x1; ++x) {
      const QRgb glyph = g[x - AItem.Left];
      if (qAlpha(glyph) == 0) continue;
      std::uint8_t* pixel = d + 3 * x;
      std::uint8_t drawn[3] = {pixel[0], pixel[1], pixel[2]};
      Composite(drawn, glyph);
      for (int k = 0; k < 3; ++k)
        pixel[k] = std::uint8_t((pixel[k] * (256 - a) + drawn[k] * a) >> 8);
    }
  }
}

void TConversionHook::DrawImage(TBitmap& AFrame, const TWmRec& AItem, TItemCache& ACache) {
  if (!ACache.Ready) {
    ACache.Ready = true;
    QImageReader reader(QString::fromStdString(AItem.ImageFile));
    const QImage image = reader.read();
    if (image.isNull()) {
      ACache.Failed = true;
      Problem("Cannot read the watermark image \"" + AItem.ImageFile +
              "\": " + reader.errorString().toStdString());
      return;
    }
    const QImage picture = StretchWatermarkPicture(
        image, WatermarkBoxSize(AItem.ImageWidth, AItem.ImageHeight, image.size()));
    if (picture.isNull()) {
      ACache.Failed = true;
      Problem("Cannot draw the watermark image \"" + AItem.ImageFile + "\": the box is too large.");
      return;
    }
    ACache.Picture = ToBitmap(picture, ACache.Alpha);
  }
  if (ACache.Failed) return;
  if (ACache.Alpha.empty())
    BlendOverlay(AFrame, *ACache.Picture, AItem.ImageLeft, AItem.ImageTop, AItem.ImageOpacity);
  else
    BlendOverlayAlpha(AFrame, *ACache.Picture, ACache.Alpha.data(), AItem.ImageLeft, AItem.ImageTop,
                      AItem.ImageOpacity);
}

}  // namespace tovi
