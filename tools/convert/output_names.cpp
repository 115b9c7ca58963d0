/*
 * Builds output names from the source's stem plus "_(new)" or "_(new_N)" and a suffix, in a given
 * folder, stepping N until a name is free.
 */
#include "tools/convert/output_names.h"

#include <sys/stat.h>

#include <filesystem>

namespace tovi::convert {

namespace {

bool PathExists(const std::string& APath) {
  struct stat st {};
  // lstat rather than stat, so a symbolic link that points nowhere still counts as taken.
  return ::lstat(APath.c_str(), &st) == 0;
}

}  // namespace

std::string MakeOutputName(const std::string& AFolder, const std::string& ASource,
                           const std::string& ASuffix,
                           const std::function<bool(const std::string&)>& AExists) {
  const auto exists = AExists ? AExists : PathExists;
  std::string name = OutputNameAt(AFolder, ASource, ASuffix, 0);
  // For "clip.mov" and ".mp4" with clip_(new).mp4 taken, clip_(new_1).mp4 is tried next, and so
  // on.
  for (int n = 1; exists(name); ++n) name = OutputNameAt(AFolder, ASource, ASuffix, n);
  return name;
}

std::string OutputNameAt(const std::string& AFolder, const std::string& ASource,
                         const std::string& ASuffix, int AStep) {
  std::string folder = AFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string stem = std::filesystem::path(ASource).stem().string();
  if (AStep == 0) return folder + stem + "_(new)" + ASuffix;
  return folder + stem + "_(new_" + std::to_string(AStep) + ")" + ASuffix;
}

std::string FolderOf(const std::string& APath) {
  const std::size_t slash = APath.find_last_of('/');
  if (slash == std::string::npos) return "";
  // A slash at index 0 keeps the root: "/a.mkv" gives "/".
  return slash == 0 ? "/" : APath.substr(0, slash);
}

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  // A missing file sets ec, so the result is false rather than an exception.
  return std::filesystem::equivalent(A, B, ec) && !ec;
}

}  // namespace tovi::convert
