#include "jobs/smart_copy.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include "jobs/number_text.h"
#include "jobs/option_lines.h"

namespace tovi {

namespace {

// Everything one rule looks at.
struct TCopyCase {
  const TlvFilesRecord& Job;
  const TOutputOptions& Out;
  const TSourceValues& Src;
  const TCopyFacts& Facts;
};

// A rule holds, or gives the reason the stream is encoded.
using TRule = std::function<std::optional<std::string>(const TCopyCase&)>;
const std::optional<std::string> kHolds;

std::string Number(double AValue) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", AValue);
  return buf;
}

std::string Size(int W, int H) {
  return std::to_string(W) + "x" + std::to_string(H);
}

double SourceFrameRate(const TSourceValues& ASrc) {
  return ASrc.FrameRateNum > 0 && ASrc.FrameRateDen > 0
             ? double(ASrc.FrameRateNum) / ASrc.FrameRateDen
             : 0;
}

// "W:H" or "WxH" as a ratio; 0 when it is neither.
double RatioOf(const std::string& AText, char ASeparator) {
  const std::size_t p = AText.find(ASeparator);
  if (p == std::string::npos) return 0;
  const auto a = ReadFloatText(AText.substr(0, p)), b = ReadFloatText(AText.substr(p + 1));
  return a && b && *a > 0 && *b > 0 ? *a / *b : 0;
}

// "WxH" of a leading pad filter ("pad=W:H:X:Y...") that puts bars around a picture of
// AFrameSize; "" when the filters start with none or it adds nothing.
std::string PaddedSize(const std::string& AFilters, const std::string& AFrameSize) {
  int w = 0, h = 0, fw = 0, fh = 0;
  if (AFilters.rfind("pad=", 0) != 0 || std::sscanf(AFilters.c_str() + 4, "%d:%d", &w, &h) != 2 ||
      std::sscanf(AFrameSize.c_str(), "%dx%d", &fw, &fh) != 2)
    return "";
  if (w < fw || h < fh || (w == fw && h == fh)) return "";
  return Size(w, h);
}

bool Off(const std::string& AValue) {
  return AValue.empty() || AValue == "0" || AValue == "false";
}

bool JobCrops(const TlvFilesRecord& AJob) {
  return AJob.CropTop > 0 || AJob.CropBottom > 0 || AJob.CropLeft > 0 || AJob.CropRight > 0;
}

// A stream's bit rate as read is the container's average of what was coded: a source made at a
// nominal 128 kbit/s reads 127,000 to 130,000 bit/s. Up to this share above the wanted rate it
// is that rate.
constexpr double kBitRateTolerance = 0.05;

// The source's rate ABits (bit/s) fits the wanted AWanted (0 or less: any).
std::optional<std::string> BitRateFits(int AWanted, int ABits) {
  if (AWanted <= 0) return kHolds;
  if (ABits <= 0) return "the source's bit rate is unknown";
  if (ABits <= AWanted * (1 + kBitRateTolerance)) return kHolds;
  // Rounded to whole kbit/s unless that makes the two rates read the same.
  std::string wanted = std::to_string(std::lround(AWanted / 1000.0));
  std::string source = std::to_string(std::lround(ABits / 1000.0));
  if (wanted == source)
    return "bit rate " + std::to_string(AWanted) + " bit/s, source " + std::to_string(ABits) +
           " bit/s";
  return "bit rate " + wanted + " kbit/s, source " + source + " kbit/s";
}

// Rules both streams share, first in both tables.
std::optional<std::string> Policy(const TCopyCase& C) {
  if (!C.Facts.NoCopyReason.empty()) return C.Facts.NoCopyReason;
  return kHolds;
}

std::optional<std::string> NoDiscTarget(const TCopyCase& C) {
  if (C.Out.TargetType > 0) return "a disc target";
  return kHolds;
}

// One row per condition a video stream must meet to be copied, in the order they are told.
const TRule kVideoRules[] = {
    Policy,
    NoDiscTarget,
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Facts.VideoEncoderCodec != C.Src.VideoCodec)
        return "codec " + C.Facts.VideoEncoderCodec + ", source " + C.Src.VideoCodec;
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (!C.Facts.ContainerTakesVideo) return "the container does not take " + C.Src.VideoCodec;
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (!C.Out.FrameSize.empty() && C.Out.FrameSize != Size(C.Src.Width, C.Src.Height)) {
        // The file's size is the pad's when the picture sits inside bars.
        const std::string padded = PaddedSize(C.Out.VideoFilters, C.Out.FrameSize);
        const std::string size = padded.empty()
                                     ? C.Out.FrameSize
                                     : padded + ", picture " + C.Out.FrameSize + " inside bars";
        return "frame size " + size + ", source " + Size(C.Src.Width, C.Src.Height);
      }
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Out.FrameRate.empty()) return kHolds;
      const double wanted = ReadFloatText(C.Out.FrameRate).value_or(-1);
      const double source = SourceFrameRate(C.Src);
      // 29.97 names 30000/1001 and 23.976 names 24000/1001.
      if (std::fabs(wanted - source) > 0.01)
        return "frame rate " + C.Out.FrameRate + ", source " + Number(source);
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      const std::string wanted = OptionLineValue(C.Out.ExtOptions, {"pix_fmt"});
      if (!wanted.empty() && wanted != C.Src.PixelFormat)
        return "pixel format " + wanted + ", source " + C.Src.PixelFormat;
      return kHolds;
    },
    [](const TCopyCase& C) { return BitRateFits(C.Out.VideoBitrate, C.Src.VideoBitRate); },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (JobCrops(C.Job) || C.Out.CropTop > 0 || C.Out.CropBottom > 0 || C.Out.CropLeft > 0 ||
          C.Out.CropRight > 0)
        return "a crop";
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      // Adjustments and watermarks are drawn by the per-frame hook.
      if (C.Out.CustomHook || !C.Job.AdjustmentsNeutral()) return "adjustments or a watermark";
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      // A pad of the picture to its own size (letterbox of a same-size output) changes nothing.
      const std::string neutral =
          "pad=" + std::to_string(C.Src.Width) + ":" + std::to_string(C.Src.Height) + ":0:0";
      if (!C.Out.VideoFilters.empty() && C.Out.VideoFilters != neutral)
        return "zoom or pad (" + C.Out.VideoFilters + ")";
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Out.AspectRatio.empty() || C.Src.Height <= 0) return kHolds;
      const double wanted = RatioOf(C.Out.AspectRatio, ':');
      const double source =
          C.Src.DisplayAspect > 0 ? C.Src.DisplayAspect : double(C.Src.Width) / C.Src.Height;
      if (std::fabs(wanted - source) > 0.01 * source)
        return "aspect ratio " + C.Out.AspectRatio + ", source " + Number(source);
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (!Off(OptionLineValue(C.Out.ExtOptions, {"deinterlace"}))) return "deinterlace";
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      // A copy must start on a key frame: pictures before the next one would not decode.
      if (!C.Facts.TrimStartOnKeyFrame) return "the trim start is not on a key frame";
      return kHolds;
    },
};

