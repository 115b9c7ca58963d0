// tovi-convert: the command-line converter.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/library_versions.h"
#include "media/loader.h"
#include "media/probe.h"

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

// Prints the report of each file, a blank line between two; a file that cannot be read
// prints its error on standard error and makes the status 1.
int ProbeFiles(int argc, char** argv, int AFirst) {
  if (!FFLoader().LoadLibs(EngineLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  int status = 0;
  bool first = true;
  for (int i = AFirst; i < argc; ++i) {
    TAVProbe probe;
    if (!probe.LoadFile(argv[i])) {
      std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
      status = 1;
      continue;
    }
    // Lines end in "\n" on this platform's terminals and pipes.
    std::string text;
    for (char c : probe.GetInfoText())
      if (c != '\r') text += c;
    std::printf("%s%s", first ? "" : "\n", text.c_str());
    std::fflush(stdout);
    first = false;
  }
  return status;
}

int Usage() {
  std::fprintf(stderr, "usage: tovi-convert --version\n       tovi-convert --probe FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  FFLoader().SetLibraryPath(ExecutableFolder() + "LibAV");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return PrintVersion();
    if (std::strcmp(argv[i], "--probe") == 0)
      return i + 1 < argc ? ProbeFiles(argc, argv, i + 1) : Usage();
  }
  return Usage();
}
