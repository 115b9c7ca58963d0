#include "editing/conversion_hook.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "editing/watermark_layer.h"
#include "media/logger.h"

namespace tovi {

bool ItemDueAt(int AStart, int AEnd, std::int64_t APTS) {
  const std::int64_t t = APTS / 1000000;
  return AStart <= t && t <= AEnd;
}

namespace {

bool ItemDraws(const TWmRec& AItem) {
  return (AItem.Kind == TWmRec::wkText && !AItem.Text.empty()) ||
         (AItem.Kind == TWmRec::wkImage && !AItem.ImageFile.empty());
}

// Source-over of a premultiplied glyph pixel onto a BGR pixel, in exact integers.
inline void Composite(std::uint8_t* ADst, QRgb AGlyph) {
  const unsigned keep = 255u - unsigned(qAlpha(AGlyph));
  const unsigned glyph[3] = {unsigned(qBlue(AGlyph)), unsigned(qGreen(AGlyph)),
                             unsigned(qRed(AGlyph))};
  for (int k = 0; k < 3; ++k) ADst[k] = std::uint8_t(glyph[k] + (ADst[k] * keep + 127) / 255);
}

}  // namespace

bool ConversionHookWanted(const TPictureAdjustments& AAdjustments,
                          const std::vector<TWmRec>& AWaterMarks) {
  return !AAdjustments.Neutral() || std::any_of(AWaterMarks.begin(), AWaterMarks.end(), ItemDraws);
}

struct TConversionHook::TItemCache {
  bool Ready = false;   // made (or found failing) once
  bool Failed = false;  // nothing to draw for this item
  // Text: the glyphs on a transparent picture of the box's size; with an opaque background the
  // finished box picture instead.
  QImage Glyphs;
  std::unique_ptr<TBitmap> Picture;
  std::vector<std::uint8_t> Alpha;  // image with transparency: one byte per pixel
};

TConversionHook::TConversionHook(const TPictureAdjustments& AAdjustments,
                                 std::vector<TWmRec> AWaterMarks, TProblemEvent AOnProblem)
    : FAdjustments(AAdjustments),
      FWaterMarks(std::move(AWaterMarks)),
      FOnProblem(std::move(AOnProblem)) {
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
  for (std::size_t i = 0; i < FWaterMarks.size(); ++i) {
    const TWmRec& item = FWaterMarks[i];
    if (!ItemDraws(item) || !ItemDueAt(item.StartTime, item.EndTime, APTS)) continue;
    if (item.Kind == TWmRec::wkText)
      DrawText(AFrame, item, *FItems[i]);
    else
      DrawImage(AFrame, item, *FItems[i]);
  }
}

void TConversionHook::DrawText(TBitmap& AFrame, const TWmRec& AItem, TItemCache& ACache) {
  if (!ACache.Ready) {
    ACache.Ready = true;
    if (AItem.Width <= 0 || AItem.Height <= 0) {
      ACache.Failed = true;
      return;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      ACache.Failed = true;
      Problem("Cannot draw the text watermark \"" + AItem.Text +
              "\": no fonts without the application.");
      return;
    }
    QImage glyphs(AItem.Width, AItem.Height, QImage::Format_ARGB32_Premultiplied);
    if (glyphs.isNull()) {
      ACache.Failed = true;
      Problem("Cannot draw the text watermark \"" + AItem.Text + "\": the box is too large.");
      return;
    }
    // 96 dots per inch: the point size means the same on every machine.
    glyphs.setDotsPerMeterX(3780);
    glyphs.setDotsPerMeterY(3780);
    glyphs.fill(Qt::transparent);
    {
      QPainter painter(&glyphs);
      const QFont font = WatermarkQFont(AItem.Font);
      painter.setFont(font);
      painter.setPen(WatermarkQColor(AItem.Font.Color));
      // Drawn at (0, 0): the top of the text cell, so the baseline lies one ascent below.
      painter.drawText(QPointF(0, QFontMetricsF(font, &glyphs).ascent()),
                       QString::fromStdString(AItem.Text));
    }
    if (AItem.BackColorOn) {
      ACache.Picture = std::make_unique<TBitmap>(AItem.Width, AItem.Height);
      const QColor back = WatermarkQColor(AItem.BackColor);
      ACache.Picture->Fill(std::uint8_t(back.blue()), std::uint8_t(back.green()),
                           std::uint8_t(back.red()));
      for (int y = 0; y < AItem.Height; ++y) {
        const auto* g = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
        std::uint8_t* p = ACache.Picture->Row(y);
        for (int x = 0; x < AItem.Width; ++x) Composite(p + 3 * x, g[x]);
      }
    } else {
      ACache.Glyphs = std::move(glyphs);
    }
  }
  if (ACache.Failed) return;
  if (ACache.Picture) {
    BlendOverlay(AFrame, *ACache.Picture, AItem.Left, AItem.Top, AItem.Opacity);
    return;
  }
  // Clear background: the box holds the frame's own pixels, so only glyph pixels can change;
  // each is the glyph drawn over the frame, then blended with the frame at the item's opacity.
  const unsigned a = unsigned(std::clamp(AItem.Opacity, 0, 255));
  const int x0 = std::max(AItem.Left, 0), y0 = std::max(AItem.Top, 0);
  const int x1 =
      int(std::min<std::int64_t>(std::int64_t(AItem.Left) + AItem.Width, AFrame.Width()));
  const int y1 =
      int(std::min<std::int64_t>(std::int64_t(AItem.Top) + AItem.Height, AFrame.Height()));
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
    QImage image = reader.read();
    if (image.isNull()) {
      ACache.Failed = true;
      Problem("Cannot read the watermark image \"" + AItem.ImageFile +
              "\": " + reader.errorString().toStdString());
      return;
    }
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    auto picture = std::make_unique<TBitmap>(image.width(), image.height());
    if (alpha) ACache.Alpha.resize(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
      const std::uint8_t* s = image.constScanLine(y);
      std::uint8_t* d = picture->Row(y);
      for (int x = 0; x < image.width(); ++x, d += 3) {
        if (alpha) {
          const QRgb px = reinterpret_cast<const QRgb*>(s)[x];
          d[0] = std::uint8_t(qBlue(px));
          d[1] = std::uint8_t(qGreen(px));
          d[2] = std::uint8_t(qRed(px));
          ACache.Alpha[std::size_t(y) * std::size_t(image.width()) + x] = std::uint8_t(qAlpha(px));
        } else {
          d[0] = s[3 * x + 2];
          d[1] = s[3 * x + 1];
          d[2] = s[3 * x];
        }
      }
    }
    ACache.Picture = std::move(picture);
  }
  if (ACache.Failed) return;
  if (ACache.Alpha.empty())
    BlendOverlay(AFrame, *ACache.Picture, AItem.ImageLeft, AItem.ImageTop, AItem.ImageOpacity);
  else
    BlendOverlayAlpha(AFrame, *ACache.Picture, ACache.Alpha.data(), AItem.ImageLeft, AItem.ImageTop,
                      AItem.ImageOpacity);
}

}  // namespace tovi
