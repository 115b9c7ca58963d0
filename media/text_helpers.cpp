/*
 * Turns media values into display text: printf-style formatting into std::string, which the
 * duration, size, rate and codec helpers build on, plus readable texts for library error codes and
 * a metadata lookup. No function keeps state between calls.
 */
#include "media/text_helpers.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "media/loader.h"

namespace tovi {

// Measures on a copy of the argument list, because a va_list can be walked only once, then formats
// into a string of exactly that length; vsnprintf gets size()+1 so its closing NUL fits. A
// negative count gives an empty string.
std::string VFormatText(const char* AFormat, va_list AArgs) {
  va_list copy;
  va_copy(copy, AArgs);
  const int n = std::vsnprintf(nullptr, 0, AFormat, copy);
  va_end(copy);
  std::string text(n > 0 ? std::size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, AFormat, AArgs);
  return text;
}

std::string FormatText(const char* AFormat, ...) {
  va_list args;
  va_start(args, AFormat);
  std::string text = VFormatText(AFormat, args);
  va_end(args);
  return text;
}

// Each part is padded by the precision: 3723456789 gives s 3723, so 01:02:03, and
// 456789*1000/1000000 = 456, "01:02:03.456". Hours do not wrap at 24.
std::string FormatDuration(std::int64_t AMicroseconds) {
  if (AMicroseconds == AV_NOPTS_VALUE) return "N/A";
  const long long t = AMicroseconds;
  const long long s = t / 1000000;
  return FormatText("%.2lld:%.2lld:%.2lld.%.3lld", (s / 60) / 60, (s / 60) % 60, s % 60,
                    (t % 1000000) * 1000 / 1000000);
}

// The bounds are inclusive: 1024 stays "1024 Byte", 1536 becomes "1.50 KB".
std::string FormatFileSize(std::int64_t ASize) {
  if (ASize <= 1024) return FormatText("%lld Byte", (long long)ASize);
  if (ASize <= 1048576) return FormatText("%.2f KB", double(ASize) / 1024);
  if (ASize <= 1073741824) return FormatText("%.2f MB", double(ASize) / 1048576);
  return FormatText("%.2f GB", double(ASize) / 1073741824);
}

std::string ErrorText(const std::string& AFileName, int ACode) {
  // The classic codes first, then the codes the libraries of this platform give for the same
  // conditions.
  static const std::pair<int, const char*> texts[] = {
      {-2, "No such file or directory"},
      {-5, "I/O error"},
      {-12, "Not enough memory"},
      {-22, "Invalid data found when processing input"},
      {-32, "End of file"},
      {-33, "Number syntax expected in filename"},
      {-42, "Unknown format"},
      {-10043, "Unsupported network protocol"},
      {-1163346256, "Not yet implemented in FFmpeg"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EILSEQ), "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
  };
  // The first matching entry decides the wording, ahead of any system text.
  for (const auto& [code, text] : texts)
    if (code == ACode) return AFileName + ": " + text;
  // Other system errors in the system's own words ("Is a directory", "No space left on device").
  if (ACode < 0 && ACode > -4096) {
    char buf[256];
    // Uses the message strerror_r gives for the positive errno; one beginning "Unknown error" is
    // not a known system error, so the generic numbered line is used instead.
    const std::string text = strerror_r(-ACode, buf, sizeof buf);
    if (text.rfind("Unknown error", 0) != 0) return AFileName + ": " + text;
  }
  return AFileName + ": " + FormatText("Error number %d occurred", ACode);
}

namespace {

// All-blank input gives "".
std::string Trimmed(const std::string& AText) {
  const auto first = AText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return AText.substr(first, AText.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string CodecDescription(AVCodecID ACodecID, std::uint32_t ACodecTag, bool AEncoder) {
  const AVCodec* codec =
      AEncoder ? ff.avcodec_find_encoder(ACodecID) : ff.avcodec_find_decoder(ACodecID);
  if (codec) {
    const std::string longName = Trimmed(codec->long_name ? codec->long_name : "");
    if (longName.empty()) return codec->name;
    return FormatText("%s(%s)", codec->name, longName.c_str());
  }
  if (ACodecID == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // A codec the library knows by name but cannot handle here.
  if (const AVCodecDescriptor* d = ff.avcodec_descriptor_get(ACodecID)) {
    // The descriptor name is cut to 32 characters before trimming.
    std::string name = Trimmed(std::string(d->name).substr(0, 32));
    if (!name.empty()) return name;
  }
  // The tag's lowest byte is its first character; it shows as text only when all four bytes are
  // printable ASCII, otherwise as hex with at least four digits.
  const unsigned char c[4] = {static_cast<unsigned char>(ACodecTag & 0xFF),
                              static_cast<unsigned char>((ACodecTag >> 8) & 0xFF),
                              static_cast<unsigned char>((ACodecTag >> 16) & 0xFF),
                              static_cast<unsigned char>((ACodecTag >> 24) & 0xFF)};
  bool printable = true;
  for (unsigned char ch : c) printable = printable && ch >= 32 && ch <= 126;
  if (printable) return FormatText("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], ACodecTag);
  return FormatText("0x%04x", ACodecTag);
}

std::string CodecDescription(const AVCodecParameters* APar, bool AEncoder) {
  return CodecDescription(APar->codec_id, APar->codec_tag, AEncoder);
}

std::string CodecDescription(const AVCodecContext* ACodecContext, bool AEncoder) {
  return CodecDescription(ACodecContext->codec_id, ACodecContext->codec_tag, AEncoder);
}

std::string MetadataValue(const AVDictionary* AMetadata, const std::string& AKey,
                          const std::string& ADefault) {
  // A null dictionary gives ADefault without asking the library.
  if (!AMetadata) return ADefault;
  const AVDictionaryEntry* e = ff.av_dict_get(AMetadata, AKey.c_str(), nullptr, AV_DICT_MATCH_CASE);
  return e ? std::string(e->value) : ADefault;
}

std::string FormatRate(double AValue, const char* AName) {
  // Rounding to hundredths picks the form: 29.97 gives 2997, not whole, so ", 29.97 fps"; 25 gives
  // 2500, whole but not a multiple of 100000, so ", 25 fps"; 90000 gives 9000000, so ", 90k tbn".
  const long long v = std::llrint(AValue * 100);
  if (v % 100 != 0) return FormatText(", %3.2f %s", AValue, AName);
  if (v % 100000 != 0) return FormatText(", %1.0f %s", AValue, AName);
  return FormatText(", %1.0fk %s", AValue / 1000, AName);
}

}  // namespace tovi
