// Enumerations and records shared by the player's parts.
#pragma once

#include <cstdint>

namespace tovi {

enum TPlayState : std::uint8_t { psPlay, psPause, psResume, psStep, psStop, psEnd };
const char* PlayStateName(TPlayState AState);

enum TAudioDriver : std::uint8_t { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver : std::uint8_t { vdDefault, vdDirectDraw, vdGDI };

// A set whose byte value is handed to the library's seek; only the low four bits count.
using TSeekFlags = std::uint8_t;
constexpr TSeekFlags sfBackward = 1;  // seek backward
constexpr TSeekFlags sfByte = 2;      // the position is a byte offset
constexpr TSeekFlags sfAny = 4;       // any frame, not only key frames
constexpr TSeekFlags sfFrame = 8;     // the position is a frame number
// Precise: after the key-frame seek, the pictures and sound before the position are decoded
// but not played, so the first picture shown is the one at the position (the last one when
// the position lies past the end). For windows that must show the frame a conversion starting
// there holds; slower than the plain key-frame seek.
constexpr TSeekFlags sfExact = 16;

// The audio volume, 0 (silent) to 128 (full).
using TAudioVolume = int;
constexpr TAudioVolume MaxAudioVolume = 128;

}  // namespace tovi
