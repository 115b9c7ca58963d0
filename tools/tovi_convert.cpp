// tovi-convert: the command-line converter.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/library_versions.h"
#include "media/loader.h"

using namespace tovi;

namespace {

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, std::size_t(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

int PrintVersion() {
  if (!FFLoader().LoadLibs(EngineLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  std::printf("Tovi Video Converter 3.3\n");
  for (const TLibraryVersion& v : LoadedLibraryVersions(EngineLibraries))
    std::printf("  %-22s %s\n", v.FileName.c_str(), v.Version.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  FFLoader().SetLibraryPath(ExecutableFolder() + "LibAV");
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) return PrintVersion();
  std::fprintf(stderr, "usage: tovi-convert --version\n");
  return 2;
}
