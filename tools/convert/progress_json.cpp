/*
 * Writes the JSON objects of --progress json: one per progress report and one per result, all with
 * the same keys in the same order. Unknown values, which are negative in the reports, become null.
 * Text goes through JsonString, which copies well-formed UTF-8 and escapes quotes, backslashes and
 * control characters. Any other byte becomes U+FFFD.
 */
#include "tools/convert/progress_json.h"

#include <charconv>
#include <cstdint>

namespace tovi::convert {

namespace {

// The length of the well-formed UTF-8 character at AText[AIndex], or 0 when the bytes there
// are not one (stray continuation byte, cut sequence, overlong form, surrogate, past U+10FFFF).
std::size_t Utf8Length(const std::string& AText, std::size_t AIndex) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(AText[i]); };
  const unsigned char lead = byte(AIndex);
  std::size_t length;
  // Lead bytes E0, ED, F0 and F4 narrow the second byte's range. E0 80 is an overlong form, ED A0
  // is a surrogate and F4 90 is past U+10FFFF, so each returns 0. C0 and C1 are never leads, since
  // they only start overlong forms.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before any byte past it is read.
  if (AIndex + length > AText.size()) return 0;
  if (byte(AIndex + 1) < low || byte(AIndex + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(AIndex + i) < 0x80 || byte(AIndex + i) > 0xBF) return 0;
  return length;
}

std::string Number(double AValue, int ADecimals) {
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, AValue, std::chars_format::fixed, ADecimals);
  // When the number does not fit the buffer, the field is null, so the line stays valid JSON;
  // Number(12.345, 1) gives "12.3".
  return ec == std::errc() ? std::string(buf, end) : std::string("null");
}

// A count or null when negative (unknown).
std::string Count(std::int64_t AValue) {
  return AValue < 0 ? std::string("null") : std::to_string(AValue);
}

// Microseconds as seconds with three decimals, or null when negative (unknown).
std::string Seconds(std::int64_t AMicroseconds) {
  // Seconds(1500000) gives "1.500".
  return AMicroseconds < 0 ? std::string("null") : Number(double(AMicroseconds) / 1e6, 3);
}

struct TFields {
  std::string Percent = "null", FPS = "null", Eta = "null", Time = "null", Duration = "null",
              Size = "null", Error = "null";
};

std::string Line(const std::string& AInput, const std::string& AOutput, const char* AState,
                 const TFields& AFields) {
  return "{\"file\":" + JsonString(AInput) + ",\"state\":\"" + AState +
         "\",\"percent\":" + AFields.Percent + ",\"fps\":" + AFields.FPS +
         ",\"eta_seconds\":" + AFields.Eta + ",\"time_seconds\":" + AFields.Time +
         ",\"duration_seconds\":" + AFields.Duration + ",\"size_bytes\":" + AFields.Size +
         ",\"output\":" + (AOutput.empty() ? std::string("null") : JsonString(AOutput)) +
         ",\"error\":" + AFields.Error + "}";
}

}  // namespace

std::string JsonString(const std::string& AText) {
  static const char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < AText.size();) {
    const auto c = static_cast<unsigned char>(AText[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(AText, i);
      // An invalid byte becomes one U+FFFD and the scan resumes at the next byte, so C3 41 gives
      // U+FFFD then "A".
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(AText, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += Hex[c >> 4];
          out += Hex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

std::string ProgressJson(const std::string& AInput, const std::string& AOutput,
                         const TTaskProgress& AProgress) {
  TFields f;
  if (const double percent = AProgress.Percent(); percent >= 0) f.Percent = Number(percent, 1);
  f.FPS = Count(AProgress.FPS());
  // With rounding up, a left of 1 microsecond gives 1, 0 gives 0, and 2,000,000 gives 2.
  const std::int64_t left = AProgress.TimeLeft();
  // Whole seconds, rounded up: a wrapper showing 0 expects the end.
  if (left >= 0) f.Eta = std::to_string((left + 999999) / 1000000);
  f.Time = Seconds(AProgress.Time());
  f.Duration = Seconds(AProgress.Duration());
  f.Size = Count(AProgress.Size());
  return Line(AInput, AOutput, "running", f);
}

std::string ResultJson(const std::string& AInput, const std::string& AOutput,
                       const TTerminateInfo& AInfo, const std::string& AWarning) {
  TFields f;
  // A failure wins over finished. Only a finished file gets 100.0 and an ETA of 0; a stopped one
  // keeps every number null.
  if (AInfo.Exception) {
    f.Error = JsonString(AInfo.ExceptionMsg);
    return Line(AInput, AOutput, "failed", f);
  }
  if (!AInfo.Finished) return Line(AInput, AOutput, "stopped", f);
  f.Percent = "100.0";
  f.Eta = "0";
  if (!AWarning.empty()) {
    f.Error = JsonString(AWarning);
    return Line(AInput, AOutput, "warning", f);
  }
  return Line(AInput, AOutput, "finished", f);
}

}  // namespace tovi::convert
