/*
 * Unpacks the quality statistics an encoder attaches to a packet into a TCodedFrameInfo, reading
 * every multi-byte field little-endian.
 */
#include "engine/coded_frame.h"

#include <cstring>

namespace tovi {

void ReadCodedFrameInfo(const AVPacket* APacket, TCodedFrameInfo& AInfo) {
  std::size_t size = 0;
  const std::uint8_t* data = ff.av_packet_get_side_data(APacket, AV_PKT_DATA_QUALITY_STATS, &size);
  // Layout: quality (32 bits), picture type (8), error count (8), 2 reserved, errors (64 each).
  if (!data || size < 5) return;
  AInfo.Quality = int(data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24);
  AInfo.PictType = data[4];
  const int errors = size >= 6 ? data[5] : 0;
  for (int i = 0; i < 4; ++i) {
    AInfo.Error[i] = 0;
    // Each of the at most four plane errors needs all eight of its bytes, so plane i is read only
    // when size reaches 16 + 8*i; for example, plane 0 needs 16 bytes.
    if (i < errors && size >= std::size_t(8 + 8 * (i + 1)))
      for (int b = 0; b < 8; ++b) AInfo.Error[i] |= std::int64_t(data[8 + 8 * i + b]) << (8 * b);
  }
  AInfo.Valid = true;
}

}  // namespace tovi
