// A corpus of bad input files, made at test time from the good media fixtures: truncated,
// zeroed, bit-flipped and spliced copies, empty files, a folder, files under another
// container's extension, 1x1 and 16000x16000 pictures, and streams that change size mid-way.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovi::test {

// What the conversion of a bad input does with its streams.
enum TConvertMode { cmTranscode, cmStreamCopy };

struct TBadInput {
  std::string Name;  // a test name: letters, digits and underscores
  TConvertMode Mode = cmTranscode;
  // Makes the input in ADir and returns its path.
  std::function<std::string(const std::string& ADir)> Make;
};

std::vector<TBadInput> BadInputs();

}  // namespace tovi::test
