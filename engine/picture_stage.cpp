// The picture stages: the output frame clock, cropping, scaling, encoding, muxing and the
// preview of every decoded picture on the picture stage; turning upright and the hooks, when a
// run has them, on a hook stage before it. Each runs on a thread of its own behind a queue of a
// few pictures, while the stages before them go on reading and decoding.
#include <climits>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/pipeline_stage.h"
#include "engine/thread_name.h"
#include "engine/thread_priority.h"

namespace tovi {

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

bool TCustomFFmpeg::HookStageFits(const TRunTables& ARun) const {
  if (OnCustomHook || !FVideoHooks.Empty()) return true;
  for (const TInputStream& ist : ARun.InputStreams)
    if (ist.Turn.Turns()) return true;
  return false;
}

std::unique_ptr<TPipelineStage> TCustomFFmpeg::StartStage(TFirstError& AErrors,
                                                          std::atomic<std::thread::id>& AThreadId,
                                                          std::mutex* ABusy,
                                                          std::size_t ADepth,
                                                          const char* AName) {
  TPipelineStage::TSetup setup;
  setup.Depth = ADepth;
  setup.Enter = [this, &AThreadId, AName] {
    AThreadId = std::this_thread::get_id();
    NameThisThread(AName);
    if (const std::shared_ptr<TConvertThread> thread = Thread())
      ApplyThreadPriority(thread->Priority());
  };
  setup.Gate = [this] { PassPauseGate(); };
  setup.Busy = ABusy;
  return std::make_unique<TPipelineStage>(std::move(setup), AErrors);
}

namespace {

std::shared_ptr<AVFrame> SharedFrame(AVFrame* AFrame) {
  return std::shared_ptr<AVFrame>(AFrame, [](AVFrame* AFree) { ff.av_frame_free(&AFree); });
}

}  // namespace

void TCustomFFmpeg::QueuePicture(TRunTables& ARun, TInputStream& AIst, AVFrame* AFrame) {
  std::shared_ptr<AVFrame> picture = SharedFrame(ff.av_frame_alloc());
  if (!picture || ff.av_frame_ref(picture.get(), AFrame) < 0)
    throw FFmpegException("Out of memory in do_video_out");
  const std::size_t index = StreamNumber(AIst);
  if (!FHookStage) {
    // Without hooks and turning nothing comes before the frame clock.
    ++FFrameCount;
    if (!TrimToRecording(AIst, picture.get())) return;
    return QueueEncode(ARun, index, AIst.PTS, AIst.NextPTS, FFrameCount, std::move(picture));
  }
  FHookStage->Push([this, &ARun, index, pts = AIst.PTS, next = AIst.NextPTS, picture] {
    if (!FStopRequested) HookPicture(ARun, index, pts, next, picture);
  });
}

void TCustomFFmpeg::HookPicture(TRunTables& ARun, std::size_t AIndex, std::int64_t APTS,
                                std::int64_t ANextPTS, std::shared_ptr<AVFrame> APicture) {
  TInputStream& ist = ARun.HookStreams[AIndex];
  ist.PTS = APTS;
  ist.NextPTS = ANextPTS;
  if (ist.Turn.Turns()) APicture = SharedFrame(TurnUpright(ist, APicture.get()).release());
  PreProcessPicture(ARun, ist, APicture.get());
  if (!TrimToRecording(ist, APicture.get())) return;
  QueueEncode(ARun, AIndex, ist.PTS, ist.NextPTS, FFrameCount, std::move(APicture));
}

void TCustomFFmpeg::QueueEncode(TRunTables& ARun, std::size_t AIndex, std::int64_t APTS,
                                std::int64_t ANextPTS, int ANumber,
                                std::shared_ptr<AVFrame> APicture) {
  FPictureStage->Push([this, &ARun, AIndex, APTS, ANextPTS, ANumber, APicture] {
    if (FStopRequested) return;
    TInputStream& ist = ARun.PictureStreams[AIndex];
    ist.PTS = APTS;
    ist.NextPTS = ANextPTS;
    EncodePicture(ARun, ist, APicture.get(), ANumber);
  });
}

void TCustomFFmpeg::QueueFlush(TRunTables& ARun, TOutputStream& AOst) {
  if (!FPictureStage || AOst.Codec->codec_type != AVMEDIA_TYPE_VIDEO)
    return FlushEncoder(ARun, AOst);
  const auto flush = [this, &ARun, &AOst] {
    FPictureStage->Push([this, &ARun, &AOst] { FlushEncoder(ARun, AOst); });
  };
  // After the pictures still waiting in the hook stage.
  if (FHookStage)
    FHookStage->Push(flush);
  else
    flush();
}

TInputStream& TCustomFFmpeg::PictureSource(TRunTables& ARun, const TOutputStream& AOst) {
  auto& streams = ARun.PictureStreams.empty() ? ARun.InputStreams : ARun.PictureStreams;
  return streams[std::size_t(AOst.SourceIndex)];
}

bool TCustomFFmpeg::OnStageThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return FStageId.load() == self || FHookStageId.load() == self ||
         FDecodeStageId.load() == self || FSoundStageId.load() == self;
}

}  // namespace tovi
