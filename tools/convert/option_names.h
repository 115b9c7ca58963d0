// Option names that no table knows (the engine's vocabulary, the codec, format and scaler
// tables of the loaded libraries), with the known name closest to each.
#pragma once

#include <string>
#include <vector>

#include "tools/convert/command_line.h"

namespace tovi::convert {

struct TUnknownOption {
  std::string Line;     // as given
  std::string Name;     // lower case, as the engine reads it
  std::string Closest;  // the known name with the fewest edits ("" when none is known)
};

// The libraries must be loaded.
bool IsKnownOptionName(const std::string& AName);
std::vector<TUnknownOption> UnknownOptions(const std::vector<std::string>& ALines);

// The first -i or -x line whose value its option cannot take, as "-x NAME=VALUE: why"; "" when
// every value is taken. The encoder that must take "ar" is the default one of the output's
// container unless -x acodec names one; with a profile, which chooses it, the job checks it.
// The libraries must be loaded.
std::string RefusedOptionValue(const TCommandLine& ALine);

// Edits (insert, delete, replace one character) that turn A into B.
std::size_t EditDistance(const std::string& A, const std::string& B);

}  // namespace tovi::convert
