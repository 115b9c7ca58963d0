/*
 * Turns option texts into typed values: blank and case helpers, strict number conversions built on
 * std::from_chars, and parsers for aspect ratios, quantiser matrices, stream and metadata maps,
 * codec tags and name=value option texts. The strict conversions throw EConvertError, while the
 * Def variants return the given default instead. ParseMatrix throws FFmpegException.
 * ParseOptionLines builds on Trim, NormaliseLineBreaks and LowerCase.
 */
#include "engine/option_values.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

std::string Trim(const std::string& AText) {
  std::size_t first = 0, last = AText.size();
  while (first < last && static_cast<unsigned char>(AText[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(AText[last - 1]) <= ' ') --last;
  return AText.substr(first, last - first);
}

std::string LowerCase(std::string AText) {
  for (char& c : AText) c = char(std::tolower(static_cast<unsigned char>(c)));
  return AText;
}

bool SameText(const std::string& A, const std::string& B) {
  return LowerCase(A) == LowerCase(B);
}

bool StartsWith(const std::string& AText, const std::string& APrefix) {
  // An empty prefix matches every text, and a text shorter than the prefix compares unequal.
  return AText.compare(0, APrefix.size(), APrefix) == 0;
}

std::string NormaliseLineBreaks(const std::string& AText) {
  std::string out;
  out.reserve(AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == '\r') {
      out += '\n';
      // A CR directly followed by LF yields one LF, so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    } else {
      out += AText[i];
    }
  }
  return out;
}

namespace {

template <typename T>
bool ParseInteger(const std::string& AText, T& AValue) {
  const char* first = AText.data();
  const char* last = first + AText.size();
  // from_chars refuses a leading '+', so one is skipped here; an empty text or a second '+' fails,
  // so "+12" gives 12 while "++12" fails.
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  const auto [end, ec] = std::from_chars(first, last, AValue, 10);
  // The whole text must be read and fit in T: "12 ", "12a" and "0x10" fail, as does a value out of
  // range.
  return ec == std::errc() && end == last;
}

bool ParseFloat(const std::string& AText, double& AValue) {
  const char* first = AText.data();
  const char* last = first + AText.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  const auto [end, ec] = std::from_chars(first, last, AValue);
  // from_chars reads "." as the decimal point whatever the locale; the isfinite check refuses
  // "inf" and "nan".
  return ec == std::errc() && end == last && std::isfinite(AValue);
}

[[noreturn]] void NotAnInteger(const std::string& AText) {
  throw EConvertError("'" + AText + "' is not a valid integer value");
}

}  // namespace

int StrToInt(const std::string& AText) {
  int v = 0;
  if (!ParseInteger(AText, v)) NotAnInteger(AText);
  return v;
}

std::int64_t StrToInt64(const std::string& AText) {
  std::int64_t v = 0;
  if (!ParseInteger(AText, v)) NotAnInteger(AText);
  return v;
}

double StrToFloat(const std::string& AText) {
  double v = 0;
  if (!ParseFloat(AText, v))
    throw EConvertError("'" + AText + "' is not a valid floating point value");
  return v;
}

int StrToIntDef(const std::string& AText, int ADefault) {
  int v = 0;
  return ParseInteger(AText, v) ? v : ADefault;
}

double StrToFloatDef(const std::string& AText, double ADefault) {
  double v = 0;
  return ParseFloat(AText, v) ? v : ADefault;
}

float ParseAspect(const std::string& AValue) {
  const auto colon = AValue.find(':');
  if (colon == std::string::npos) {
    const double v = StrToFloatDef(AValue, 0);
    return std::fabs(v) <= FLT_MAX ? float(v) : 0.0f;  // beyond a float is no ratio
  }
  const int w = StrToIntDef(AValue.substr(0, colon), 0);
  const int h = StrToIntDef(AValue.substr(colon + 1), 0);
  // For example, "16:9" gives 1.7778, while "4:0" and "4:x" give 0.
  return h > 0 ? float(double(w) / h) : 0.0f;
}

TQuantMatrix ParseMatrix(const std::string& AValue) {
  TQuantMatrix m{};
  const char* p = AValue.c_str();
  for (int i = 0; i < 64; ++i) {
    if (i > 0) {
      // Each coefficient after the first starts just past the next comma, so fewer than 63 commas
      // throw with the index of the missing coefficient.
      p = std::strchr(p, ',');
      if (!p)
        throw FFmpegException(
            FormatText("Syntax error in matrix \"%s\" at coeff %d", AValue.c_str(), i));
      ++p;
    }
    // atoi stops at the first non-digit, so a malformed coefficient becomes 0 and text after the
    // 64th value is ignored.
    m[i] = std::uint16_t(std::atoi(p));
  }
  return m;
}

namespace {

// strtol's reading of a number, then one separator character of any kind.
int NextNumber(const char*& P) {
  char* end = nullptr;
  // Base 0 also reads 0x hex and leading-zero octal; with no digits, end stays at P, so the value
  // is 0 and nothing is consumed.
  const long v = std::strtol(P, &end, 0);
  P = end;
  return int(v);
}

void SkipSeparator(const char*& P) {
  // Stops at the terminating NUL, so later reads never pass the end of the text.
  if (*P) ++P;
}

}  // namespace

TStreamMap ParseStreamMap(const std::string& AValue) {
  TStreamMap m;
  const char* p = AValue.c_str();
  m.FileIndex = NextNumber(p);
  SkipSeparator(p);
  m.StreamIndex = NextNumber(p);
  // Text left after F.S means a sync pair follows. Otherwise the stream syncs to itself, so "0.1"
  // gives 0,1,0,1 and "0.1:1.0" gives 0,1,1,0.
  if (*p) {
    SkipSeparator(p);
    m.SyncFileIndex = NextNumber(p);
    SkipSeparator(p);
    m.SyncStreamIndex = NextNumber(p);
  } else {
    m.SyncFileIndex = m.FileIndex;
    m.SyncStreamIndex = m.StreamIndex;
  }
  return m;
}

TMetaDataMap ParseMetaDataMap(const std::string& AValue) {
  TMetaDataMap m;
  const char* p = AValue.c_str();
  m.OutputFile = NextNumber(p);
  SkipSeparator(p);
  // A missing second number reads as 0: "1" gives output 1 and input 0.
  m.InputFile = NextNumber(p);
  return m;
}

bool ParseCodecTag(const std::string& AValue, std::uint32_t& ATag) {
  if (AValue.size() != 4) return false;
  // Bytes, not chars: a character above 127 must not spread its sign over the others.
  const auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(AValue[i])); };
  // For example, "avc1" gives 'a' | 'v'<<8 | 'c'<<16 | '1'<<24.
  ATag = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  return true;
}

std::vector<TOptionLine> ParseOptionLines(const std::string& AText) {
  std::string text = NormaliseLineBreaks(Trim(AText));
  for (std::size_t pos; (pos = text.find("<CRLF>")) != std::string::npos;)
    text.replace(pos, 6, "\n");
  std::vector<TOptionLine> lines;
  // An empty or all-blank text gives no lines rather than one line with an empty name.
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // Blank lines between others still give entries with an empty name and value.
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      lines.push_back({LowerCase(line), ""});
    else
      lines.push_back({LowerCase(line.substr(0, eq)), line.substr(eq + 1)});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tovi
