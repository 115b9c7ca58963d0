// What an encoder is told about the colours of its pictures: the primaries, transfer, matrix
// and range of the source, as the conversion into the encoder's pixel format leaves them.
#pragma once

#include "media/ff_headers.h"

namespace tovi {

// Fills the colour fields of AEncoder that are still unspecified (options given for the
// encoder win) from ADecoder, for pictures converted from the decoder's pixel format to the
// encoder's: YUV to YUV keeps the matrix (and the range, unless a full-range "J" format becomes
// a limited one); RGB made into YUV is BT.601 limited range, the scaler's default; pictures
// made RGB are RGB, full range. Primaries and transfer are never converted.
void DescribeColours(const AVCodecContext* ADecoder, AVCodecContext* AEncoder);

}  // namespace tovi