const TRule kAudioRules[] = {
    Policy,
    NoDiscTarget,
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Facts.AudioEncoderCodec != C.Src.AudioCodec)
        return "codec " + C.Facts.AudioEncoderCodec + ", source " + C.Src.AudioCodec;
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (!C.Facts.ContainerTakesAudio) return "the container does not take " + C.Src.AudioCodec;
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Out.AudioSampleRate > 0 && C.Out.AudioSampleRate != C.Src.AudioSampleRate)
        return "sample rate " + std::to_string(C.Out.AudioSampleRate) + " Hz, source " +
               std::to_string(C.Src.AudioSampleRate) + " Hz";
      return kHolds;
    },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Out.AudioChannels > 0 && C.Out.AudioChannels != C.Src.AudioChannels)
        return std::to_string(C.Out.AudioChannels) + " channels, source " +
               std::to_string(C.Src.AudioChannels);
      return kHolds;
    },
    [](const TCopyCase& C) { return BitRateFits(C.Out.AudioBitrate, C.Src.AudioBitRate); },
    [](const TCopyCase& C) -> std::optional<std::string> {
      if (C.Out.AudioVolume >= 0 && C.Out.AudioVolume != 256) return "a volume change";
      return kHolds;
    },
};

template <std::size_t N>
TStreamCopy Decide(const TRule (&ARules)[N], const TCopyCase& ACase) {
  for (const TRule& rule : ARules)
    if (const auto reason = rule(ACase)) return {false, *reason};
  return {true, ""};
}

std::string StreamText(const char* AName, const TStreamCopy& AStream) {
  if (AStream.Copy) return std::string(AName) + " copy";
  if (AStream.Reason == "none") return std::string(AName) + " none";
  return std::string(AName) + " encode (" + AStream.Reason + ")";
}

}  // namespace

TCopyDecision DecideCopy(const TlvFilesRecord& AJob, const TOutputOptions& AOutput,
                         const TSourceValues& ASource, const TCopyFacts& AFacts) {
  const TCopyCase c{AJob, AOutput, ASource, AFacts};
  TCopyDecision d;
  d.Video = AOutput.DisableVideo || ASource.VideoStreamCount < 1 ? TStreamCopy{false, "none"}
                                                                 : Decide(kVideoRules, c);
  d.Audio = AOutput.DisableAudio || ASource.AudioStreamCount < 1 ? TStreamCopy{false, "none"}
                                                                 : Decide(kAudioRules, c);
  return d;
}

void ApplyCopy(const TCopyDecision& ADecision, TOutputOptions& AOutput) {
  if (ADecision.Video.Copy) {
    AOutput.VideoCodec = "copy";
    AOutput.VideoPreset.clear();
    AOutput.FrameSize.clear();
    AOutput.FrameRate.clear();
    AOutput.AspectRatio.clear();
    AOutput.VideoFilters.clear();
    AOutput.VideoBitrate = -1;
    AOutput.CropTop = AOutput.CropBottom = AOutput.CropLeft = AOutput.CropRight = -1;
  }
  if (ADecision.Audio.Copy) {
    AOutput.AudioCodec = "copy";
    AOutput.AudioPreset.clear();
    AOutput.AudioSampleRate = -1;
    AOutput.AudioChannels = -1;
    AOutput.AudioBitrate = -1;
    AOutput.AudioVolume = -1;
  }
}

std::string CopyDecisionText(const TCopyDecision& ADecision) {
  return StreamText("video", ADecision.Video) + ", " + StreamText("audio", ADecision.Audio);
}

}  // namespace tovi
