// The built-in option presets: lines of key=value for the x264 encoder.
#pragma once

#include <string>
#include <vector>

namespace tovi {

struct TOptionsPreset {
  std::string Name;
  std::string Options;  // key=value lines separated by line feeds
};

// The 40 presets in table order.
const std::vector<TOptionsPreset>& BuiltinPresets();
// Names compared without regard to case; nullptr when there is none.
const TOptionsPreset* FindBuiltinPreset(const std::string& AName);

}  // namespace tovi
