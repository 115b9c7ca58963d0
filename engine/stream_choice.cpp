/*
 * Ranks one input's streams for automatic mapping and tells whether two streams share a program.
 * StreamPreference adds a large bonus for the stream that av_find_best_stream picks to the
 * stream's frame or packet rate. ChosenStream skips discarded streams and adds a still larger
 * bonus when a stream shares a program with the anchor, then keeps the highest score.
 */
#include "engine/stream_choice.h"

#include "media/loader.h"

namespace tovi {

namespace {

// For video, uses the average rate, then the real base rate, and 0 when neither is valid. For
// audio, divides the sample rate by the frame size, taking 1024 when the size is unknown:
// 48000/1024 gives 46.875.
double FrameRate(const AVStream* AStream) {
  const AVCodecParameters* par = AStream->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (AStream->avg_frame_rate.num > 0 && AStream->avg_frame_rate.den > 0)
      return av_q2d(AStream->avg_frame_rate);
    if (AStream->r_frame_rate.num > 0 && AStream->r_frame_rate.den > 0)
      return av_q2d(AStream->r_frame_rate);
    return 0;
  }
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
    return double(par->sample_rate) / (par->frame_size > 0 ? par->frame_size : 1024);
  return 0;
}

bool InProgram(const AVProgram* AProgram, int AStream) {
  for (unsigned k = 0; k < AProgram->nb_stream_indexes; ++k)
    if (int(AProgram->stream_index[k]) == AStream) return true;
  return false;
}

}  // namespace

double StreamPreference(const AVFormatContext* AContext, int AStream) {
  const AVStream* st = AContext->streams[AStream];
  const bool preferred =
      ff.av_find_best_stream(const_cast<AVFormatContext*>(AContext), st->codecpar->codec_type, -1,
                             -1, nullptr, 0) == AStream;
  // 1e9 outweighs any realistic frame rate, so the library's pick always ranks first.
  return (preferred ? 1e9 : 0) + FrameRate(st);
}

bool SameProgram(const AVFormatContext* AContext, int AStream, int AOther) {
  for (unsigned p = 0; p < AContext->nb_programs; ++p) {
    const AVProgram* program = AContext->programs[p];
    if (program->discard != AVDISCARD_ALL && InProgram(program, AStream) &&
        InProgram(program, AOther))
      return true;
  }
  return false;
}

int ChosenStream(const AVFormatContext* AContext, AVMediaType AType, int AAnchor) {
  int best = -1;
  double bestScore = -1;
  for (unsigned s = 0; s < AContext->nb_streams; ++s) {
    const AVStream* st = AContext->streams[s];
    if (st->codecpar->codec_type != AType || st->discard == AVDISCARD_ALL) continue;
    const bool together = AAnchor >= 0 && SameProgram(AContext, AAnchor, int(s));
    const double score = (together ? 1e12 : 0) + StreamPreference(AContext, int(s));
    // The strict comparison keeps the earlier stream on a tie. When no stream qualifies, -1 is
    // returned.
    if (score > bestScore) {
      best = int(s);
      bestScore = score;
    }
  }
  return best;
}

}  // namespace tovi
