// The decoding stages: which streams a run decodes on a stage of their own, and how a stage's
// record of a stream is found.
#include "engine/ffmpeg.h"

namespace tovi {

bool TCustomFFmpeg::SoundStageFits(const TRunTables& ARun) const {
  for (const TInputStream& ist : ARun.InputStreams)
    if (ist.DecodingNeeded && ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
  return false;
}

TPipelineStage* TCustomFFmpeg::DecodeStageOf(const TInputStream& AIst) const {
  if (!AIst.DecodingNeeded) return nullptr;
  switch (AIst.Stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      return FDecodeStage;
    case AVMEDIA_TYPE_AUDIO:
      return FSoundStage;
    default:
      return nullptr;
  }
}

std::size_t TCustomFFmpeg::StreamNumber(const TInputStream& AIst) const {
  return std::size_t(FInputFiles[std::size_t(AIst.FileIndex)].FirstStream + AIst.StreamIndex);
}

bool TCustomFFmpeg::Feeds(const TRunTables& ARun, const TOutputStream& AOst,
                          const TInputStream& AIst) {
  if (AOst.SourceIndex < 0) return false;
  const TInputStream& source = ARun.InputStreams[std::size_t(AOst.SourceIndex)];
  return source.FileIndex == AIst.FileIndex && source.StreamIndex == AIst.StreamIndex;
}

}  // namespace tovi
