// The exceptions of the engine's checks and of option value conversion.
#pragma once

#include <stdexcept>
#include <string>

namespace tovi {

// Raised by every check of the engine; its message is what callers show or log.
class FFmpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A malformed number in an option value.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovi
