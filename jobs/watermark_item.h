// One timed text or image watermark of a job, as the watermark editor makes it and the
// conversion hook draws it.
#pragma once

#include <cstdint>
#include <string>

namespace tovi {

// Colours are 0xRRGGBB.
using TColorRGB = std::uint32_t;

struct TWmFont {
  std::string Name = "DejaVu Sans";
  int Size = 12;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColorRGB Color = 0x000000;
};

struct TWmRec {
  enum { wkText = 0, wkImage = 1 };

  std::string Text = "Add Text";
  TWmFont Font;
  // The text's box in source-frame pixels; the text is stretched to it (its own size where the
  // box has no area).
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Opacity = 125;  // 0..255, 255 = opaque
  TColorRGB BackColor = 0x00FF00;
  bool BackColorOn = false;  // false: transparent background
  std::string ImageFile;
  int ImageLeft = 0, ImageTop = 0;
  int ImageWidth = 0, ImageHeight = 0;  // the picture stretched to this, as the editor shows it
  int ImageOpacity = 125;
  int Kind = wkText;
  int StartTime = 0;  // first whole second of the source drawn (not moved by a trim)
  int EndTime = 0;    // last whole second of the source drawn, inclusive
};

}  // namespace tovi
