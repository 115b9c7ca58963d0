/*
 * Builds the watermark editor's layer pictures with Qt. Text is measured and drawn on 96 dpi
 * premultiplied ARGB surfaces that Surface makes, and picture files are loaded and stretched into
 * the same format. MeasureWatermarkText and RenderWatermarkText both go through WatermarkQFont and
 * a Surface-made device, so a text picture drawn at its default size matches the measured size.
 * WatermarkBoxSize chooses between an item's stored box and its natural size.
 */
#include "editing/watermark_layer.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace tovi {

namespace {

// 96 dots per inch: a point size gives the same pixels here and in the conversion.
constexpr int kDotsPerMeter = 3780;

// Dots per meter are set only on a non-null image, so a size Qt cannot allocate comes back as a
// null image for the caller to check.
QImage Surface(QSize ASize) {
  QImage image(ASize, QImage::Format_ARGB32_Premultiplied);
  if (!image.isNull()) {
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
  }
  return image;
}

}  // namespace

QColor WatermarkQColor(TColorRGB AColor) {
  // Splits 0xRRGGBB into its bytes: 0x336699 gives red 0x33, green 0x66 and blue 0x99. Bits above
  // the low 24 are dropped and alpha stays opaque.
  return QColor(int((AColor >> 16) & 0xFF), int((AColor >> 8) & 0xFF), int(AColor & 0xFF));
}

QFont WatermarkQFont(const TWmFont& AFont) {
  // A default-constructed TWmFont supplies the fallback family and size.
  const TWmFont defaults;
  QString family = QString::fromStdString(AFont.Name);
  // The family is kept only when the font database lists it, compared without regard to case.
  if (family.trimmed().isEmpty() ||
      !QFontDatabase::families().contains(family, Qt::CaseInsensitive))
    family = QString::fromStdString(defaults.Name);
  QFont font(family);
  // A size of zero or less takes the default size.
  font.setPointSize(AFont.Size > 0 ? AFont.Size : defaults.Size);
  font.setBold(AFont.Bold);
  font.setItalic(AFont.Italic);
  font.setUnderline(AFont.Underline);
  font.setStrikeOut(AFont.StrikeOut);
  return font;
}

QSize MeasureWatermarkText(const TWmFont& AFont, const std::string& AText) {
  // Metrics are taken against a 1x1 surface with the same dots per meter, so they agree with what
  // RenderWatermarkText draws.
  const QImage device = Surface({1, 1});
  const QFontMetricsF metrics(WatermarkQFont(AFont), &device);
  // Fractions are rounded up, so an advance of 40.2 becomes 41 and the drawn text is not clipped.
  return QSize(int(std::ceil(metrics.horizontalAdvance(QString::fromStdString(AText)))),
               int(std::ceil(metrics.height())));
}

QImage RenderWatermarkText(const TWmFont& AFont, const std::string& AText, bool ABackColorOn,
                           TColorRGB ABackColor, QSize ASize) {
  // An empty size means the text's own measured size.
  if (ASize.isEmpty()) ASize = MeasureWatermarkText(AFont, AText);
  QImage image = Surface(ASize);
  if (image.isNull()) return image;
  // The fill comes first, so every pixel outside the glyphs is either the back colour or fully
  // transparent.
  image.fill(ABackColorOn ? WatermarkQColor(ABackColor) : QColor(Qt::transparent));
  QPainter painter(&image);
  const QFont font = WatermarkQFont(AFont);
  painter.setFont(font);
  painter.setPen(WatermarkQColor(AFont.Color));
  // The baseline is placed at the ascent, which puts the top of the text cell at y = 0.
  painter.drawText(QPointF(0, QFontMetricsF(font, &image).ascent()), QString::fromStdString(AText));
  return image;
}

QImage StretchWatermarkPicture(const QImage& APicture, QSize ASize) {
  // An empty target or a null picture is returned as given, without format conversion.
  if (ASize.isEmpty() || APicture.isNull()) return APicture;
  // At the same size only the format changes, with no resampling.
  if (APicture.size() == ASize)
    return APicture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out = Surface(ASize);
  if (out.isNull()) return out;
  // A transparent start keeps the picture's own alpha when it is drawn over with the default
  // SourceOver mode.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(ASize)), APicture);
  return out;
}

QSize WatermarkBoxSize(int AWidth, int AHeight, QSize ANatural) {
  // Both sides must be positive; a stored box of 0 x 50 falls back to ANatural.
  return AWidth > 0 && AHeight > 0 ? QSize(AWidth, AHeight) : ANatural;
}

QImage LoadWatermarkPicture(const std::string& AFileName, std::string& AError) {
  QImageReader reader(QString::fromStdString(AFileName));
  QImage image = reader.read();
  // On failure the null image is returned and AError holds the file name and Qt's reason.
  if (image.isNull()) {
    AError = "Cannot read the picture \"" + AFileName + "\": " + reader.errorString().toStdString();
    return image;
  }
  // On success any earlier message is cleared, so AError is empty exactly when a picture was read.
  AError.clear();
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace tovi
