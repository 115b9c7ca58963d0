/*
 * Checks NAME=VALUE lines before any conversion by feeding them to two throwaway TFFmpeg tasks put
 * in value-checking mode. RefusedOptionLine resets both tasks and passes each list through
 * Refused, which parses the texts, skips lines only a real run can judge and returns the first
 * SetOption exception as text. When the output lines set a sample rate and an output name is
 * known, AudioEncoder picks the encoder the output would use and SampleRateRefusal checks the rate
 * against the encoder's list.
 */
#include "engine/option_check.h"

#include <algorithm>
#include <exception>

#include "engine/ffmpeg.h"
#include "engine/option_values.h"
#include "media/text_helpers.h"

namespace tovi {

std::string SampleRateRefusal(const AVCodec* AEncoder, int ARate) {
  // A missing encoder, or an empty or absent rate list, means no refusal.
  if (!AEncoder || !AEncoder->supported_samplerates || !AEncoder->supported_samplerates[0])
    return "";
  int lowest = AEncoder->supported_samplerates[0], highest = lowest;
  for (const int* r = AEncoder->supported_samplerates; *r; ++r) {
    lowest = std::min(lowest, *r);
    highest = std::max(highest, *r);
  }
  // Only the lower bound refuses. For example, with rates 8000..48000, 96000 passes, while 4000
  // gives "ar=4000: the … encoder takes sample rates from 8000 to 48000 Hz".
  if (ARate >= lowest) return "";
  return FormatText("ar=%d: the %s encoder takes sample rates from %d to %d Hz", ARate,
                    AEncoder->name, lowest, highest);
}

namespace {

// Lines a task leaves to the records (streams, presets, filters), that act on the whole
// program (modules loaded, lists printed) or that are measured against the input's picture
// (crop bands): the real task checks them.
bool LeftToTheTask(const TOptionLine& ALine) {
  for (const char* name : {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "fpre",
                           "vhook", "loglevel", "croptop", "cropbottom", "cropleft", "cropright"})
    if (ALine.Name == name) return true;
  // "list" prints the formats instead of setting one.
  return (ALine.Name == "pix_fmt" || ALine.Name == "sample_fmt") && ALine.Value == "list";
}

// The first line the task refuses, as "NAME=VALUE: why".
std::string Refused(TFFmpeg& ATask, const std::vector<std::string>& ALines) {
  for (const std::string& text : ALines)
    for (const TOptionLine& line : ParseOptionLines(text)) {
      if (LeftToTheTask(line)) continue;
      try {
        // The first throwing line ends the check; lines after it are never tried.
        ATask.SetOption(line.Name, line.Value);
      } catch (const std::exception& e) {
        const std::string named = line.Name + "=" + line.Value;
        const std::string why = e.what();
        // A message that already starts with "NAME=VALUE: " is kept as it is, so the prefix is not
        // doubled.
        return StartsWith(why, named + ": ") ? why : named + ": " + why;
      }
    }
  return "";
}

const AVCodec* AudioEncoder(const TOptionState& AOpts, const std::string& AOutputName) {
  // A disabled or copied audio stream has no encoder to check.
  if (AOpts.AudioDisable || AOpts.AudioStreamCopy) return nullptr;
  if (!AOpts.AudioCodecName.empty())
    return ff.avcodec_find_encoder_by_name(AOpts.AudioCodecName.c_str());
  const AVOutputFormat* format = ff.av_guess_format(
      AOpts.FileFormat.empty() ? nullptr : AOpts.FileFormat.c_str(), AOutputName.c_str(), nullptr);
  if (!format) return nullptr;
  const AVCodecID id =
      ff.av_guess_codec(format, nullptr, AOutputName.c_str(), nullptr, AVMEDIA_TYPE_AUDIO);
  return id == AV_CODEC_ID_NONE ? nullptr : ff.avcodec_find_encoder(id);
}

}  // namespace

std::string RefusedOptionLine(const std::vector<std::string>& AInputLines,
                              const std::vector<std::string>& AOutputLines,
                              const std::string& AOutputName) {
  // Separate tasks keep the settings consumed by input lines from affecting the output lines.
  TFFmpeg input, output;
  for (TFFmpeg* task : {&input, &output}) {
    task->Reset();
    task->CheckingValues = true;
  }
  if (std::string why = Refused(input, AInputLines); !why.empty()) return why;
  if (std::string why = Refused(output, AOutputLines); !why.empty()) return why;
  const TOptionState& opts = output.Options();
  // Only a sample rate set explicitly and an output with a known name are checked.
  if (!opts.AudioRateGiven || AOutputName.empty()) return "";
  return SampleRateRefusal(AudioEncoder(opts, AOutputName), opts.AudioSampleRate);
}

}  // namespace tovi
