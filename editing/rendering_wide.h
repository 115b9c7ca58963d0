// Wide-vector paths of the picture routines, used when the processor has them. Each returns how
// much it did (whole blocks from the start); the caller finishes the rest the ordinary way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi::wide {

// APixels BGR pixels of one row through the colour routine: saturation ASaturation (0..512),
// then AOut (brightness, contrast and anything composed after them). Returns pixels done.
int ApplyColors(std::uint8_t* ARow, int APixels, int ASaturation, const std::uint8_t* AOut);

// ACount bytes through a 256-entry table. Returns bytes done.
std::size_t ApplyTable(std::uint8_t* ABytes, std::size_t ACount, const std::uint8_t* ATable);

}  // namespace tovi::wide
