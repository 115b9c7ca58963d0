// Texts for media values, shared by the probe, the engine and the windows.
#pragma once

#include <cstdint>
#include <cstdarg>
#include <string>

#include "media/ff_headers.h"

namespace tovi {

// printf into a string.
std::string FormatText(const char* AFormat, ...) __attribute__((format(printf, 1, 2)));
// The same with an argument list.
std::string VFormatText(const char* AFormat, va_list AArgs);

// "hh:mm:ss.mmm" of a time in microseconds; "N/A" for AV_NOPTS_VALUE.
std::string FormatDuration(std::int64_t AMicroseconds);

// "N Byte" up to 1024, then "x.xx KB", "x.xx MB", "x.xx GB".
std::string FormatFileSize(std::int64_t ASize);

// AFileName + ": " + the text of a library error code.
std::string ErrorText(const std::string& AFileName, int ACode);

// The codec's short and long name ("h264(H.264 / AVC / ...)"), or what the codec id or tag
// tells when the library has no such codec.
std::string CodecDescription(AVCodecID ACodecID, std::uint32_t ACodecTag, bool AEncoder);
std::string CodecDescription(const AVCodecParameters* APar, bool AEncoder);
std::string CodecDescription(const AVCodecContext* ACodecContext, bool AEncoder);

// The value of the first entry whose key is exactly AKey, else ADefault.
std::string MetadataValue(const AVDictionary* AMetadata, const std::string& AKey,
                          const std::string& ADefault);

// ", <rate> <name>" as stream lines show rates: "25 fps", "29.97 fps", "90k tbn".
std::string FormatRate(double AValue, const char* AName);

}  // namespace tovi
