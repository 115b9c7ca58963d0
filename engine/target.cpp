// The "target" settings: VCD, SVCD, DVD and DV in PAL, NTSC or FILM.
#include <cmath>
#include <optional>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// FILM takes the same sizes and GOP as NTSC; only its frame rate is different.
enum TNorm { nmPAL, nmNTSC, nmFILM };

// Rounds the rate to thousandths of a frame per second: 30000/1001 gives 29970 and 24000/1001
// gives 23976, both NTSC, and 25/1 gives PAL. Any other rate, or a zero part, gives no norm.
std::optional<TNorm> NormOfRate(AVRational ARate) {
  if (ARate.num == 0 || ARate.den == 0) return std::nullopt;
  const long long fr = std::llrint(ARate.num * 1000.0 / ARate.den);
  if (fr == 25000) return nmPAL;
  if (fr == 29970 || fr == 23976) return nmNTSC;
  return std::nullopt;
}

}  // namespace

// Picks the norm, then sets the codec, format, size, rate and rate-control options for the target
// type.
void TCustomFFmpeg::SetTarget(const std::string& ATargetType, const std::string& ANorm,
                              const std::string& ADefaultNorm) {
  TNorm norm;
  if (ANorm == "pal") {
    norm = nmPAL;
  } else if (ANorm == "ntsc") {
    norm = nmNTSC;
  } else if (ANorm == "film") {
    norm = nmFILM;
  } else {
    if (FOpts.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    // The set frame rate comes first. Otherwise the first input video stream with a known rate
    // decides, using r_frame_rate when its numerator is nonzero and avg_frame_rate when it is not.
    std::optional<TNorm> found = NormOfRate(FOpts.FrameRate);
    for (const TInputFile& in : FInputFiles) {
      for (unsigned s = 0; !found && s < in.Context->nb_streams; ++s) {
        const AVStream* st = in.Context->streams[s];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        found = NormOfRate(st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate);
      }
    }
    // When nothing matched, ADefaultNorm decides; any value other than "film" or "ntsc" gives PAL.
    norm = found                    ? *found
           : ADefaultNorm == "film" ? nmFILM
           : ADefaultNorm == "ntsc" ? nmNTSC
                                    : nmPAL;
    if (FOpts.Verbose > 0)
      Log(llVerbose, FormatText("Assuming %s for target.", norm == nmPAL ? "PAL" : "NTSC"));
  }

  const bool pal = norm == nmPAL;  // PAL takes the first of two values
  // These rate strings are the exact fractions that NormOfRate recognises.
  const char* rate = pal ? "25" : norm == nmNTSC ? "30000/1001" : "24000/1001";
  // Keeps an aspect the user set; the default is applied only when FrameAspectRatio is still 0.
  const auto defaultAspect = [&](const char* AAspect) {
    if (FOpts.FrameAspectRatio != 0) return;
    Log(llInfo, FormatText("Assuming %s for aspect ratio", AAspect));
    SetOption("aspect", AAspect);
  };
  // Only mono is raised to stereo; any other channel count is kept, whereas VCD and DV always
  // force 2.
  const auto atLeastStereo = [&] {
    if (FOpts.AudioChannels == 1) FOpts.AudioChannels = 2;
  };

  if (ATargetType == "vcd") {
    SetOption("vcodec", "mpeg1video");
    SetOption("acodec", "mp2");
    SetOption("f", "vcd");
    SetOption("s", pal ? "352x288" : "352x240");
    SetOption("r", rate);
    // The GOP is 15 frames for PAL and 18 for NTSC and FILM.
    SetGenericOption("g", pal ? "15" : "18");
    SetGenericOption("b", "1150000");
    SetGenericOption("maxrate", "1150000");
    SetGenericOption("minrate", "1150000");
    SetGenericOption("bufsize", "327680");
    SetGenericOption("ab", "224000");
    FOpts.AudioSampleRate = 44100;
    FOpts.AudioChannels = 2;
    SetGenericOption("packetsize", "2324");
    SetGenericOption("muxrate", "1411200");
    FOpts.MuxPreload = 0.44f;
    defaultAspect("4:3");
  } else if (ATargetType == "svcd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "mp2");
    SetOption("f", "svcd");
    SetOption("s", pal ? "480x576" : "480x480");
    SetOption("r", rate);
    SetGenericOption("g", pal ? "15" : "18");
    SetGenericOption("b", "2040000");
    SetGenericOption("maxrate", "2516000");
    SetGenericOption("minrate", "0");
    SetGenericOption("bufsize", "1835008");
    // The scan offset is an option of the MPEG-2 encoder itself on these libraries.
    SetGenericOption("scan_offset", "1");
    SetGenericOption("ab", "224000");
    FOpts.AudioSampleRate = 44100;
    SetGenericOption("packetsize", "2324");
    atLeastStereo();
    defaultAspect("4:3");
  } else if (ATargetType == "dvd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "ac3");
    SetOption("f", "dvd");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("r", rate);
    SetGenericOption("g", pal ? "15" : "18");
    SetGenericOption("b", "6000000");
    SetGenericOption("maxrate", "9000000");
    SetGenericOption("minrate", "0");
    SetGenericOption("bufsize", "1835008");
    SetGenericOption("packetsize", "2048");
    SetGenericOption("muxrate", "10080000");
    SetGenericOption("ab", "448000");
    FOpts.AudioSampleRate = 48000;
    atLeastStereo();
    defaultAspect("16:9");
  } else if (ATargetType == "dv" || ATargetType == "dv50") {
    SetOption("f", "dv");
    SetOption("s", pal ? "720x576" : "720x480");
    // dv50 always uses yuv422p; plain dv uses yuv420p for PAL and yuv411p otherwise. No codec or
    // bit rate is set for DV.
    SetOption("pix_fmt", ATargetType == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    SetOption("r", rate);
    FOpts.AudioSampleRate = 48000;
    FOpts.AudioChannels = 2;
  } else {
    // Only the norm has been found (and possibly logged) at this point; no option has been set
    // yet.
    throw FFmpegException("Unknown target type");
  }
}

}  // namespace tovi
