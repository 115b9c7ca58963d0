/*
 * Replaces a file's text by writing a uniquely named temporary beside it, flushing it, renaming it
 * over the old path and then flushing the folder entry. WriteAll loops until every byte is
 * written, and SyncFolderOf makes the rename itself last.
 */
#include "jobs/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovi {

namespace {

int WriteAll(int AFd, std::string_view AText) {
  std::size_t done = 0;
  while (done < AText.size()) {
    const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
    // A write cut short by a signal is retried, and a write of zero bytes reports EIO so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += std::size_t(n);
  }
  return 0;
}

void SyncFolderOf(const std::string& APath) {
  std::string folder = std::filesystem::path(APath).parent_path().string();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

int ReplaceFile(const std::string& APath, std::string_view AText) {
  const std::string pattern = APath + ".newXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp replaces the XXXXXX tail in place, so the name must be a writable, NUL-terminated
  // buffer.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
  if (!error) error = WriteAll(fd, AText);
  if (!error && ::fsync(fd) != 0) error = errno;
  // Close runs even after an earlier error, but only the first errno is kept.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(name.data(), APath.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(name.data());
    return error;
  }
  SyncFolderOf(APath);
  return 0;
}

}  // namespace tovi
