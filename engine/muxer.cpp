#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/stream_tables.h"
#include "media/unicode_protocol.h"

namespace tovi {

const AVOutputFormat* PayloadFormat(const AVFormatContext* AContext) {
  const AVOutputFormat* format = AContext->oformat;
  if (std::strcmp(format->name, "segment") != 0 && std::strcmp(format->name, "ssegment") != 0)
    return format;
  std::uint8_t* name = nullptr;
  ff.av_opt_get(const_cast<AVFormatContext*>(AContext), "segment_format", AV_OPT_SEARCH_CHILDREN,
                &name);
  const char* wanted = name && *name ? reinterpret_cast<const char*>(name) : nullptr;
  const AVOutputFormat* inner = ff.av_guess_format(wanted, AContext->url, nullptr);
  ff.av_free(name);
  return inner ? inner : format;
}

bool TMuxer::WritesFile() const {
  return !(FContext->oformat->flags & AVFMT_NOFILE);
}

namespace {

// A name that is an ordinary file on disk, or none yet: not a protocol ("pipe:1", "-"), a
// device, a pipe, a link or a folder. Only such a name is written under a partial name.
bool PlainFileName(const std::string& AURL, const std::string& AFileName) {
  if (AURL == "-" || AFileName.empty()) return false;
  const std::size_t colon = AURL.find(':');
  if (!IsUnicodeURL(AURL) && colon != std::string::npos && colon < AURL.find('/')) return false;
  struct stat st {};
  return ::lstat(AFileName.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

}  // namespace

int TMuxer::OpenFile() {
  // A file that held something before is the user's: a failed run never deletes it.
  struct stat before {};
  const std::string url = FContext->url ? FContext->url : "";
  const std::string fileName = FileNameFromURL(url);
  FMadeByRun =
      ::lstat(fileName.c_str(), &before) != 0 || (S_ISREG(before.st_mode) && before.st_size == 0);
  if (PlainFileName(url, fileName)) {
    if (const int e = FPartial.Create(fileName); e != 0) return AVERROR(e);
    const int r = OpenIO(&FContext->pb, FileNameToURL(FPartial.Name()), AVIO_FLAG_WRITE);
    FFileOpened = r >= 0;
    return r < 0 ? r : 0;
  }
  const int r = OpenIO(&FContext->pb, url, AVIO_FLAG_WRITE);
  FFileOpened = FOwnsName = r >= 0;
  return r < 0 ? r : 0;
}

int TMuxer::WriteTrailer() {
  if (!HeaderWritten) return 0;
  HeaderWritten = false;
  // A muxer that reads its file back at the end (MP4 "faststart") reads it by the context's
  // name: for that moment it is the partial name.
  char* name = FContext->url;
  if (FPartial.Active()) FContext->url = ff.av_strdup(FileNameToURL(FPartial.Name()).c_str());
  const int r = ff.av_write_trailer(FContext);
  if (FContext->url != name) {
    ff.av_free(FContext->url);
    FContext->url = name;
  }
  FTrailerWritten = r >= 0;
  return r;
}

int TMuxer::Complete() {
  if (!FPartial.Active() || !FTrailerWritten) return 0;
  if (FFileOpened) {
    FFileOpened = false;
    if (const int r = CloseIO(&FContext->pb); r < 0) return r;
  }
  // A name that was free stays claimed only by this run: what appeared there meanwhile is
  // not replaced.
  if (const int e = FPartial.Commit(FMadeByRun); e != 0) return AVERROR(e);
  FOwnsName = true;
  return 0;
}

TMuxer::~TMuxer() {
  const std::string fileName = FileNameFromURL(FContext->url ? FContext->url : "");
  if (FFileOpened) CloseIO(&FContext->pb);
  Streams.clear();
  ff.avformat_free_context(FContext);
  // An output that never received a byte, or the partial output of a failed run, is not left
  // behind (an uncompleted partial file goes with FPartial).
  struct stat st {};
  if (FOwnsName && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_size == 0 || (FDiscard && FMadeByRun)))
    ::unlink(fileName.c_str());
}

}  // namespace tovi
