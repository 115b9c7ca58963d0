// File names in the "unicode:utf8:" form, for the libraries.
//
// File names are UTF-8 on this platform, so every name reaches the libraries unchanged. A name
// in the "unicode:utf8:" form (for example one kept from an older job list) is still
// understood: it is opened through our own I/O context, which performs the five operations
// of the "unicode" protocol, for reading and for writing.
#pragma once

#include <cstdint>
#include <string>

#include "media/av_ptr.h"
#include "media/ff_headers.h"

namespace tovi {

// The prefix of a name that carries a UTF-8 path ("unicode:utf8:" + path).
inline constexpr char UnicodeURLPrefix[] = "unicode:utf8:";
inline constexpr std::size_t UnicodeURLPrefixLength = sizeof UnicodeURLPrefix - 1;

// True when AFileName would not survive being handed to the libraries as it is. Names are
// UTF-8 here and every character has its form, so this is always False.
bool NeedsUnicodeURL(const std::string& AFileName);

// The text handed to the libraries for a file name.
std::string FileNameToURL(const std::string& AFileName);

// The file name for a text taken from the libraries: the path of a "unicode:utf8:" name, any
// other text unchanged.
std::string FileNameFromURL(const std::string& AURL);

// True for "unicode:utf8:" followed by at least one byte.
bool IsUnicodeURL(const std::string& AURL);

// Called each time the format library has been loaded. The libraries of this platform cannot
// take new protocols, so there is nothing to register: the protocol's operations are reached
// through OpenIO and OpenInputFile below.
void RegisterUnicodeProtocol();

// One open file of the protocol.
struct TUnicodeConnection {
  int Handle = -1;
};

// The protocol's five operations. AFlags are the library's AVIO_FLAG_READ / AVIO_FLAG_WRITE
// bits: read only, write only (file created or truncated), or read and write (created or
// truncated). Open gives 0, or -2 when the file cannot be opened. Read gives the bytes read, 0
// at the end of the file, -1 on failure; write the bytes written or -1; seek the new position,
// the file size for AVSEEK_SIZE, or -1; close 0 or -1.
int UnicodeOpen(TUnicodeConnection& AConn, const std::string& AURL, int AFlags);
int UnicodeRead(TUnicodeConnection& AConn, std::uint8_t* ABuffer, int ASize);
int UnicodeWrite(TUnicodeConnection& AConn, const std::uint8_t* ABuffer, int ASize);
std::int64_t UnicodeSeek(TUnicodeConnection& AConn, std::int64_t APosition, int AWhence);
int UnicodeClose(TUnicodeConnection& AConn);

// Opens an I/O context on a name: "unicode:utf8:" names through the protocol's operations,
// any other name through avio_open2. Returns 0 or a negative library error code; *APB is
// nullptr on failure. Close it with CloseIO only.
int OpenIO(AVIOContext** APB, const std::string& AURL, int AFlags,
           const AVIOInterruptCB* AInterrupt = nullptr, AVDictionary** AOptions = nullptr);

// Flushes and closes a context from OpenIO and sets *APB to nullptr. Returns 0 or a negative
// library error code (a write that failed, or a failed close).
int CloseIO(AVIOContext** APB);

// avformat_open_input for a name. *ACtx may hold a context the caller allocated (flags and
// interrupt callback set) or nullptr. On failure the context is freed and *ACtx is nullptr,
// as with avformat_open_input. Close the result with CloseInputFile only.
int OpenInputFile(AVFormatContext** ACtx, const std::string& AURL, const AVInputFormat* AFormat,
                  AVDictionary** AOptions = nullptr);

// avformat_close_input, also releasing the I/O context that OpenInputFile made.
void CloseInputFile(AVFormatContext** ACtx);

// An input context from OpenInputFile.
using TInputContextPtr = TFFPtr<AVFormatContext, &CloseInputFile>;

}  // namespace tovi
