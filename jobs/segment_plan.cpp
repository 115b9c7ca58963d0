/*
 * Cuts a job's length into stretches and decides whether the options allow encoding by stretches
 * with the parts joined by copy. It also hashes everything that shapes the output into a
 * fingerprint. SegmentRefusal reads the option lines through OptionLineValue and NamesAny.
 * JobFingerprint feeds the job, the source file's size and time, and every option into THash in a
 * fixed order, so changing that order or the leading text changes every fingerprint.
 */
#include "jobs/segment_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

#include "jobs/option_lines.h"

namespace tovi {

std::vector<TSegment> PlanSegments(std::int64_t ADurationUs, std::int64_t ASegmentUs) {
  std::vector<TSegment> plan;
  if (ADurationUs <= 0 || ASegmentUs <= 0) return plan;
  for (std::int64_t start = 0; start < ADurationUs; start += ASegmentUs)
    plan.push_back({int(plan.size()), start, std::min(ASegmentUs, ADurationUs - start)});
  // A stretch of a few pictures costs an encoder start for nothing.
  if (plan.size() > 1 && plan.back().LengthUs * 10 < ASegmentUs) {
    plan[plan.size() - 2].LengthUs += plan.back().LengthUs;
    plan.pop_back();
  }
  return plan;
}

namespace {

// The option names of AText's "name=value" lines.
bool NamesAny(const std::string& AText, std::initializer_list<const char*> ANames) {
  std::istringstream lines(AText);
  std::string line;
  while (std::getline(lines, line)) {
    // A line without '=' counts whole as its name, because find returns npos and substr then keeps
    // the entire line.
    const std::string name = line.substr(0, line.find('='));
    for (const char* n : ANames)
      if (name == n) return true;
  }
  return false;
}

// Containers whose files can be put end to end by copying packets with shifted times.
bool JoinableFormat(const std::string& AFormat) {
  for (const char* f : {"mp4", "mov", "ipod", "3gp", "3g2", "psp", "matroska", "webm", "avi",
                        "flv", "mpegts", "nut"})
    if (AFormat == f) return true;
  return false;
}

}  // namespace

std::string SegmentRefusal(const TInputOptions& AInput, const TOutputOptions& AOutput,
                           const TSegmentFacts& AFacts, std::int64_t ASegmentUs) {
  // The checks run in a fixed order and the first one that matches gives the reason, so a job with
  // several obstacles reports only the earliest.
  if (AFacts.VideoStreams <= 0 || AOutput.DisableVideo) return "no video";
  if (AOutput.VideoCodec == "copy" ||
      OptionLineValue(AOutput.ExtOptions, {"vcodec", "c:v"}) == "copy")
    return "the video is copied";
  if (AOutput.AudioCodec == "copy" ||
      OptionLineValue(AOutput.ExtOptions, {"acodec", "c:a"}) == "copy")
    return "the sound is copied";
  if (NamesAny(AOutput.ExtOptions, {"pass", "passlogfile"})) return "two-pass encoding";
  // The stretches are written by a muxer of their own, which a container line would replace.
  if (NamesAny(AOutput.ExtOptions, {"f"})) return "a container named in the option lines";
  // Such encoders lean B-pictures before a key frame on it: a stretch made again by a later
  // run would lose them. x264 and x265 are told to make each stretch's key frame closed.
  std::string codec = OptionLineValue(AOutput.ExtOptions, {"vcodec", "c:v"});
  if (codec.empty()) codec = AOutput.VideoCodec;
  // A positive bf refuses the job unless the codec starts with libx26. The codec is taken from the
  // option lines first, then the field. A bf of 0, or no bf, passes.
  if (const std::string bf = OptionLineValue(AOutput.ExtOptions, {"bf"});
      !bf.empty() && std::atoi(bf.c_str()) > 0 && codec.rfind("libx26", 0) != 0)
    return "B-pictures that reach across a key frame";
  if (NamesAny(AInput.ExtOptions, {"ss", "t", "itsoffset"}) ||
      NamesAny(AOutput.ExtOptions, {"ss", "t", "itsoffset", "r", "vsync", "async"}))
    return "time options in the option lines";
  // AV_NOPTS_VALUE marks a start time that was never set.
  if (AOutput.StartTime != AV_NOPTS_VALUE) return "an output start time";
  if (AOutput.TargetType != 0) return "a disc target";
  if (!JoinableFormat(AFacts.Format)) return "the container " + AFacts.Format + " cannot be joined";
  if (AFacts.SubtitleStreams > 0 && !AOutput.DisableSubtitle) return "subtitles";
  // A job needs at least two full stretches: at 10 s, 19 s is refused and 20 s passes. An unknown
  // length of -1 is refused here as well.
  if (AFacts.DurationUs < 2 * ASegmentUs) return "too short";
  return "";
}

namespace {

// FNV-1a, 64 bits: stable across runs and builds.
class THash {
 public:
  THash& operator<<(const std::string& AText) {
    for (const unsigned char c : AText) Byte(c);
    // The zero byte after each text keeps fields apart, so "ab","c" and "a","bc" hash differently.
    Byte(0);
    return *this;
  }
  // Numbers, bools included, are hashed as decimal text, so an int and an int64 of equal value add
  // the same bytes.
  THash& operator<<(std::int64_t AValue) { return *this << std::to_string(AValue); }
  THash& operator<<(int AValue) { return *this << std::int64_t(AValue); }
  THash& operator<<(bool AValue) { return *this << std::int64_t(AValue); }
  THash& operator<<(double AValue) {
    char text[64];
    // %.17g keeps enough digits that distinct doubles give distinct text.
    std::snprintf(text, sizeof text, "%.17g", AValue);
    return *this << std::string(text);
  }
  THash& operator<<(float AValue) { return *this << double(AValue); }
  std::string Text() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(FValue));
    return text;
  }

