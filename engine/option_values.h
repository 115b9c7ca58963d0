// Parsing of option values and of option-line texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/option_state.h"

namespace tovi {

// Removes control characters and spaces from both ends.
std::string Trim(const std::string& AText);
std::string LowerCase(std::string AText);
bool SameText(const std::string& A, const std::string& B);
bool StartsWith(const std::string& AText, const std::string& APrefix);

// CR LF and lone CR become LF.
std::string NormaliseLineBreaks(const std::string& AText);

// Strict decimal conversions; a malformed text raises EConvertError.
int StrToInt(const std::string& AText);
std::int64_t StrToInt64(const std::string& AText);
double StrToFloat(const std::string& AText);  // "." as decimal point
// The same, with ADefault for a malformed text.
int StrToIntDef(const std::string& AText, int ADefault);
double StrToFloatDef(const std::string& AText, double ADefault);

// Boolean options are True unless the value is exactly "0".
inline bool BoolValue(const std::string& AValue) {
  return AValue != "0";
}

// "W:H" (integers, non-numbers count 0; H <= 0 gives 0) or a number (0 when malformed).
float ParseAspect(const std::string& AValue);

// 64 comma-separated coefficients; raises FFmpegException when values are missing.
TQuantMatrix ParseMatrix(const std::string& AValue);

// "F.S" or "F.S:SF.SS", numbers as strtol reads them, any one character between them.
TStreamMap ParseStreamMap(const std::string& AValue);
// "O:I".
TMetaDataMap ParseMetaDataMap(const std::string& AValue);

// A codec tag of exactly four characters, first character in the lowest byte; False when the
// text has another length.
bool ParseCodecTag(const std::string& AValue, std::uint32_t& ATag);

// One name=value line of an option text. The name is lower-cased; neither part is trimmed.
struct TOptionLine {
  std::string Name;
  std::string Value;
};
// The text is trimmed, its line breaks normalised and every "<CRLF>" made a line break; a line
// without "=" is all name.
std::vector<TOptionLine> ParseOptionLines(const std::string& AText);

}  // namespace tovi
