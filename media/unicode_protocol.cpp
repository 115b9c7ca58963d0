/*
 * Gives the media libraries a file-descriptor I/O path for URLs starting with UnicodeURLPrefix and
 * leaves other URLs to the libraries' own protocols. The Unicode... functions do the POSIX work,
 * the callbacks turn their results into library error codes, and OpenUnicodeIO wraps a connection
 * in an AVIOContext that owns it. The open calls choose a path by the URL's prefix and the close
 * calls by the context's seek callback, so one close call serves both kinds.
 */
#include "media/unicode_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "media/loader.h"

namespace tovi {

bool NeedsUnicodeURL(const std::string&) {
  return false;
}

// Names pass unchanged at any length: cutting a path short would open another file.
std::string FileNameToURL(const std::string& AFileName) {
  return AFileName;
}

bool IsUnicodeURL(const std::string& AURL) {
  return AURL.size() > UnicodeURLPrefixLength &&
         AURL.compare(0, UnicodeURLPrefixLength, UnicodeURLPrefix) == 0;
}

std::string FileNameFromURL(const std::string& AURL) {
  return IsUnicodeURL(AURL) ? AURL.substr(UnicodeURLPrefixLength) : AURL;
}

void RegisterUnicodeProtocol() {}

// Writing creates or truncates with mode 0666 before the umask. Failure returns -2 with errno
// telling why, set to EISDIR for a directory, which open may accept read-only.
int UnicodeOpen(TUnicodeConnection& AConn, const std::string& AURL, int AFlags) {
  int mode = O_RDONLY;
  if (AFlags & AVIO_FLAG_WRITE)
    mode = ((AFlags & AVIO_FLAG_READ) ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  const int fd = ::open(FileNameFromURL(AURL).c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) return -2;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -2;
  }
  AConn.Handle = fd;
  return 0;
}

int UnicodeRead(TUnicodeConnection& AConn, std::uint8_t* ABuffer, int ASize) {
  ssize_t n;
  // Retries reads cut short by a signal; 0 means end of file.
  do n = ::read(AConn.Handle, ABuffer, std::size_t(ASize));
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : int(n);
}

int UnicodeWrite(TUnicodeConnection& AConn, const std::uint8_t* ABuffer, int ASize) {
  int done = 0;
  // Loops because write may take fewer bytes; a zero-byte write counts as failure so the loop
  // cannot spin.
  while (done < ASize) {
    const ssize_t n = ::write(AConn.Handle, ABuffer + done, std::size_t(ASize - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += int(n);
  }
  return done;
}

std::int64_t UnicodeSeek(TUnicodeConnection& AConn, std::int64_t APosition, int AWhence) {
  // AVSEEK_SIZE asks for the length without moving the position.
  AWhence &= ~AVSEEK_FORCE;
  if (AWhence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(AConn.Handle, &st) == 0 ? std::int64_t(st.st_size) : -1;
  }
  static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Only whence 0, 1 and 2 pass, mapped through the table.
  if (AWhence < 0 || AWhence > 2) return -1;
  const off_t pos = ::lseek(AConn.Handle, off_t(APosition), origins[AWhence]);
  return pos < 0 ? -1 : std::int64_t(pos);
}

int UnicodeClose(TUnicodeConnection& AConn) {
  if (AConn.Handle < 0) return 0;
  const int rc = ::close(AConn.Handle);
  // A second close then returns 0.
  AConn.Handle = -1;
  return rc == 0 ? 0 : -1;
}

namespace {

constexpr int IOBufferSize = 32768;

// The I/O context callbacks: the protocol's results in the library's error codes.
int ReadPacket(void* AOpaque, std::uint8_t* ABuffer, int ASize) {
  const int n = UnicodeRead(*static_cast<TUnicodeConnection*>(AOpaque), ABuffer, ASize);
  // The library wants end of file as AVERROR_EOF, not 0.
  return n > 0 ? n : n == 0 ? AVERROR_EOF : AVERROR(EIO);
}

int WritePacket(void* AOpaque, std::uint8_t* ABuffer, int ASize) {
  const int n = UnicodeWrite(*static_cast<TUnicodeConnection*>(AOpaque), ABuffer, ASize);
  return n < 0 ? AVERROR(EIO) : n;
}

std::int64_t SeekPacket(void* AOpaque, std::int64_t APosition, int AWhence) {
  const std::int64_t r =
      UnicodeSeek(*static_cast<TUnicodeConnection*>(AOpaque), APosition, AWhence);
  return r < 0 ? AVERROR(EIO) : r;
}

// Every context of ours has this seek callback; nothing else has.
bool IsUnicodeIO(const AVIOContext* APB) {
  return APB && APB->seek == &SeekPacket;
}

int OpenUnicodeIO(AVIOContext** APB, const std::string& AURL, int AFlags) {
  auto conn = std::make_unique<TUnicodeConnection>();
  // Cleared so a failure that sets no errno reports ENOENT.
  errno = 0;
  if (UnicodeOpen(*conn, AURL, AFlags) < 0) return errno ? AVERROR(errno) : AVERROR(ENOENT);
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(IOBufferSize));
  AVIOContext* pb =
      buffer ? ff.avio_alloc_context(buffer, IOBufferSize, (AFlags & AVIO_FLAG_WRITE) ? 1 : 0,
                                     conn.get(), (AFlags & AVIO_FLAG_READ) ? ReadPacket : nullptr,
                                     (AFlags & AVIO_FLAG_WRITE) ? WritePacket : nullptr, SeekPacket)
             : nullptr;
  // The buffer and descriptor are released here; the unique_ptr frees the connection.
  if (!pb) {
    ff.av_free(buffer);
    UnicodeClose(*conn);
    return AVERROR(ENOMEM);
  }
  pb->opaque = conn.release();  // owned by the context until CloseIO
  *APB = pb;
  return 0;
}

}  // namespace

int OpenIO(AVIOContext** APB, const std::string& AURL, int AFlags,
           const AVIOInterruptCB* AInterrupt, AVDictionary** AOptions) {
  *APB = nullptr;
  // *APB was cleared so failure leaves null; prefixed URLs ignore AInterrupt and AOptions.
  if (IsUnicodeURL(AURL)) return OpenUnicodeIO(APB, AURL, AFlags);
  return ff.avio_open2(APB, AURL.c_str(), AFlags, AInterrupt, AOptions);
}

int CloseIO(AVIOContext** APB) {
  AVIOContext* pb = *APB;
  if (!pb) return 0;
  if (!IsUnicodeIO(pb)) return ff.avio_closep(APB);
  // Flushing before reading pb->error lets a failed write of the last buffered bytes show in the
  // result.
  if (pb->write_flag) ff.avio_flush(pb);
  const int error = pb->error;
  std::unique_ptr<TUnicodeConnection> conn(static_cast<TUnicodeConnection*>(pb->opaque));
  const int closed = UnicodeClose(*conn);
  // Freed through pb->buffer, which the library may have replaced, since avio_context_free leaves
  // the buffer.
  ff.av_freep(&pb->buffer);
  ff.avio_context_free(APB);
  // A stream error takes precedence over a failed close.
  if (error < 0) return error;
  return closed < 0 ? AVERROR(EIO) : 0;
}

int OpenInputFile(AVFormatContext** ACtx, const std::string& AURL, const AVInputFormat* AFormat,
                  AVDictionary** AOptions) {
  if (!IsUnicodeURL(AURL)) return ff.avformat_open_input(ACtx, AURL.c_str(), AFormat, AOptions);
  // A demuxer that opens its files itself by name gets the plain path.
  if (AFormat && (AFormat->flags & AVFMT_NOFILE))
    return ff.avformat_open_input(ACtx, FileNameFromURL(AURL).c_str(), AFormat, AOptions);

  // *ACtx is cleared at once so after a failure the caller holds no freed context.
  AVFormatContext* ctx = *ACtx ? *ACtx : ff.avformat_alloc_context();
  *ACtx = nullptr;
  if (!ctx) return AVERROR(ENOMEM);
  AVIOContext* pb = nullptr;
  const int opened = OpenIO(&pb, AURL, AVIO_FLAG_READ);
  if (opened < 0) {
    ff.avformat_free_context(ctx);
    return opened;
  }
  ctx->pb = pb;  // marks the context as custom I/O
  *ACtx = ctx;
  const int r = ff.avformat_open_input(ACtx, AURL.c_str(), AFormat, AOptions);
  if (r < 0) CloseIO(&pb);  // the library freed the context but leaves custom I/O alone
  return r;
}

void CloseInputFile(AVFormatContext** ACtx) {
  if (!*ACtx) return;
  // Taken before closing frees the context; avformat_close_input leaves custom I/O open, while a
  // pb the library opened it closes itself.
  AVIOContext* pb = ((*ACtx)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*ACtx)->pb : nullptr;
  ff.avformat_close_input(ACtx);
  if (IsUnicodeIO(pb)) CloseIO(&pb);
}

}  // namespace tovi
