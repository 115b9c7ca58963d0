// The picture stage: turning upright, the hooks, the output frame clock, cropping, scaling,
// encoding and the preview of every decoded picture, on a thread of its own behind a queue of a
// few pictures, while the worker goes on reading, decoding and coding the sound.
#include <climits>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/pipeline_stage.h"
#include "engine/thread_priority.h"

namespace tovi {

namespace {

// Pictures waiting for the stage: enough to even out pictures of unequal cost, few enough that
// memory stays flat.
constexpr std::size_t PictureQueueDepth = 3;

}  // namespace

bool TCustomFFmpeg::PictureStageFits(const TRunTables& ARun) const {
  // On the main thread the stage's events (hook handlers, the preview) could wait for the very
  // thread that waits for the stage.
  if (IsMainThread()) return false;
  // The worker decides which input to read and when to stop from how far each output has got;
  // with one input and no limits that depends on the inputs alone. Sound paced by pictures (DV)
  // follows the pictures' clock packet by packet.
  if (FJoin || FInputFiles.size() != 1 || FOpts.LimitFileSize != 0 || FOpts.RateEmu) return false;
  for (const int limit : FOpts.FrameLimits)
    if (limit != INT_MAX) return false;
  bool pictures = false;
  for (const TOutputStream& ost : ARun.OutputStreams) {
    if (SoundPacedByPictures(ost)) return false;
    if (ost.EncodingNeeded && ost.Codec && ost.Codec->codec_type == AVMEDIA_TYPE_VIDEO)
      pictures = true;
  }
  return pictures;
}

std::unique_ptr<TPipelineStage> TCustomFFmpeg::StartPictureStage(TRunTables& ARun,
                                                                 TFirstError& AErrors) {
  if (!PictureStageFits(ARun)) return nullptr;
  // The stage's own copy of the stream records: the worker goes on moving its clocks.
  ARun.PictureStreams = ARun.InputStreams;
  TPipelineStage::TSetup setup;
  setup.Depth = PictureQueueDepth;
  setup.Enter = [this] {
    FStageId = std::this_thread::get_id();
    if (const std::shared_ptr<TConvertThread> thread = Thread())
      ApplyThreadPriority(thread->Priority());
  };
  setup.Gate = [this] { PassPauseGate(); };
  setup.Busy = &FStageBusyLock;
  return std::make_unique<TPipelineStage>(std::move(setup), AErrors);
}

void TCustomFFmpeg::QueuePicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  std::shared_ptr<AVFrame> picture(ff.av_frame_alloc(),
                                   [](AVFrame* AFree) { ff.av_frame_free(&AFree); });
  if (!picture || ff.av_frame_ref(picture.get(), AFrame) < 0)
    throw FFmpegException("Out of memory in do_video_out");
  const std::size_t index = std::size_t(&AIst - ARun.InputStreams.data());
  FPictureStage->Push([this, &ARun, index, pts = AIst.PTS, next = AIst.NextPTS, picture] {
    if (FStopRequested) return;
    TInputStream& ist = ARun.PictureStreams[index];
    ist.PTS = pts;
    ist.NextPTS = next;
    DeliverPicture(ARun, ist, picture.get());
  });
}

void TCustomFFmpeg::QueueFlush(TRunTables& ARun, TOutputStream& AOst) {
  if (!FPictureStage || AOst.Codec->codec_type != AVMEDIA_TYPE_VIDEO)
    return FlushEncoder(ARun, AOst);
  FPictureStage->Push([this, &ARun, &AOst] { FlushEncoder(ARun, AOst); });
}

TInputStream& TCustomFFmpeg::PictureSource(TRunTables& ARun, const TOutputStream& AOst) {
  auto& streams = ARun.PictureStreams.empty() ? ARun.InputStreams : ARun.PictureStreams;
  return streams[std::size_t(AOst.SourceIndex)];
}

bool TCustomFFmpeg::OnStageThread() const {
  return FStageId.load() == std::this_thread::get_id();
}

}  // namespace tovi
