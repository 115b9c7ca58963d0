/*
 * Estimates a job's output size before conversion: the kept length times each kept stream's bit
 * rate, taken from the source when copied, from the PCM sample size, from the asked rate, or from
 * a sample encode or a guess, plus a per-container overhead. Quality-based streams mark the
 * estimate approximate, and SizeEstimateText formats it.
 */
#include "jobs/size_estimate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <sstream>

#include "jobs/number_text.h"

namespace tovi {

namespace {

// For an mp4 whose streams come to 100 MB over 60 s, the overhead is 0.4 MB plus 24,000 bytes.
struct TOverhead {
  const char* Format;  // output format or file extension
  double Share;        // of the streams' bytes
  double PerSecond;    // bytes per second of output
};

// Measured on the shipped profiles (README, "Output size estimate"); others take the first row.
const TOverhead kOverheads[] = {
    {"", 0.01, 0},       {"mp4", 0.004, 400}, {"ipod", 0.004, 400}, {"mov", 0.004, 400},
    {"avi", 0.01, 1200}, {"flv", 0.01, 600},  {"swf", 0.01, 600},   {"mpeg", 0.03, 0},
    {"mpg", 0.03, 0},    {"vob", 0.03, 0},    {"asf", 0.02, 2000},  {"wmv", 0.02, 2000},
    {"wma", 0.02, 2000}, {"mp3", 0, 0},       {"adts", 0.015, 0},   {"aac", 0.015, 0},
    {"m4a", 0.004, 400}, {"wav", 0, 0},       {"ogg", 0.01, 0},     {"ac3", 0, 0},
};

std::string Lower(std::string AText) {
  for (char& c : AText) c = char(std::tolower(static_cast<unsigned char>(c)));
  return AText;
}

const TOverhead& OverheadOf(const TOutputOptions& AOutput) {
  std::string name = Lower(AOutput.FileFormat);
  if (name.empty()) {
    // Without a format, the file name's extension picks the row, so "out.MP4" matches "mp4".
    const std::size_t dot = AOutput.FileName.find_last_of('.');
    if (dot != std::string::npos) name = Lower(AOutput.FileName.substr(dot + 1));
  }
  for (const TOverhead& o : kOverheads)
    if (name == o.Format) return o;
  // Unknown names fall back to the first row: 1% and no per-second bytes.
  return kOverheads[0];
}

// Bits per sample of the PCM encoders; 0 for the others.
int PcmBits(const std::string& AEncoder) {
  // pcm_s16le gives 16 and pcm_u8 gives 8; alaw and mulaw carry no width in the name and give 8,
  // and other nameless widths give 16.
  if (AEncoder.rfind("pcm_", 0) != 0) return 0;
  for (const int bits : {8, 16, 24, 32, 64})
    if (AEncoder.find(std::to_string(bits)) != std::string::npos) return bits;
  return AEncoder == "pcm_alaw" || AEncoder == "pcm_mulaw" ? 8 : 16;
}

double FrameRateOf(const TOutputOptions& AOutput, const TSourceValues& ASource) {
  // The output's frame rate wins, then the source's, then 25.
  if (const auto fps = ReadFloatText(AOutput.FrameRate); fps && *fps > 0) return *fps;
  if (ASource.FrameRateNum > 0 && ASource.FrameRateDen > 0)
    return double(ASource.FrameRateNum) / ASource.FrameRateDen;
  return 25;
}

// The source's bit rate of a stream; a missing one is what the file's size leaves over.
double SourceBitRate(const TSourceValues& ASource, bool AVideo) {
  const int own = AVideo ? ASource.VideoBitRate : ASource.AudioBitRate;
  if (own > 0) return own;
  if (ASource.FileSize <= 0 || ASource.DurationUS <= 0) return 0;
  // A 10 MB file of 80 s is 1,048,576 bit/s in all; with audio at 128,000 the video is given
  // 920,576.
  const double total = double(ASource.FileSize) * 8 / (double(ASource.DurationUS) / 1e6);
  const int other = AVideo ? ASource.AudioBitRate : ASource.VideoBitRate;
  return std::max(0.0, total - std::max(other, 0));
}

bool NamesAny(const std::string& ALines, std::initializer_list<const char*> ANames) {
  std::istringstream lines(ALines);
  std::string line;
  while (std::getline(lines, line))
    for (const char* name : ANames)
      if (line.rfind(name, 0) == 0) return true;
  return false;
}

}  // namespace

bool VideoQualityBased(const TOutputOptions& AOutput) {
  // No video bit rate means the encoder picks its own, so the size follows the content.
  return AOutput.VideoBitrate <= 0 ||
         NamesAny(AOutput.ExtOptions, {"crf=", "qp=", "q=", "qscale=", "global_quality="});
}

bool AudioQualityBased(const TOutputOptions& AOutput) {
  return AOutput.AudioCodec == "libvorbis" || NamesAny(AOutput.ExtOptions, {"aq=", "q:a="});
}

std::int64_t KeptLengthUS(const TlvFilesRecord& AJob, const TSourceValues& ASource) {
  // Without a source length only a trim duration gives a length.
  if (ASource.DurationUS <= 0) return AJob.TrimDuration > 0 ? AJob.TrimDuration : -1;
  // A 60 s source trimmed from 50 s for 20 s keeps 10 s; a start past the end keeps 0.
  const std::int64_t rest = std::max<std::int64_t>(0, ASource.DurationUS - AJob.TrimStart);
  return AJob.TrimDuration > 0 ? std::min(AJob.TrimDuration, rest) : rest;
}

TSizeEstimate EstimateOutputSize(const TlvFilesRecord& AJob, const TSourceValues& ASource,
                                 const TOutputOptions& AOutput, const TCopyDecision& ACopy,
                                 double ASampledVideoBitRate, double ASampledAudioBitRate) {
  TSizeEstimate e;
  const std::int64_t kept = KeptLengthUS(AJob, ASource);
  if (kept < 0) return e;
  const double seconds = double(kept) / 1e6;
  const bool video = !AOutput.DisableVideo && ASource.VideoStreamCount > 0;
  const bool audio = !AOutput.DisableAudio && ASource.AudioStreamCount > 0;

  double videoBits = 0;  // per second
  if (video) {
    if (ACopy.Video.Copy) {
      videoBits = SourceBitRate(ASource, true);
    } else if (AOutput.VideoCodec == "dvvideo") {
      // DV is a fixed 120000 bytes a frame at 29.97 frames/s, 144000 at 25, sound inside.
      const bool ntsc = FrameRateOf(AOutput, ASource) > 27;
      // Rates above 27 count as NTSC; 10 s at 25 frames/s is 36,000,000 bytes, and the early
      // return skips audio and overhead since the sound is inside.
      e.Bytes = std::int64_t(seconds * (ntsc ? 30000.0 / 1001 * 120000 : 25.0 * 144000));
      return e;
    } else if (!VideoQualityBased(AOutput)) {
      videoBits = AOutput.VideoBitrate;
    } else {
      e.Approximate = true;
      if (ASampledVideoBitRate > 0) {
        videoBits = ASampledVideoBitRate;
      } else {
        // No sample: a tenth of a bit per pixel, about what x264's default quality gives.
        const int w = ASource.Width > 0 ? ASource.Width : 640;
        const int h = ASource.Height > 0 ? ASource.Height : 480;
        // 1280x720 at 25 frames/s guesses 2,304,000 bit/s.
        videoBits = 0.1 * w * h * FrameRateOf(AOutput, ASource);
      }
    }
  }
  double audioBits = 0;
  if (audio) {
    if (ACopy.Audio.Copy) {
      audioBits = SourceBitRate(ASource, false);
    } else if (const int bits = PcmBits(AOutput.AudioCodec)) {
      const int rate =
          AOutput.AudioSampleRate > 0 ? AOutput.AudioSampleRate : ASource.AudioSampleRate;
      const int channels =
          AOutput.AudioChannels > 0 ? AOutput.AudioChannels : ASource.AudioChannels;
      // 48000 Hz stereo 16-bit is 1,536,000 bit/s; a missing channel count counts as one.
      audioBits = double(std::max(rate, 0)) * std::max(channels, 1) * bits;
    } else if (AudioQualityBased(AOutput) || AOutput.AudioBitrate <= 0) {
      e.Approximate = true;
      audioBits = ASampledAudioBitRate > 0   ? ASampledAudioBitRate
                  : AOutput.AudioBitrate > 0 ? AOutput.AudioBitrate
                                             : 128000;  // the encoders' own default
    } else {
      audioBits = AOutput.AudioBitrate;
    }
  }
  const TOverhead& o = OverheadOf(AOutput);
  const double streams = (videoBits + audioBits) / 8 * seconds;
  // 1 Mbit/s for 100 s in avi is 12,500,000 bytes, times 1.01 plus 120,000, so 12,745,000.
  e.Bytes = std::int64_t(streams * (1 + o.Share) + o.PerSecond * seconds);
  return e;
}

std::string SizeEstimateText(const TSizeEstimate& AEstimate) {
  if (AEstimate.Bytes < 0) return "?";
  char buf[32];
  const double mb = double(AEstimate.Bytes) / (1024.0 * 1024.0);
  // 1 MB and up shows one decimal in MB, smaller sizes whole KB: 524,288 bytes read "512 KB".
  if (mb >= 1)
    std::snprintf(buf, sizeof buf, "%.1f MB", mb);
  else
    std::snprintf(buf, sizeof buf, "%.0f KB", double(AEstimate.Bytes) / 1024.0);
  return (AEstimate.Approximate ? "~" : "") + std::string(buf);
}

}  // namespace tovi
