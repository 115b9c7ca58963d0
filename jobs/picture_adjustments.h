// The colour and exposure settings of a job, as the editor stores them and the hook applies them.
#pragma once

namespace tovi {

// Brightness 0..512, contrast -100..100, saturation 0..512, exposure as stored (an integer).
// The neutral values 255, 0, 255, 0 leave every pixel as it is.
struct TPictureAdjustments {
  int Brightness = 255;
  int Contrast = 0;
  int Saturation = 255;
  int Exposure = 0;

  bool ColorsNeutral() const { return Brightness == 255 && Contrast == 0 && Saturation == 255; }
  bool Neutral() const { return ColorsNeutral() && Exposure == 0; }
};

}  // namespace tovi
