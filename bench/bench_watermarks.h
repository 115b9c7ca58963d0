// The watermark items the hook benchmarks draw: a transparent text and a 320x240 picture.
#pragma once

#include <string>
#include <vector>

#include "jobs/watermark_item.h"

namespace tovi {

// Writes the picture to ALogoFile and returns both items, shown for the whole file.
std::vector<TWmRec> BenchWatermarks(const std::string& ALogoFile);

}  // namespace tovi
