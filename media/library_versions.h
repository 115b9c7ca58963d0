// Version texts of the loaded libraries, as the libraries report them.
#pragma once

#include <string>
#include <vector>

#include "media/loader.h"

namespace tovi {

struct TLibraryVersion {
  TLibraryKind Kind;
  std::string FileName;  // the shared-library file name
  std::string Version;   // "major.minor.micro" from the library's own version call
};

// One entry per loaded member of ASet, in id order.
std::vector<TLibraryVersion> LoadedLibraryVersions(TLibraryKinds ASet);

}  // namespace tovi
