// What an encoder reports about a coded frame: quality, picture type and plane errors.
#pragma once

#include "engine/stream_tables.h"

namespace tovi {

// Reads the packet's quality statistics; leaves AInfo unchanged when the packet has none.
void ReadCodedFrameInfo(const AVPacket* APacket, TCodedFrameInfo& AInfo);

}  // namespace tovi
