// Run-time loading of the media libraries and their entry-point table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "media/ff_entries.h"
#include "media/ff_headers.h"

namespace tovi {

using TPathFileName = std::string;

enum TLibraryKind : int {
  lkAVCodec,
  lkAVDevice,
  lkAVFilter,
  lkAVFormat,
  lkAVUtil,
  lkSwScale,
  lkMSVCRT,
  lkSDL,
  lkSwResample,
};
constexpr int LibraryKindCount = lkSwResample + 1;

// Bit n stands for the library with id n.
using TLibraryKinds = std::uint16_t;
constexpr TLibraryKinds LibSet(TLibraryKind k) { return TLibraryKinds(1u << k); }
template <typename... K>
constexpr TLibraryKinds LibSet(TLibraryKind k, K... rest) {
  return TLibraryKinds(LibSet(k) | LibSet(rest...));
}

constexpr TLibraryKinds EngineLibraries =
    LibSet(lkAVCodec, lkAVFilter, lkAVFormat, lkAVUtil, lkSwScale, lkMSVCRT, lkSwResample);
constexpr TLibraryKinds PlayerLibraries = EngineLibraries | LibSet(lkSDL);

// The entry-point table: one typed pointer per library function the program calls.
struct TFFEntries {
#define TOVI_ENTRY(name) decltype(&::name) name = nullptr;
  TOVI_AVCODEC_ENTRIES(TOVI_ENTRY)
  TOVI_AVDEVICE_ENTRIES(TOVI_ENTRY)
  TOVI_AVFILTER_ENTRIES(TOVI_ENTRY)
  TOVI_AVFORMAT_ENTRIES(TOVI_ENTRY)
  TOVI_AVUTIL_ENTRIES(TOVI_ENTRY)
  TOVI_SWSCALE_ENTRIES(TOVI_ENTRY)
  TOVI_SWSCALE_OPTIONAL_ENTRIES(TOVI_ENTRY)
  TOVI_SWRESAMPLE_ENTRIES(TOVI_ENTRY)
  TOVI_LIBC_ENTRIES(TOVI_ENTRY)
  TOVI_SDL_ENTRIES(TOVI_ENTRY)
#undef TOVI_ENTRY
};

// Filled by the loader; call only after the owning library reports loaded.
extern TFFEntries ff;

class TFFmpegLoader {
 public:
  TFFmpegLoader();
  TFFmpegLoader(const TFFmpegLoader&) = delete;
  TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

  void SetLibraryPath(const TPathFileName& APath);
  const TPathFileName& LibraryPath() const { return FLibraryPath; }
  std::string LastErrMsg() const;
  TPathFileName GetLibraryFileName(TLibraryKind ALib) const;

  bool LoadLib(TLibraryKind ALib);
  bool LoadLibs(TLibraryKinds ASet);
  bool LibLoaded(TLibraryKind ALib) const;
  bool LibsLoaded(TLibraryKinds ASet) const;
  void UnloadLib(TLibraryKind ALib);
  void UnloadLibs(TLibraryKinds ASet);

  // The module handle, for tests and version reports; nullptr when not loaded.
  void* Handle(TLibraryKind ALib) const;

 private:
  struct TLibraryStatus {
    void* Handle = nullptr;
    bool EntriesLoaded = false;
  };
  TLibraryStatus FStatus[LibraryKindCount];
  TPathFileName FLibraryPath;
  std::string FLastErrMsg;
  mutable std::mutex FLock;  // guards FLastErrMsg for readers on other threads
};

// The process-wide loader.
TFFmpegLoader& FFLoader();

// Held around every codec open and close and the engine's stream-information search.
extern std::mutex CodecLock;

// Resolution helpers used by each library's entry list; they throw std::runtime_error
// with "Load function %s@%s error: %s" / "Load variable %s@%s error: %s".
void* ResolveFunction(const TPathFileName& ALibFileName, void* AHandle, const char* AEntryName);
void* ResolveVariable(const TPathFileName& ALibFileName, void* AHandle, const char* AEntryName);

// Base name and major version of a library, as the file name rule uses them.
const char* LibraryBaseName(TLibraryKind ALib);
int LibraryMajorVersion(TLibraryKind ALib);

}  // namespace tovi
