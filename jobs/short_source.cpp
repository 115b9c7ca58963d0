/*
 * Flags outputs shorter than their source promises: PromisedSpan reads the span the source's index
 * vouches for, narrowed to the kept streams and the job's start and duration, FileLengthUs reads a
 * written file's length, and ShortSourceReason compares the two.
 */
#include "jobs/short_source.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine/option_values.h"
#include "media/loader.h"
#include "media/probe.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Option lines that start later, stop earlier or limit the frames: what they keep is the
// user's choice, not a promise of the source.
bool LinesCutLength(const std::string& ALines) {
  static const char* const kNames[] = {"ss", "sseof", "t", "to", "fs", "frames",
                                       "vframes", "aframes", "dframes"};
  std::istringstream lines(ALines);
  std::string line;
  while (std::getline(lines, line)) {
    // Names are trimmed, lower-cased and stripped of one leading dash and any stream specifier, so
    // "-SS = 10" and "frames:v=5" both match.
    std::string name = LowerCase(Trim(line.substr(0, line.find('='))));
    if (!name.empty() && name.front() == '-') name.erase(0, 1);
    name = name.substr(0, name.find(':'));  // "frames:v"
    for (const char* cut : kNames)
      if (name == cut) return true;
  }
  return false;
}

}  // namespace

TPromisedSpan PromisedSpan(const AVFormatContext* ASource, const TInputOptions& AInput,
                           const TOutputOptions& AOutput) {
  TPromisedSpan span;
  // No duration, or one guessed from the bit rate, promises nothing and leaves EndUs at -1.
  if (!ASource || ASource->duration == AV_NOPTS_VALUE || ASource->duration <= 0) return span;
  if (ASource->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return span;
  if (LinesCutLength(AInput.ExtOptions) || LinesCutLength(AOutput.ExtOptions)) return span;
  // The streams the output takes: a film whose sound runs on past its pictures promises a
  // video-only output no more than its pictures.
  const std::int64_t origin = ASource->start_time == AV_NOPTS_VALUE ? 0 : ASource->start_time;
  std::int64_t end = -1;
  bool unknown = false;
  for (unsigned i = 0; i < ASource->nb_streams; ++i) {
    const AVStream* st = ASource->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    if ((type != AVMEDIA_TYPE_VIDEO || AOutput.DisableVideo) &&
        (type != AVMEDIA_TYPE_AUDIO || AOutput.DisableAudio))
      continue;
    // Cover art is one picture with no length of its own.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    // One kept stream of unknown length makes the per-stream end unusable, so the container's
    // duration is taken instead.
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) {
      unknown = true;
      continue;
    }
    const AVRational us{1, AV_TIME_BASE};
    // A stream starting at 2 s with 8 s of duration, in a file starting at 0, ends at 10 s.
    const std::int64_t start = st->start_time == AV_NOPTS_VALUE
                                   ? 0
                                   : ff.av_rescale_q(st->start_time, st->time_base, us) - origin;
    end = std::max(end, std::max<std::int64_t>(start, 0) +
                            ff.av_rescale_q(st->duration, st->time_base, us));
  }
  if (end <= 0 || unknown) end = ASource->duration;
  end = std::min(end, ASource->duration);
  span.StartUs =
      AInput.StartTime != AV_NOPTS_VALUE ? std::max<std::int64_t>(AInput.StartTime, 0) : 0;
  // A job start of 3 s and a duration of 5 s in a 10 s source give an end of min(10 s, 8 s) = 8 s.
  if (AOutput.Duration != AV_NOPTS_VALUE && AOutput.Duration > 0)
    end = std::min(end, span.StartUs + AOutput.Duration);
  // A start at or past the end leaves nothing promised.
  span.EndUs = end > span.StartUs ? end : -1;
  return span;
}

// A missing path, a folder or a file the loader cannot open gives -1.
std::int64_t FileLengthUs(const std::string& AFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(AFile, ec)) return -1;
  TAVProbe probe;
  if (!probe.LoadFile(AFile)) return -1;
  const AVFormatContext* context = probe.FormatContext();
  // A length guessed from the bit rate (SWF, raw streams) measures nothing.
  const std::int64_t length =
      context && context->duration != AV_NOPTS_VALUE && context->duration > 0 &&
              context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE
          ? context->duration
          : -1;
  probe.CloseFile();
  return length;
}

std::string ShortSourceReason(const TPromisedSpan& ASpan, std::int64_t AOutputUs) {
  if (ASpan.EndUs < 0 || AOutputUs < 0) return {};
  const std::int64_t reached = ASpan.StartUs + AOutputUs;
  // With StartUs 0, EndUs 10,000,000 and an output of 4,760,000 us, the 5.24 s shortfall exceeds
  // the slack; a shortfall of exactly 1 s passes.
  if (ASpan.EndUs - reached <= kShortSourceSlackUs) return {};
  return FormatText("the source ends at %.2f s of %.2f s", double(reached) / 1e6,
                    double(ASpan.EndUs) / 1e6);
}

}  // namespace tovi
