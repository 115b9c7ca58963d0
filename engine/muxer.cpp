#include <sys/stat.h>
#include <unistd.h>

#include "engine/stream_tables.h"

namespace tovi {

bool TMuxer::WritesFile() const {
  return !(FContext->oformat->flags & AVFMT_NOFILE);
}

int TMuxer::OpenFile() {
  // A file that held something before is the user's: a failed run never deletes it.
  struct stat before {};
  const std::string fileName = FileNameFromURL(FContext->url ? FContext->url : "");
  FMadeByRun =
      ::lstat(fileName.c_str(), &before) != 0 || (S_ISREG(before.st_mode) && before.st_size == 0);
  const int r = OpenIO(&FContext->pb, FContext->url, AVIO_FLAG_WRITE);
  FFileOpened = r >= 0;
  return r < 0 ? r : 0;
}

int TMuxer::WriteTrailer() {
  if (!HeaderWritten) return 0;
  HeaderWritten = false;
  return ff.av_write_trailer(FContext);
}

TMuxer::~TMuxer() {
  const std::string fileName = FileNameFromURL(FContext->url ? FContext->url : "");
  if (FFileOpened) CloseIO(&FContext->pb);
  Streams.clear();
  ff.avformat_free_context(FContext);
  // An output that never received a byte, or the partial output of a failed run, is not left
  // behind.
  struct stat st {};
  if (FFileOpened && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_size == 0 || (FDiscard && FMadeByRun)))
    ::unlink(fileName.c_str());
}

}  // namespace tovi
