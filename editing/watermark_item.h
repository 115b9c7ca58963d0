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
  int Left = 0, Top = 0, Width = 0, Height = 0;  // text box, source-frame pixels
  int Opacity = 125;                             // 0..255, 255 = opaque
  TColorRGB BackColor = 0x00FF00;
  bool BackColorOn = false;  // false: transparent background
  std::string ImageFile;
  int ImageLeft = 0, ImageTop = 0;
  int ImageWidth = 0, ImageHeight = 0;  // as shown in the editor
  int ImageOpacity = 125;
  int Kind = wkText;
  int StartTime = 0;  // first whole second drawn
  int EndTime = 0;    // last whole second drawn, inclusive
};

}  // namespace tovi
