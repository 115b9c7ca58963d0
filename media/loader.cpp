/*
 * Opens each media library with dlopen and fills the global entry table ff from it through
 * generated per-library load and clear functions. TFFmpegLoader keeps, per library kind, the
 * handle and whether all required entries resolved; only both together count as loaded. LoadLib
 * first gets the handle, then resolves entries, and on failure undoes both. After avutil loads,
 * the log hook is installed; after avformat loads, the unicode protocol is registered.
 * Floating-point traps are switched off at startup for the whole process.
 */
#include "media/loader.h"

#include <dlfcn.h>
#include <fenv.h>
#include <sys/stat.h>

#include <cassert>
#include <stdexcept>

#include "media/logger.h"
#include "media/unicode_protocol.h"

namespace tovi {

TFFEntries ff;
std::mutex CodecLock;

namespace {

// One row per library kind, indexed by kind: the base name and major version build the file name,
// and the two functions fill or null that library's part of ff.
struct TLibraryItem {
  const char* Name;
  int Version;
  void (*LoadEntries)(const TPathFileName& AFileName, void* AHandle);
  void (*ClearEntries)();
};

// Output longer than the 4096-byte buffer is cut off.
std::string Format(const char* AFormat, const std::string& A, const std::string& B) {
  char buf[4096];
  std::snprintf(buf, sizeof buf, AFormat, A.c_str(), B.c_str());
  return buf;
}

std::string Format(const char* AFormat, const std::string& A, const std::string& B,
                   const std::string& C) {
  char buf[4096];
  std::snprintf(buf, sizeof buf, AFormat, A.c_str(), B.c_str(), C.c_str());
  return buf;
}

// dlerror reports and clears the last dl error; it returns null when there is none.
std::string DlErrorText() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

// A required entry that dlsym cannot find throws out of the generated Load function.
#define TOVI_RESOLVE(name) \
  ff.name = reinterpret_cast<decltype(ff.name)>(ResolveFunction(AFileName, AHandle, #name));
// An optional entry that is missing simply stays null.
#define TOVI_RESOLVE_OPTIONAL(name) \
  ff.name = reinterpret_cast<decltype(ff.name)>(dlsym(AHandle, #name));
#define TOVI_CLEAR(name) ff.name = nullptr;
// Generates LoadX, which resolves the required then the optional entries, and ClearX, which nulls
// them all, so an unloaded library leaves no stale pointers in ff.
#define TOVI_LIBRARY(id, list, optional)                         \
  void Load##id(const TPathFileName& AFileName, void* AHandle) { \
    list(TOVI_RESOLVE) optional(TOVI_RESOLVE_OPTIONAL)           \
  }                                                              \
  void Clear##id() {                                             \
    list(TOVI_CLEAR) optional(TOVI_CLEAR)                        \
  }

TOVI_LIBRARY(AVCodec, TOVI_AVCODEC_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(AVDevice, TOVI_AVDEVICE_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(AVFilter, TOVI_AVFILTER_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(AVFormat, TOVI_AVFORMAT_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(AVUtil, TOVI_AVUTIL_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(SwScale, TOVI_SWSCALE_ENTRIES, TOVI_SWSCALE_OPTIONAL_ENTRIES)
TOVI_LIBRARY(LibC, TOVI_LIBC_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(SDL, TOVI_SDL_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)
TOVI_LIBRARY(SwResample, TOVI_SWRESAMPLE_ENTRIES, TOVI_NO_OPTIONAL_ENTRIES)

#undef TOVI_LIBRARY
#undef TOVI_CLEAR
#undef TOVI_RESOLVE_OPTIONAL
#undef TOVI_RESOLVE

// 5.1 needs no registration calls after resolving.
const TLibraryItem LibraryItems[LibraryKindCount] = {
    {"avcodec", 59, LoadAVCodec, ClearAVCodec},
    {"avdevice", 59, LoadAVDevice, ClearAVDevice},
    {"avfilter", 8, LoadAVFilter, ClearAVFilter},
    {"avformat", 59, LoadAVFormat, ClearAVFormat},
    {"avutil", 57, LoadAVUtil, ClearAVUtil},
    {"swscale", 6, LoadSwScale, ClearSwScale},
    {"c", 6, LoadLibC, ClearLibC},
    {"SDL2-2.0", 0, LoadSDL, ClearSDL},
    {"swresample", 4, LoadSwResample, ClearSwResample},
};

// stat follows symbolic links, so a link to a regular file counts.
bool IsRegularFile(const std::string& APath) {
  struct stat st {};
  return ::stat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads from the folder when the file is there, else through the system's library search.
void* LoadLibraryFrom(const std::string& AFolder, const std::string& ABareName,
                      std::string& AError) {
  // The folder is used only when the file is actually there; otherwise the bare name lets dlopen
  // search the system's library paths.
  std::string target =
      (AFolder.empty() || !IsRegularFile(AFolder + ABareName)) ? ABareName : AFolder + ABareName;
  // NODELETE: releasing a handle must not unmap code that callbacks may still point into.
  void* h = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!h) AError = DlErrorText();
  return h;
}

// Floating-point faults inside the libraries must never trap; restored at exit.
struct TFloatingPointMask {
  // The environment at static initialisation, with its trap settings, is put back by the
  // destructor.
  fenv_t Saved{};
  TFloatingPointMask() {
    fegetenv(&Saved);
    fedisableexcept(FE_ALL_EXCEPT);
  }
  ~TFloatingPointMask() { fesetenv(&Saved); }
};
// Built during this file's static initialisation, so traps are off before any library is loaded.
const TFloatingPointMask FloatingPointMask;

}  // namespace

const char* LibraryBaseName(TLibraryKind ALib) { return LibraryItems[ALib].Name; }
int LibraryMajorVersion(TLibraryKind ALib) { return LibraryItems[ALib].Version; }

// Calling dlerror first clears any stale error, so the message names this lookup's failure.
void* ResolveFunction(const TPathFileName& ALibFileName, void* AHandle, const char* AEntryName) {
  dlerror();
  void* p = dlsym(AHandle, AEntryName);
  if (!p)
    throw std::runtime_error(
        Format("Load function %s@%s error: %s", AEntryName, ALibFileName, DlErrorText()));
  return p;
}

void* ResolveVariable(const TPathFileName& ALibFileName, void* AHandle, const char* AEntryName) {
  dlerror();
  void* p = dlsym(AHandle, AEntryName);
  if (!p)
    throw std::runtime_error(
        Format("Load variable %s@%s error: %s", AEntryName, ALibFileName, DlErrorText()));
  return p;
}

TFFmpegLoader::TFFmpegLoader() = default;

// Created on the first call and shared by every caller afterwards.
TFFmpegLoader& FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}

// Only affects libraries whose handle is not yet open when LoadLib runs.
void TFFmpegLoader::SetLibraryPath(const TPathFileName& APath) { FLibraryPath = APath; }

std::string TFFmpegLoader::LastErrMsg() const {
  std::lock_guard lk(FLock);
  return FLastErrMsg;
}

// For example, avcodec with version 59 gives "libavcodec.so.59".
TPathFileName TFFmpegLoader::GetLibraryFileName(TLibraryKind ALib) const {
  const TLibraryItem& item = LibraryItems[ALib];
  std::string name = std::string("lib") + item.Name + ".so";
  if (item.Version >= 0) name += "." + std::to_string(item.Version);
  return name;
}

// An already opened handle is kept, so a second call only retries the entries; on failure the
// library is fully unloaded and LastErrMsg holds the reason.
bool TFFmpegLoader::LoadLib(TLibraryKind ALib) {
  TLibraryStatus& st = FStatus[ALib];
  const TPathFileName fileName = GetLibraryFileName(ALib);
  if (!st.Handle) {
    const auto slash = fileName.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    const std::string bare = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // The configured path is used only for a name without its own folder, and a trailing slash is
    // added when absent.
    if (folder.empty() && !FLibraryPath.empty()) {
      folder = FLibraryPath;
      if (folder.back() != '/') folder += '/';
    }
    std::string error;
    st.Handle = LoadLibraryFrom(folder, bare, error);
    if (!st.Handle) {
      std::lock_guard lk(FLock);
      FLastErrMsg = Format("Load library %s error: %s", folder + bare, error);
      return false;
    }
  }
  if (!st.EntriesLoaded) {
    try {
      LibraryItems[ALib].LoadEntries(fileName, st.Handle);
      st.EntriesLoaded = true;
    } catch (const std::exception& e) {
      std::lock_guard lk(FLock);
      FLastErrMsg = e.what();
    }
  }
  // Either the entries threw now or they never loaded: clear them and close the handle, so the
  // library is not left half loaded.
  if (!st.EntriesLoaded) {
    UnloadLib(ALib);
    return false;
  }
  // These run on every successful call, including for a library that was already loaded.
  if (ALib == lkAVUtil) InstallLibraryHook();
  if (ALib == lkAVFormat) RegisterUnicodeProtocol();
  return true;
}

// Loads in id order; the first failure unloads every library in ASet, including those loaded
// before this call.
bool TFFmpegLoader::LoadLibs(TLibraryKinds ASet) {
  assert(ASet != 0 && "empty library set");
  for (int id = 0; id < LibraryKindCount; ++id) {
    if (!(ASet & LibSet(TLibraryKind(id)))) continue;
    if (!LoadLib(TLibraryKind(id))) {
      UnloadLibs(ASet);
      return false;
    }
  }
  return true;
}

bool TFFmpegLoader::LibLoaded(TLibraryKind ALib) const {
  return FStatus[ALib].Handle && FStatus[ALib].EntriesLoaded;
}

bool TFFmpegLoader::LibsLoaded(TLibraryKinds ASet) const {
  assert(ASet != 0 && "empty library set");
  for (int id = 0; id < LibraryKindCount; ++id)
    if ((ASet & LibSet(TLibraryKind(id))) && !LibLoaded(TLibraryKind(id))) return false;
  return true;
}

// Entries are nulled before the handle closes; RTLD_NODELETE keeps the code mapped even after
// dlclose.
void TFFmpegLoader::UnloadLib(TLibraryKind ALib) {
  TLibraryStatus& st = FStatus[ALib];
  if (st.EntriesLoaded) {
    LibraryItems[ALib].ClearEntries();
    st.EntriesLoaded = false;
  }
  if (st.Handle) {
    dlclose(st.Handle);
    st.Handle = nullptr;
  }
}

void TFFmpegLoader::UnloadLibs(TLibraryKinds ASet) {
  assert(ASet != 0 && "empty library set");
  for (int id = 0; id < LibraryKindCount; ++id)
    if (ASet & LibSet(TLibraryKind(id))) UnloadLib(TLibraryKind(id));
}

void* TFFmpegLoader::Handle(TLibraryKind ALib) const { return FStatus[ALib].Handle; }

}  // namespace tovi
