// The task as the engine component uses it: probes and stored option records per file.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/probe.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Valid indexes run from 0 to MaxFiles - 1; -1 or MaxFiles raises an FFmpegException before any
// array is touched.
void CheckIndex(int AIndex) {
  if (AIndex < 0 || AIndex >= MaxFiles)
    throw FFmpegException(FormatText("File index %d out of range", AIndex));
}

}  // namespace

TFFmpeg::~TFFmpeg() {
  // StopAndWait is called before any member is destroyed.
  StopAndWait();
}

TAVProbe& TFFmpeg::InputProbe(int AIndex) {
  CheckIndex(AIndex);
  // The probe is created on first use and then reused, so repeated calls with the same index
  // return the same object.
  if (!FProbes[AIndex]) FProbes[AIndex] = std::make_shared<TAVProbe>();
  return *FProbes[AIndex];
}

void TFFmpeg::SetInputOptions(int AIndex, const TInputOptions& AOptions) {
  CheckIndex(AIndex);
  FInputRecords[AIndex] = AOptions;
}

void TFFmpeg::SetOutputOptions(int AIndex, const TOutputOptions& AOptions) {
  CheckIndex(AIndex);
  FOutputRecords[AIndex] = AOptions;
}

void TFFmpeg::ClearOutputOptions(int AIndex) {
  CheckIndex(AIndex);
  // emplace() replaces the record with a default-constructed one rather than emptying it, so
  // StoredOutputOptions then returns a pointer to that default record, not nullptr.
  FOutputRecords[AIndex].emplace();
}

const TInputOptions* TFFmpeg::StoredInputOptions(int AIndex) const {
  CheckIndex(AIndex);
  // nullptr means no record was ever set for this index.
  return FInputRecords[AIndex] ? &*FInputRecords[AIndex] : nullptr;
}

const TOutputOptions* TFFmpeg::StoredOutputOptions(int AIndex) const {
  CheckIndex(AIndex);
  return FOutputRecords[AIndex] ? &*FOutputRecords[AIndex] : nullptr;
}

}  // namespace tovi
