// The run: set-up of the stream tables, the packet loop and the end of the run.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"
#include "media/unicode_protocol.h"

namespace tovi {

void TCustomFFmpeg::Transcode() {
  TRunTables run;  // freed on every path out of the run
  BuildInputStreams(run);
  MapStreams(run);
  SetupOutputStreams(run);
  // Decoders first: a subtitle encoder starts from its decoder's header.
  OpenDecoders(run);
  OpenEncoders(run);
  InitInputTimestamps(run);
  CopyMetadataMaps(run);
  CopyChapters();
  OpenBitstreamFilters();
  WriteHeaders(run);
  LogStreamMapping(run);

  run.StartTime = ff.av_gettime();
  run.LastReportTime = run.StartTime;
  for (TInputFile& file : FInputFiles) file.NoPacket = false;

  // The stages go (dropping what waits) before the tables they work on; each one after the
  // stages it hands on to, so that none stays waiting for room in a queue.
  TFirstError errors;
  struct TStageScope {
    TCustomFFmpeg& Task;
    ~TStageScope() {
      Task.FPictureStage = Task.FHookStage = Task.FDecodeStage = Task.FSoundStage = nullptr;
      Task.FStageId = Task.FHookStageId = Task.FDecodeStageId = Task.FSoundStageId =
          std::thread::id();
    }
  } scope{*this};  // after the stages have ended
  std::unique_ptr<TPipelineStage> soundStage, decodeStage, hookStage, pictureStage;
  if (PictureStageFits(run)) {
    // Each stage has its own copy of the stream records: the worker goes on moving its clocks.
    run.PictureStreams = run.InputStreams;
    pictureStage = StartStage(errors, FStageId, &FStageBusyLock, PictureQueueDepth, "tovi picture");
    FPictureStage = pictureStage.get();
    if (HookStageFits(run)) {
      run.HookStreams = run.InputStreams;
      hookStage = StartStage(errors, FHookStageId, nullptr, PictureQueueDepth, "tovi hook");
      FHookStage = hookStage.get();
    }
    run.DecodeStreams = run.InputStreams;
    decodeStage = StartStage(errors, FDecodeStageId, nullptr, PacketQueueDepth, "tovi decode");
    FDecodeStage = decodeStage.get();
    if (SoundStageFits(run)) {
      soundStage = StartStage(errors, FSoundStageId, &FSoundBusyLock, SoundQueueDepth, "tovi sound");
      FSoundStage = soundStage.get();
    }
  }
  try {
    PacketLoop(run);
    FinishRun(run);
  } catch (...) {
    // An error of any thread stops every stage; what failed first is reported. Each stage goes
    // before those that hand on to it, which frees one waiting to hand it a picture.
    errors.Keep(std::current_exception());
    for (const auto* stage : {&pictureStage, &hookStage, &decodeStage, &soundStage})
      if (*stage) (*stage)->Abort();
    errors.Raise();
  }
}

void TCustomFFmpeg::FinishRun(TRunTables& ARun) {
  for (TInputStream& ist : ARun.InputStreams)
    if (ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ARun, ist, nullptr);
    }
  for (TPipelineStage* stage : {FSoundStage, FDecodeStage, FHookStage, FPictureStage})
    if (stage) stage->Finish();
  EndHeldSound(ARun);
  for (int o = 0; o < OutputFileCount(); ++o) {
    if (FJoin && o > 0) break;
    // A run that read to the end yet wrote nothing has failed. (A Matroska file closed without
    // a packet cannot even be read back.)
    if (!StopRequested() && FOutputFiles[o].Muxer->PacketsWritten == 0)
      throw FFmpegException(FormatText("Output file #%d is empty, nothing was written", o));
    if (const int r = FOutputFiles[o].Muxer->WriteTrailer(); r < 0)
      throw FFmpegException(ErrorText("av_write_trailer()", r));
  }
  Report(ARun, -1, true);  // reads the sizes from the open files
  for (int o = 0; o < OutputFileCount() && !(FJoin && o > 0); ++o)
    if (const int r = FOutputFiles[o].Muxer->Complete(); r < 0)
      throw FFmpegException(ErrorText(FileNameFromURL(OutputContext(o)->url), r));
  for (const TOutputStream& ost : ARun.OutputStreams)
    if (ost.EncodingNeeded) FOpenEncoders.Close(ost.Codec);
  for (const TInputStream& ist : ARun.InputStreams)
    if (ist.DecodingNeeded) FOpenDecoders.Close(ist.Decoder);
  MarkRunEnd();
}

}  // namespace tovi
