#include "engine/cover_art.h"

#include "media/loader.h"

namespace tovi {

bool TakesVideoOnlyAsCoverArt(const AVOutputFormat* AFormat) {
  // Such muxers answer the query for their video codec with this tag.
  return AFormat && AFormat->video_codec != AV_CODEC_ID_NONE &&
         ff.avformat_query_codec(AFormat, AFormat->video_codec, FF_COMPLIANCE_NORMAL) ==
             int(MKTAG('A', 'P', 'I', 'C'));
}

bool IsAttachedPicture(const AVStream* AStream) {
  return AStream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         (AStream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

}  // namespace tovi
