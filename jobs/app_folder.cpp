/*
 * Finds the running program's folder by reading the /proc/self/exe link on every call, then builds
 * the library folder and skin picture paths from it.
 */
#include "jobs/app_folder.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace tovi {

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  // One byte is kept back because readlink does not end the text with a zero; a failed or empty
  // read falls back to the current folder "./".
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  const std::string path(buf, std::size_t(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

std::string LibraryFolder() {
  return ExecutableFolder() + "LibAV";
}

std::string SkinFile(const std::string& AName) {
  const std::string exe = ExecutableFolder();
  for (const std::string& dir : {exe + "skin/", exe + "../share/tovi/skin/"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir + AName, ec)) return dir + AName;
  }
  return "";
}

}  // namespace tovi
