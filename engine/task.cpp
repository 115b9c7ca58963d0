// Creation, destruction, reset and clean-up of a task.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

// One lock shared by every task in the process.
std::mutex PreviewLock;

TCustomFFmpeg::TCustomFFmpeg() {
  InitOptions();
}

// Stops any run and waits for it before Cleanup frees the files and contexts it uses.
TCustomFFmpeg::~TCustomFFmpeg() {
  StopAndWait();
  Cleanup();
}

void TCustomFFmpeg::InitOptions() {
  FOpts = TOptionState{};
}

void TCustomFFmpeg::CreateOptionContexts() {
  FGeneric.Create(FOpts.ScalerFlags);
}

// Does nothing until the libraries are loaded. It refuses while a run or a pending termination is
// in progress, then clears the termination claim so StartConvert accepts the task again.
void TCustomFFmpeg::Reset() {
  if (!FFLoader().LibsLoaded(EngineLibraries)) return;
  {
    std::lock_guard lk(FStateLock);
    if (FRunning || (FTerminationClaimed && !FTerminated))
      throw FFmpegException("Cannot reset a task while it runs");
    FTerminationClaimed = false;
    FErrorMessage.clear();
  }
  Cleanup();
  InitOptions();
  FJoin = false;
  FRunning = false;
  FStopRequested = false;
  FFinished = false;
  FTerminated = false;
  FHasError = false;
  FTotalDuration = -1;
  // Made after InitOptions, so the contexts use the freshly reset ScalerFlags.
  CreateOptionContexts();
}

void TCustomFFmpeg::Cleanup() {
  if (!FFLoader().LibsLoaded(EngineLibraries)) return;
  FGeneric.Free();
  // Outputs in order; joined outputs share one muxer, closed with its last entry.
  for (TOutputFile& out : FOutputFiles) out.Muxer.reset();
  FOutputFiles.clear();
  for (TInputFile& in : FInputFiles) in.Context.reset();
  FInputFiles.clear();
  FOpts.IntraMatrix.reset();
  FOpts.InterMatrix.reset();
  FOpts.VStatsFileName.clear();
  FOpts.VideoCodecName.clear();
  FOpts.AudioCodecName.clear();
  FOpts.SubtitleCodecName.clear();
  FOpts.VideoStandard.clear();
  FOpts.RcOverride.clear();
  FOpts.VideoLanguage.clear();
  FOpts.AudioLanguage.clear();
  FOpts.SubtitleLanguage.clear();
  FOpts.SubtitleCodecTag = 0;
  FVideoHooks.ReleaseAll();
  FHookConversion.Reset();
  FPreviewConversion.Reset();
  {
    // The previewer is released only while the preview lock is held.
    const auto lk = LockPreview();
    FPreviewer.reset();
  }
  FLastPreviewTime = 0;
  FVideoHooksStopped = false;
}

void TCustomFFmpeg::SetVerbose(int ALevel) {
  FOpts.Verbose = ALevel;
}

std::string TCustomFFmpeg::ErrorMessage() const {
  std::lock_guard lk(FStateLock);
  return FErrorMessage;
}

std::string TCustomFFmpeg::LastErrMsg() const {
  return FLastErrMsg;
}

std::shared_ptr<TConvertThread> TCustomFFmpeg::Thread() const {
  std::lock_guard lk(FStateLock);
  return FThread;
}

void TCustomFFmpeg::Log(TLogLevel ALevel, const std::string& AMsg) const {
  if (CheckingValues) return;  // the real task says it again
  FFLogger().Log(this, ALevel, AMsg);
}

// The last error wins: ErrorMessage returns the most recent message, and FHasError stays set until
// Reset.
void TCustomFFmpeg::LogError(const std::string& AMsg) {
  Log(llQuiet, AMsg);
  {
    std::lock_guard lk(FStateLock);
    FErrorMessage = AMsg;
  }
  FHasError = true;
}

}  // namespace tovi
