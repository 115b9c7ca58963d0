// Shared parts of the fuzz targets: library start-up and input from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/ff_headers.h"

namespace tovi::fuzz {

// Loads the engine's libraries from the system and silences the logger, so that the fuzzer's
// own output stays readable. Aborts when the libraries cannot be loaded.
void InitLibraries();

// Reading bytes held in memory through an I/O context of the format library. The bytes must
// outlive the context.
class TMemoryInput {
 public:
  TMemoryInput(const std::uint8_t* AData, std::size_t ASize);
  ~TMemoryInput();
  TMemoryInput(const TMemoryInput&) = delete;
  TMemoryInput& operator=(const TMemoryInput&) = delete;

  AVIOContext* Context() const { return FContext; }

 private:
  static int Read(void* AOpaque, std::uint8_t* ABuffer, int ASize);
  static std::int64_t Seek(void* AOpaque, std::int64_t AOffset, int AWhence);

  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
  AVIOContext* FContext = nullptr;
};

// The fuzzer's bytes split into texts: each 0 byte ends one. Gives the empty text past the end.
class TTextReader {
 public:
  TTextReader(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
  std::string Next();
  bool AtEnd() const { return FPosition >= FSize; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
};

}  // namespace tovi::fuzz
