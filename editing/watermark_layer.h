// The pictures of the watermark editor's layers: a text drawn at its font's own size, or a
// picture file. Both are 32-bit premultiplied ARGB, transparent where nothing was drawn.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <string>

#include "jobs/watermark_item.h"

namespace tovi {

// A 0xRRGGBB colour as Qt's.
QColor WatermarkQColor(TColorRGB AColor);
// The Qt font of a watermark font; an unknown or empty family falls back to the default one.
QFont WatermarkQFont(const TWmFont& AFont);

// The width and height of AText drawn in AFont at 96 dots per inch, as the conversion draws it.
QSize MeasureWatermarkText(const TWmFont& AFont, const std::string& AText);

// AText in AFont's colour at (0, 0) (the top of the text cell) on a picture of ASize (the text's
// own size when empty), filled with ABackColor when ABackColorOn, else transparent.
QImage RenderWatermarkText(const TWmFont& AFont, const std::string& AText, bool ABackColorOn,
                           TColorRGB ABackColor, QSize ASize = {});

// APicture stretched to ASize as the editor's view draws a resized layer (smooth filtering),
// premultiplied ARGB; APicture itself when it has that size already or ASize is empty.
QImage StretchWatermarkPicture(const QImage& APicture, QSize ASize);

// The place of an item's picture of natural size ANatural: its stored box, or the natural size at
// the stored corner where the box has no area (an item made by hand).
QSize WatermarkBoxSize(int AWidth, int AHeight, QSize ANatural);

// A picture file of any format Qt reads, at its own size. A null picture and AError set (with
// the file name) when it cannot be read.
QImage LoadWatermarkPicture(const std::string& AFileName, std::string& AError);

}  // namespace tovi
