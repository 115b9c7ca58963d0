/*
 * Sets up the shared environment of the fuzz targets. InitLibraries loads the engine's libraries
 * and quiets logging. TMemoryInput lets the format library read a byte buffer through its Read and
 * Seek callbacks, which share one position. TTextReader cuts the input into texts, each ended by a
 * 0 byte. A TMemoryInput's context works only while both the object and the bytes it points at are
 * alive.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/loader.h"
#include "media/logger.h"

namespace tovi::fuzz {

void InitLibraries() {
  if (!FFLoader().LoadLibs(EngineLibraries)) {
    std::fprintf(stderr, "cannot load the media libraries: %s\n", FFLoader().LastErrMsg().c_str());
    std::abort();
  }
  FFLogger().SetLogLevel(llQuiet);
}

namespace {
// Size in bytes of the read buffer handed to the I/O context.
constexpr int BufferSize = 4096;
}

TMemoryInput::TMemoryInput(const std::uint8_t* AData, std::size_t ASize)
    : FData(AData), FSize(ASize) {
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(BufferSize));
  // When allocation fails, FContext stays null; callers check Context() before using it.
  if (!buffer) return;
  // The write flag 0 makes the context read-only, and this is passed as opaque so the static
  // callbacks can find the object.
  FContext = ff.avio_alloc_context(buffer, BufferSize, 0, this, &Read, nullptr, &Seek);
  if (!FContext) ff.av_free(buffer);
}

TMemoryInput::~TMemoryInput() {
  if (!FContext) return;
  ff.av_freep(&FContext->buffer);  // the library may have replaced the buffer
  ff.avio_context_free(&FContext);
}

int TMemoryInput::Read(void* AOpaque, std::uint8_t* ABuffer, int ASize) {
  auto* self = static_cast<TMemoryInput*>(AOpaque);
  // Seek keeps FPosition within FSize, and Read advances it by at most left, so this subtraction
  // cannot wrap.
  const std::size_t left = self->FSize - self->FPosition;
  // A negative request counts as 0, which then reports end of file.
  const std::size_t n = std::min(left, std::size_t(std::max(ASize, 0)));
  if (n == 0) return AVERROR_EOF;
  std::memcpy(ABuffer, self->FData + self->FPosition, n);
  self->FPosition += n;
  return int(n);
}

std::int64_t TMemoryInput::Seek(void* AOpaque, std::int64_t AOffset, int AWhence) {
  auto* self = static_cast<TMemoryInput*>(AOpaque);
  // AVSEEK_FORCE is a hint bit; it is cleared so that the whence values below still match.
  AWhence &= ~AVSEEK_FORCE;
  if (AWhence == AVSEEK_SIZE) return std::int64_t(self->FSize);
  std::int64_t base;
  switch (AWhence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = std::int64_t(self->FPosition); break;
    case SEEK_END: base = std::int64_t(self->FSize); break;
    default: return AVERROR(EINVAL);
  }
  // Offsets come from the input itself: keep the sum from overflowing.
  if (AOffset < -base || AOffset > std::int64_t(self->FSize) - base) return AVERROR(EINVAL);
  // With FSize 100, SEEK_END and offset -10, the position becomes 90; an offset of 1 is refused
  // above.
  self->FPosition = std::size_t(base + AOffset);
  return std::int64_t(self->FPosition);
}

std::string TTextReader::Next() {
  if (FPosition >= FSize) return "";
  const auto* begin = FData + FPosition;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, FSize - FPosition));
  const std::size_t length = end ? std::size_t(end - begin) : FSize - FPosition;
  // This steps past the 0 byte. For "ab\0c" (size 4), the first call gives "ab" and the position
  // becomes 3; the second gives "c" and the position becomes 5, past FSize, which AtEnd treats as
  // the end.
  FPosition += length + 1;
  return std::string(reinterpret_cast<const char*>(begin), length);
}

}  // namespace tovi::fuzz
