#include "media/output_reservation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/partial_output.h"

namespace tovi {

int ReserveOutputFile(const std::string& APath) {
  // O_EXCL also refuses a dangling link, which a later open would follow.
  const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  // A run writing this name holds it under the hidden name (checked after the create, so that
  // a run taking the name over from its reservation is always seen).
  if (OutputBeingWritten(APath)) {
    ::unlink(APath.c_str());
    return EEXIST;
  }
  return 0;
}

void ReleaseOutputFile(const std::string& APath) {
  struct stat st {};
  if (::lstat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(APath.c_str());
}

std::string ReserveFirstFreeName(const std::function<std::string(int)>& ANameAt, int& AError) {
  AError = 0;
  for (int n = 0;; ++n) {
    const std::string name = ANameAt(n);
    const int r = ReserveOutputFile(name);
    if (r == 0) return name;
    // A bound against a folder that answers EEXIST for every name.
    if (r != EEXIST || n == 100000) {
      AError = r;
      return "";
    }
  }
}

}  // namespace tovi
