/*
 * Turns known engine and library error texts of a failed job into plain advice; any other text
 * comes back unchanged. ReasonContextOf finds the latest start asked for in the input and output
 * options. With it, PlainReason can tell a start past the source's end from an output that got
 * nothing for other reasons. The tests run in a fixed order, and the first one that matches gives
 * the text.
 */
#include "jobs/plain_reason.h"

#include <tuple>

#include "jobs/clock_text.h"
#include "jobs/option_lines.h"
#include "media/loader.h"

namespace tovi {

namespace {

bool StartsWith(const std::string& AText, const std::string& AStart) {
  return AText.compare(0, AStart.size(), AStart) == 0;
}

// The first name in single quotes after APrefix, "" when there is none.
std::string QuotedAfter(const std::string& AText, const std::string& APrefix) {
  if (!StartsWith(AText, APrefix)) return "";
  // Every caller's prefix ends with a quote, so the search starts at that quote. For "Requested
  // output format 'abc' ..." the open quote is the one before abc and the close quote the one
  // after, giving "abc". Without a closing quote the result is "".
  const std::size_t open = AText.find('\'', APrefix.size() - 1);
  const std::size_t close = open == std::string::npos ? open : AText.find('\'', open + 1);
  return close == std::string::npos ? "" : AText.substr(open + 1, close - open - 1);
}

// Only the first letter decides: "audio" gives "an ", while "video" and "subtitle" give "a ".
const char* Article(const char* AKind) {
  return AKind[0] == 'a' ? "an " : "a ";
}

std::string EncoderReason(const std::string& AText, const char* AStage, const char* AKind,
                          const char* AOption) {
  // Both known texts begin with the stage name and " fail: ", as in "new_audio_stream fail:
  // Unknown encoder 'x'". An empty quoted name falls through to "", just like a text that matches
  // neither.
  const std::string stage = std::string(AStage) + " fail: ";
  if (const std::string name = QuotedAfter(AText, stage + "Unknown encoder '"); !name.empty())
    return "There is no " + std::string(AKind) + " encoder named '" + name + "': choose another (" +
           AOption + ").";
  if (const std::string name = QuotedAfter(AText, stage + "Invalid encoder type '"); !name.empty())
    return "'" + name + "' is not " + Article(AKind) + AKind + " encoder: choose " +
           Article(AKind) + AKind + " encoder (" + AOption + ").";
  return "";
}

// Microseconds of an "ss" line, NOPTS without one or when it does not read.
std::int64_t StartLine(const std::string& ALines) {
  const std::string value = OptionLineValue(ALines, {"ss"});
  std::int64_t us = AV_NOPTS_VALUE;
  // The flag 1 makes av_parse_time read the value as a duration, in microseconds.
  if (value.empty() || ff.av_parse_time(&us, value.c_str(), 1) < 0) return AV_NOPTS_VALUE;
  return us;
}

}  // namespace

TReasonContext ReasonContextOf(const TInputOptions& AInput, const TOutputOptions& AOutput,
                               std::int64_t ASourceUs) {
  TReasonContext context;
  context.SourceUs = ASourceUs;
  // StartUs starts at 0 and keeps the largest start above it, so NOPTS and negative starts are
  // passed over. With an input start of 5 s and an output "ss" line of 10 s, the context holds 10
  // s.
  for (const std::int64_t start : {AInput.StartTime, AOutput.StartTime, StartLine(AInput.ExtOptions),
                                   StartLine(AOutput.ExtOptions)})
    if (start != AV_NOPTS_VALUE && start > context.StartUs) context.StartUs = start;
  return context;
}

std::string PlainReason(const std::string& AText, const TReasonContext& AContext) {
  // The disk-full text comes after whatever function reported it, so it is looked for anywhere in
  // the text.
  if (AText.find("No space left on device") != std::string::npos)
    return "The disk of the output folder is full: free some space there or choose another "
           "output folder.";
  for (const auto& [stage, kind, option] :
       {std::tuple{"new_video_stream", "video", "vcodec"},
        std::tuple{"new_audio_stream", "audio", "acodec"},
        std::tuple{"new_subtitle_stream", "subtitle", "scodec"}})
    if (std::string plain = EncoderReason(AText, stage, kind, option); !plain.empty())
      return plain;
  if (StartsWith(AText, "Cannot allocate temp picture"))
    return "Pictures of the frame size asked for cannot be made: choose a smaller frame size (s) "
           "or another pixel format (pix_fmt).";
  if (StartsWith(AText, "Output file #") &&
      AText.find("is empty, nothing was written") != std::string::npos) {
    // When the length is known, a start at or after it explains the empty output, e.g. a 90 s
    // start on a 60 s source. An unknown length (-1) always gets the general text.
    if (AContext.SourceUs >= 0 && AContext.StartUs >= AContext.SourceUs)
      return "Nothing to convert: the start time " + ClockTextUs(AContext.StartUs) +
             " lies past the end of the source (" + ClockTextUs(AContext.SourceUs) +
             "); choose an earlier start (ss).";
    return "Nothing was converted: the source has no picture or sound the output takes from the "
           "start on (check the start time ss, the length t and the streams chosen).";
  }
  if (const std::string name = QuotedAfter(AText, "Unable to find a suitable output format for '");
      !name.empty())
    return "No file format goes with the name " + name +
           ": give it a known extension (.mp4, .mkv, .avi, ...) or name the format (f).";
  if (const std::string name = QuotedAfter(AText, "Requested output format '"); !name.empty())
    return "There is no output format named '" + name + "': choose another (f).";
  return AText;
}

}  // namespace tovi
