#include "media/partial_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovi {

namespace {

// Opens AName and tries its lock: the descriptor, locked, when no living process holds the
// lock; -1 otherwise.
int LockIfAbandoned(const std::string& AName, struct stat& AStat) {
  const int fd = ::open(AName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &AStat) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A new locked file at AName that appears there already locked (an unnamed file linked in),
// so that no other run ever sees it unlocked; an ordinary exclusive create where the file
// system has no unnamed files. The descriptor, or -1 with errno.
int CreateLocked(const std::string& AFolder, const std::string& AName) {
  int fd = ::open(AFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, AName.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return fd;
    const int e = errno;
    ::close(fd);
    if (e == EEXIST) {
      errno = e;
      return -1;
    }
  }
  fd = ::open(AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

std::string FolderOf(const std::string& APath) {
  const std::size_t slash = APath.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : APath.substr(0, slash);
}

}  // namespace

std::string PartialOutputName(const std::string& APath) {
  const std::size_t slash = APath.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return APath.substr(0, start) + "." + APath.substr(start) + ".tovi-part";
}

bool OutputBeingWritten(const std::string& APath) {
  const std::string partial = PartialOutputName(APath);
  struct stat locked {
  }, now{};
  const int fd = LockIfAbandoned(partial, locked);
  if (fd < 0) return ::lstat(partial.c_str(), &now) == 0;
  // Removed only while the name still holds the abandoned file.
  if (::lstat(partial.c_str(), &now) == 0 && now.st_ino == locked.st_ino &&
      now.st_dev == locked.st_dev)
    ::unlink(partial.c_str());
  ::close(fd);
  return false;
}

int TPartialOutput::Create(const std::string& APath) {
  FPath = APath;
  FPartial = PartialOutputName(APath);
  for (int attempt = 0; attempt < 2; ++attempt) {
    FLock = CreateLocked(FolderOf(APath), FPartial);
    if (FLock >= 0) break;
    if (errno != EEXIST) return errno;
    if (OutputBeingWritten(APath)) return EBUSY;
  }
  if (FLock < 0) return EBUSY;
  struct stat st {};
  if (::lstat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(APath.c_str());
  return 0;
}

int TPartialOutput::Commit(bool ANoReplace) {
  int r = ANoReplace
              ? ::renameat2(AT_FDCWD, FPartial.c_str(), AT_FDCWD, FPath.c_str(), RENAME_NOREPLACE)
              : ::rename(FPartial.c_str(), FPath.c_str());
  // File systems without the no-replace rename: a link cannot replace either.
  if (r != 0 && ANoReplace && errno == EINVAL) {
    r = ::link(FPartial.c_str(), FPath.c_str());
    if (r == 0) ::unlink(FPartial.c_str());
  }
  if (r != 0) return errno;
  FCommitted = true;
  return 0;
}

void TPartialOutput::Release() {
  if (FLock < 0) return;
  if (!FCommitted) ::unlink(FPartial.c_str());
  ::close(FLock);
  FLock = -1;
}

TPartialOutput::~TPartialOutput() {
  Release();
}

}  // namespace tovi
