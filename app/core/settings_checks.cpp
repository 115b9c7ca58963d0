/*
 * Checks what the user types into the settings window's editable lists. It gives a verdict for
 * each key while typing, and a verdict on leaving a box that may pass, fail with a message, or
 * offer a corrected text. The number tests use local parsers: IntegerValue for 32-bit integers in
 * decimal or hexadecimal, and IsFloat for plain decimals. SplitListValue cuts the comma lists read
 * from a profile.
 */
#include "app/core/settings_checks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tovi {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Counts only the space character, so tabs are not skipped.
size_t SkipSpaces(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// Optionally signed decimal, or hexadecimal after "$" or "0x", leading spaces skipped.
bool IntegerValue(const std::string& AText, long long& AValue) {
  size_t i = SkipSpaces(AText);
  bool neg = false;
  if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) neg = AText[i++] == '-';
  int base = 10;
  if (i < AText.size() && AText[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < AText.size() && AText[i] == '0' && (AText[i + 1] == 'x' || AText[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", is not a number. Trailing
  // spaces fail too, because every remaining character must be a digit.
  if (i >= AText.size()) return false;
  long long v = 0;
  for (; i < AText.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    int d;
    if (std::isdigit(c)) d = c - '0';
    else if (base == 16 && std::isxdigit(c)) d = std::tolower(c) - 'a' + 10;
    else return false;
    // Example: "$1F" gives 1*16+15 = 31. The check after each digit stops at INT_MAX before the
    // next multiply could overflow a long long, and a negative text is held to the same magnitude.
    v = v * base + d;
    if (v > INT_MAX) return false;  // the boxes hold 32-bit numbers
  }
  AValue = neg ? -v : v;
  return true;
}

bool IsInteger(const std::string& AText) {
  long long v;
  return IntegerValue(AText, v);
}

bool IsFloat(const std::string& AText) {
  const size_t i = SkipSpaces(AText);
  if (i >= AText.size()) return false;
  // Only the plain decimal form: strtod would also take "inf", "nan" and hexadecimal.
  for (size_t k = i; k < AText.size(); ++k)
    if (!std::strchr("0123456789+-.eE", AText[k])) return false;
  const char* begin = AText.c_str() + i;
  char* end = nullptr;
  errno = 0;
  std::strtod(begin, &end);
  // The whole rest must be consumed and the value must be in range. "1e999" sets ERANGE and fails,
  // and "+-" passes the character filter but strtod reads nothing.
  return end != begin && *end == '\0' && errno != ERANGE;
}

TExitCheck Fail(const char* AMessage) {
  TExitCheck r;
  r.Kind = TExitCheck::ckFail;
  r.Message = AMessage;
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::vector<std::string>> SplitListValue(const std::string& AValue,
                                                       bool AEmptyIsNone) {
  // Unlike SplitChoiceList, an empty text means no list when AEmptyIsNone is set; otherwise it
  // gives one empty item.
  if (AValue == "null" || (AEmptyIsNone && AValue.empty())) return std::nullopt;
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = AValue.find(',', start);
    items.push_back(AValue.substr(start, comma == std::string::npos ? std::string::npos
                                                                    : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

TKeyVerdict FrameSizeKey(const std::string& AText, char AKey) {
  // While the box is empty any key is taken, so the first character typed is never checked.
  if (AText.empty()) return TKeyVerdict::kvAccept;
  if (IsDigit(AKey) || AKey == BackspaceKey) return TKeyVerdict::kvAccept;
  // Only one "x" may be typed, and a second one beeps.
  if (AKey == 'x' && AText.find('x') == std::string::npos) return TKeyVerdict::kvAccept;
  return TKeyVerdict::kvBeep;
}

TKeyVerdict NumericKey(char AKey) {
  return IsDigit(AKey) || AKey == BackspaceKey ? TKeyVerdict::kvAccept
                                               : TKeyVerdict::kvNumericOnly;
}

TExitCheck CheckFrameSize(const std::string& AText) {
  // Any text containing "as source", in any case, passes without further checks.
  if (Lower(AText).find("as source") != std::string::npos) return {};
  // The split is at the last lower-case "x", so "640X480" has no split point and fails.
  const size_t x = AText.rfind('x');
  if (x == std::string::npos) return Fail("Frame Size is not a valid value!");
  long long w, h;
  // A negative size would pass the even test and fail only inside the encoder.
  if (!IntegerValue(AText.substr(0, x), w) || !IntegerValue(AText.substr(x + 1), h) || w < 0 ||
      h < 0)
    return Fail("Frame Size is not a valid value!");
  if (w % 2 == 0 && h % 2 == 0 && w != 0 && h != 0) return {};
  // Rounds down to even, and 0 becomes 2. So "641x481" becomes "640x480", and "1x0" becomes "2x2".
  auto even = [](long long v) { return v / 2 * 2 == 0 ? 2 : v / 2 * 2; };
  TExitCheck r;
  r.Kind = TExitCheck::ckCorrected;
  r.Text = std::to_string(even(w)) + "x" + std::to_string(even(h));
  r.Message = "Frame Size must be a multiple of 2.\nThe correct value:" + r.Text;
  r.Caption = "Input Error!";
  return r;
}

TExitCheck CheckVideoBitRate(const std::string& AText) {
  // Unlike the frame size, "as source" must match exactly here, and a decimal is refused.
  if (IsInteger(AText) || AText == "as source") return {};
  return Fail("Video BitRate is not a valid value!");
}

TExitCheck CheckAudioBitRate(const std::string& AText) {
  // Of the checks, only the audio bit rate also takes a decimal such as "96.5".
  if (IsInteger(AText) || IsFloat(AText) || AText == "as source") return {};
  return Fail("Audio BitRate is not a valid value!");
}

TExitCheck CheckSampleRate(const std::string& AText) {
  if (IsInteger(AText) || AText == "as source") return {};
  return Fail("Audio SampleRate is not a valid value!");
}

}  // namespace tovi
