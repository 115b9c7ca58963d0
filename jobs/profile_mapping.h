// An output profile, the user's choices for it, the source and the job's zoom mode and crop
// become the options of one conversion task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "jobs/job_record.h"
#include "jobs/message_box.h"
#include "jobs/number_text.h"
#include "engine/option_records.h"
#include "media/probe.h"

namespace tovi {

// What the mapping needs to know of the source: its first video and first audio stream.
// Values of a missing stream stay -1.
struct TSourceValues {
  int VideoStreamCount = 0;
  int AudioStreamCount = 0;
  int Width = -1, Height = -1;
  int VideoBitRate = -1;  // bit/s
  int AudioSampleRate = -1;
  int AudioBitRate = -1;  // bit/s
  // What stream copy and the size estimate look at as well.
  std::string VideoCodec, AudioCodec;  // codec names ("h264", "aac"); "" without the stream
  int FrameRateNum = -1, FrameRateDen = -1;
  std::string PixelFormat;     // "yuv420p"
  double DisplayAspect = 0;    // width / height as shown; 0 when the pixels are square
  int AudioChannels = -1;
  std::int64_t DurationUS = -1;
  std::int64_t FileSize = -1;  // bytes
};
TSourceValues SourceValuesOf(TAVProbe& AProbe);

// Where the mapping reads from and whom it asks.
struct TMappingEnv {
  std::string SettingsIniPath;
  std::string ProfileIniPath;
  TMessageBoxes* Boxes = nullptr;  // the frame size question; without it the answer is Yes
  // Told about every question asked and its answer.
  std::function<void(const std::string&)> OnNote;
  // Set: no stream is copied, every one is encoded; the text says why ("Always re-encode").
  std::string NoCopyReason;
};

// The values the list "kind" ("audiosamplerate", "audiobitrate", "videobitrate") of the
// profile section accepts, tested for AValue (Hz, or bit/s for the bit rates). A bound that
// is not a number raises EConvertError.
bool SourceValueInRange(const std::string& AProfileIniPath, const std::string& ASection,
                        const std::string& AKind, double AValue);

// Fills the task's options for the job: disc target, codecs, rates, size, zoom geometry.
// AOutput comes reset, with FileName set and the job's crop copied when it has one. Choices
// come from the settings section of the code; a profile the user never stored choices for
// uses the profile's default choices. May ask the frame size question through AEnv.Boxes.
// Raises EConvertError when a value list bound, a profile fallback or the volume is no number.
void MapProfileToOptions(const TlvFilesRecord& AJob, int AFormatCode, TOutputOptions& AOutput,
                         const TSourceValues& ASource, TInputOptions& AInput,
                         const TMappingEnv& AEnv);

// Encoder names of older libraries that a settings file may still hold, replaced by the
// encoder that does the same today; each replacement is told to ANote.
void UseCurrentEncoderNames(TOutputOptions& AOutput,
                            const std::function<void(const std::string&)>& ANote);

}  // namespace tovi
