/*
 * Lists the file name and version text of each requested library that the loader has loaded,
 * asking each library for its version at run time.
 */
#include "media/library_versions.h"

namespace tovi {

namespace {

// Unpacks a version number: major above bit 16, minor in bits 8 to 15, micro in the low byte; (59
// << 16) | (18 << 8) | 100 gives "59.18.100".
std::string Triplet(unsigned v) {
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string(v & 0xFF);
}

std::string VersionOf(TLibraryKind k) {
  switch (k) {
    case lkAVCodec: return Triplet(ff.avcodec_version());
    case lkAVDevice: return Triplet(ff.avdevice_version());
    case lkAVFilter: return Triplet(ff.avfilter_version());
    case lkAVFormat: return Triplet(ff.avformat_version());
    case lkAVUtil: return Triplet(ff.avutil_version());
    case lkSwScale: return Triplet(ff.swscale_version());
    case lkSwResample: return Triplet(ff.swresample_version());
    // The C library slot reports the GNU C library's own version text.
    case lkMSVCRT: return ff.gnu_get_libc_version();
    case lkSDL: {
      SDL_version v{};
      ff.SDL_GetVersion(&v);
      return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
             std::to_string(v.patch);
    }
  }
  return {};
}

}  // namespace

std::vector<TLibraryVersion> LoadedLibraryVersions(TLibraryKinds ASet) {
  std::vector<TLibraryVersion> out;
  for (int id = 0; id < LibraryKindCount; ++id) {
    const auto k = TLibraryKind(id);
    if ((ASet & LibSet(k)) && FFLoader().LibLoaded(k))
      out.push_back({k, FFLoader().GetLibraryFileName(k), VersionOf(k)});
  }
  return out;
}

}  // namespace tovi
