// Muxers whose video is a cover picture only (MP3 and the like), and the source streams that
// are such pictures.
#pragma once

#include "media/ff_headers.h"

namespace tovi {

// The muxer takes a video stream only as an attached picture.
bool TakesVideoOnlyAsCoverArt(const AVOutputFormat* AFormat);
bool IsAttachedPicture(const AVStream* AStream);

}  // namespace tovi