 private:
  void Byte(unsigned char AByte) {
    FValue ^= AByte;
    FValue *= 1099511628211ULL;
  }
  // The FNV-1a 64-bit offset basis; Byte xors each byte in and then multiplies by the FNV prime.
  std::uint64_t FValue = 14695981039346656037ULL;
};

}  // namespace

std::string JobFingerprint(const TlvFilesRecord& AJob, const TInputOptions& AInput,
                           const TOutputOptions& AOutput, std::int64_t ASegmentUs) {
  THash h;
  // Parts made by the one-task-per-stretch layout start their times otherwise.
  h << std::string("stretches written in turn, timed by their pictures") << ASegmentUs << AJob.SourceFile;
  struct stat st {};
  // When stat fails, the size and time are left out and the source counts by its name only.
  if (::stat(AJob.SourceFile.c_str(), &st) == 0)
    h << std::int64_t(st.st_size) << std::int64_t(st.st_mtim.tv_sec)
      << std::int64_t(st.st_mtim.tv_nsec);
  // What the hook draws.
  h << AJob.TrimStart << AJob.TrimDuration << AJob.Brightness << AJob.Contrast << AJob.Saturation
    << AJob.Exposure << AJob.ProcessText << AJob.ProcessImage;
  // Each watermark adds its fields in turn, so the order of the list changes the fingerprint.
  for (const TWmRec& w : AJob.WaterMarks)
    h << w.Text << w.Font.Name << w.Font.Size << w.Font.Bold << w.Font.Italic << w.Font.Underline
      << w.Font.StrikeOut << std::int64_t(w.Font.Color) << w.Left << w.Top << w.Width << w.Height
      << w.Opacity << std::int64_t(w.BackColor) << w.BackColorOn << w.ImageFile << w.ImageLeft
      << w.ImageTop << w.ImageWidth << w.ImageHeight << w.ImageOpacity << w.Kind << w.StartTime
      << w.EndTime;
  h << AInput.FileFormat << AInput.StartTime << AInput.ProgramID << AInput.ExtOptions;
  const TOutputOptions& o = AOutput;
  h << o.FileFormat << o.PacketSize << o.MuxRate << o.MuxDelay << o.MuxPreload << o.AudioCodec
    << o.AudioPreset << o.DisableAudio << o.AudioVolume << o.AudioChannels << o.AudioSampleRate
    << o.AudioBitrate << o.AudioBitrateTolerance << o.AudioLanguage << o.AudioSync << o.AudioTag
    << o.VideoCodec << o.VideoPreset << o.DisableVideo << o.FrameRate << o.FrameSize
    << o.AspectRatio << o.CropTop << o.CropBottom << o.CropLeft << o.CropRight << o.GOPSize
    << o.VideoBitrate << o.VideoMaxRate << o.VideoMinRate << o.VideoBitrateTolerance
    << o.VideoBufSize << o.VideoSync << o.VideoTag << o.VideoFilters << o.VideoLanguage
    << o.SubtitleCodec << o.SubtitlePreset << o.DisableSubtitle << o.SubtitleLanguage
    << o.InputSync << o.CopyTimestamps << o.StartTime << o.Duration << o.Info.Timestamp
    << o.Info.Year << o.Info.Track << o.Info.Title << o.Info.Author << o.Info.Copyright
    << o.Info.Comment << o.Info.Album << o.Info.Genre << o.TargetType << o.TargetNorm
    << o.TargetDefaultNorm << o.CustomHook << o.ExtOptions;
  return h.Text();
}

}  // namespace tovi
