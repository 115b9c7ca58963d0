/*
 * Asks the loaded media libraries the questions the stream copy rules need: which codec an encoder
 * or a format's default makes, whether the output container accepts a source codec, and whether a
 * trim start falls on a video key frame. CopyFactsOf gathers the answers into one TCopyFacts. It
 * skips every lookup when a reason against copying is already given, and it opens the source file
 * only when the video codecs already match.
 */
#include "jobs/copy_facts.h"

#include <cstdlib>

#include "media/loader.h"
#include "media/unicode_protocol.h"

namespace tovi {

namespace {

// A forced format name wins when the libraries know it. Otherwise, and also when the forced name
// is unknown, the format is guessed from the output file name.
const AVOutputFormat* OutputFormatOf(const TOutputOptions& AOutput) {
  if (!AOutput.FileFormat.empty())
    if (const AVOutputFormat* f = ff.av_guess_format(AOutput.FileFormat.c_str(), nullptr, nullptr))
      return f;
  return ff.av_guess_format(nullptr, AOutput.FileName.c_str(), nullptr);
}

// Maps a codec name such as "h264" to its id through the codec descriptors. An unknown name gives
// AV_CODEC_ID_NONE, which the callers treat as no match.
AVCodecID CodecIdOf(const std::string& AName) {
  const AVCodecDescriptor* d = ff.avcodec_descriptor_get_by_name(AName.c_str());
  return d ? d->id : AV_CODEC_ID_NONE;
}

}  // namespace

std::string EncoderCodecName(const std::string& AEncoder, bool AVideo,
                             const TOutputOptions& AOutput) {
  AVCodecID id = AV_CODEC_ID_NONE;
  // When no encoder is named, the output format's default codec for that stream kind stands in.
  if (AEncoder.empty()) {
    if (const AVOutputFormat* f = OutputFormatOf(AOutput))
      id = AVideo ? f->video_codec : f->audio_codec;
  } else if (const AVCodec* c = ff.avcodec_find_encoder_by_name(AEncoder.c_str())) {
    id = c->id;
  }
  if (id == AV_CODEC_ID_NONE) return "";
  const char* name = ff.avcodec_get_name(id);
  return name ? name : "";
}

bool ContainerTakesCodec(const TOutputOptions& AOutput, const std::string& ACodec) {
  const AVOutputFormat* f = OutputFormatOf(AOutput);
  const AVCodecID id = CodecIdOf(ACodec);
  // avformat_query_codec returns 1 only for a supported codec; 0 and negative answers both count
  // as not taken.
  return f && id != AV_CODEC_ID_NONE && ff.avformat_query_codec(f, id, FF_COMPLIANCE_NORMAL) == 1;
}

bool KeyFrameAt(const std::string& AFile, std::int64_t AStartUS) {
  AVFormatContext* raw = nullptr;
  if (OpenInputFile(&raw, FileNameToURL(AFile), nullptr) < 0) return false;
  TInputContextPtr ctx(raw);
  if (ff.avformat_find_stream_info(raw, nullptr) < 0) return false;
  const int index = ff.av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  const AVStream* st = raw->streams[index];
  // The trim counts from the file's start, while packet times include the container's start_time,
  // so the target is shifted by that time when it is known.
  const std::int64_t target = AStartUS + (raw->start_time != AV_NOPTS_VALUE ? raw->start_time : 0);
  // Half a frame either way is still the frame at the start.
  const AVRational rate = st->r_frame_rate;
  // This is half a frame in microseconds: at 30000/1001 fps it is 500000*1001/30000, about 16683
  // us. Without a frame rate it is 1000 us.
  const std::int64_t slack =
      rate.num > 0 && rate.den > 0 ? std::int64_t(500000.0 * rate.den / rate.num) : 1000;
  // The seek goes to the key frame at or before the target, as the engine's does.
  if (ff.av_seek_frame(raw, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  AVPacket* packet = ff.av_packet_alloc();
  bool found = false;
  // No more than 2000 packets are read, so a stream with no matching key frame cannot keep the
  // loop reading to the end of the file.
  for (int read = 0; read < 2000 && ff.av_read_frame(raw, packet) >= 0; ++read) {
    const bool ours = packet->stream_index == index && packet->pts != AV_NOPTS_VALUE;
    const std::int64_t pts = ours ? ff.av_rescale_q(packet->pts, st->time_base, AV_TIME_BASE_Q) : 0;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    // The stream, time and key flag are taken out first, so the packet is released on every path
    // before the checks.
    ff.av_packet_unref(packet);
    if (!ours) continue;
    // A match needs the key flag and a time within half a frame of the target: at 25 fps that is
    // 20,000 us either side.
    if (key && std::llabs(pts - target) <= slack) {
      found = true;
      break;
    }
    // Decode order may hold earlier pictures after a later one: look a few frames further.
    if (pts > target + 16 * slack) break;
  }
  ff.av_packet_free(&packet);
  return found;
}

TCopyFacts CopyFactsOf(const TlvFilesRecord& AJob, const TOutputOptions& AOutput,
                       const TSourceValues& ASource, const std::string& ANoCopyReason) {
  TCopyFacts f;
  f.NoCopyReason = ANoCopyReason;
  // With a reason against copying, no library lookup runs, and the facts keep their default values
  // beside the reason.
  if (!ANoCopyReason.empty()) return f;
  f.VideoEncoderCodec = EncoderCodecName(AOutput.VideoCodec, true, AOutput);
  f.AudioEncoderCodec = EncoderCodecName(AOutput.AudioCodec, false, AOutput);
  // A source with no codec name never counts as taken by the container.
  f.ContainerTakesVideo =
      !ASource.VideoCodec.empty() && ContainerTakesCodec(AOutput, ASource.VideoCodec);
  f.ContainerTakesAudio =
      !ASource.AudioCodec.empty() && ContainerTakesCodec(AOutput, ASource.AudioCodec);
  // Read only when the codecs match: otherwise the video is encoded anyway.
  if (AJob.TrimStart > 0 && ASource.VideoStreamCount > 0 && !AOutput.DisableVideo &&
      f.VideoEncoderCodec == ASource.VideoCodec)
    f.TrimStartOnKeyFrame = KeyFrameAt(AJob.SourceFile, AJob.TrimStart);
  return f;
}

}  // namespace tovi
