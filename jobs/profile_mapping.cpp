/*
 * Fills a job's output and input options from its output profile. The sources are fixed values in
 * the profile INI's section, the user's choices in the settings INI's section of the same name,
 * and values probed from the source. MapProfileToOptions runs one TMapper: Run reads the format
 * and frame size, sets any disc target, then takes either the sound-only path or the video path.
 * Each path writes fields of the options it was given and leaves the rest as they were. TChoices
 * falls back to the profile's default items, SourceValueInRange decides when a source value may be
 * kept, and bad numbers raise EConvertError.
 */
#include "jobs/profile_mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "jobs/profile_choices.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"
#include "media/loader.h"

namespace tovi {

namespace {

// Choices are compared with this text exactly, while the profile's own fallbacks are compared
// after LowerCase.
constexpr const char* kAsSource = "as source";

// Toward zero; a value beyond any picture (or not a number) counts as 0.
std::int64_t Trunc(double AValue) {
  // The cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2. The 1e15 bound keeps the cast
  // within int64.
  if (!std::isfinite(AValue) || std::fabs(AValue) > 1e15) return 0;
  return std::int64_t(AValue);
}

int ClampToInt(std::int64_t AValue) {
  // For example, 5,000,000 kbit/s times 1000 is 5e9, which becomes INT_MAX.
  return AValue > INT_MAX ? INT_MAX : AValue < INT_MIN ? INT_MIN : int(AValue);
}

// The number conversions of values that were not tested first: bad text raises.
int StrictInteger(const std::string& AText) {
  if (const auto v = ReadIntegerText(AText)) return *v;
  throw EConvertError("'" + AText + "' is not a valid integer value");
}

double StrictFloat(const std::string& AText) {
  if (const auto v = ReadFloatText(AText)) return *v;
  throw EConvertError("'" + AText + "' is not a valid floating point value");
}

std::optional<double> NumberText(const std::string& AText) {
  // Integer text is tried first, so "128" reads as 128.0 and "96.5" reads as 96.5.
  if (const auto i = ReadIntegerText(AText)) return double(*i);
  return ReadFloatText(AText);
}

std::string SizeText(std::int64_t W, std::int64_t H) {
  return std::to_string(W) + "x" + std::to_string(H);
}

std::string AspectText(std::int64_t W, std::int64_t H) {
  return std::to_string(W) + ":" + std::to_string(H);
}

// The user's choices for one profile. A key the settings section lacks (a profile never stored,
// a hand edit, an older version) takes the profile's default item, as a never-stored profile does.
class TChoices {
 public:
  TChoices(const TMappingEnv& AEnv, int ACode)
      : FSettings(AEnv.SettingsIniPath),
        FSection(ProfileSection(ACode)),
        FProfileIniPath(AEnv.ProfileIniPath),
        FCode(ACode) {}

  // A key present in the settings section wins even when its value is empty; only a missing key
  // looks at the profile's defaults. Those defaults are built once and can raise EConvertError on
  // a bad Volume item. When neither source has the key, ADefault comes back. Keys are matched with
  // SameText.
  std::string Read(const std::string& AKey, const std::string& ADefault) {
    if (FSettings.ValueExists(FSection, AKey))
      return FSettings.ReadString(FSection, AKey, ADefault);
    if (!FDefaults) FDefaults = ProfileDefaultChoices(FProfileIniPath, FCode);
    for (const auto& [key, value] : *FDefaults)
      if (SameText(key, AKey)) return value;
    return ADefault;
  }

 private:
  TIniFile FSettings;
  std::string FSection;
  std::string FProfileIniPath;
  int FCode;
  // Read when first needed: a section holding every key never looks at the profile's items.
  std::optional<std::vector<std::pair<std::string, std::string>>> FDefaults;
};

// Holds references to the caller's job, options, source values and environment, so it must not
// outlive them; MapProfileToOptions makes one and runs it at once. W and H (set by TargetSize) and
// Filter (set by Zoom) carry results from one step to the next.
class TMapper {
 public:
  TMapper(const TlvFilesRecord& AJob, int ACode, TOutputOptions& AOutput,
          const TSourceValues& ASource, TInputOptions& AInput, const TMappingEnv& AEnv)
      : Job(AJob),
        Out(AOutput),
        Src(ASource),
        In(AInput),
        Env(AEnv),
        Profile(AEnv.ProfileIniPath),
        Section(ProfileSection(ACode)),
        Choices(AEnv, ACode) {}

  void Run();

 private:
  void DiscTarget();
  void AudioOnly();
  void Video();
  void VideoCodec(const std::string& AEncoder);
  void VideoBitRate();
  // W x H of the target from "paraVideoSize".
  void TargetSize();
  // Sets the frame size, aspect, crop and the filter text of the zoom mode.
  void Zoom();
  void Channels(bool APositiveOnly);
  void Volume();
  void SampleRate();
  void AudioBitRate();
  // The range comes from the profile INI's list for this section, not from the user's choices.
  bool InRange(const char* AKind, double AValue) const {
    return SourceValueInRange(Env.ProfileIniPath, Section, AKind, AValue);
  }
  void Note(const std::string& AText) const {
    if (Env.OnNote) Env.OnNote(AText);
  }

  const TlvFilesRecord& Job;
  TOutputOptions& Out;
  const TSourceValues& Src;
  TInputOptions& In;
  const TMappingEnv& Env;
  TIniFile Profile;
  std::string Section;
  TChoices Choices;
  // Read in Run from the profile's "Format" key. DiscTarget, AudioOnly, Video and VideoCodec
  // compare it with lower-case names.
  std::string Format;  // lower case
  std::string VideoSize;
  // The target frame size set by TargetSize, used by Zoom and by the DV pixel-format check.
  std::int64_t W = 0, H = 0;
  // The pad filter built by Zoom; Video appends it to the output's filters.
  std::string Filter;
};

void TMapper::Run() {
  // Format and VideoSize are read before DiscTarget, which compares both.
  Format = LowerCase(Profile.ReadString(Section, "Format", "null"));
  VideoSize = Choices.Read("paraVideoSize", "null");
  DiscTarget();
  // An encoder choice that is empty or only blanks means a sound-only output.
  if (Trim(Choices.Read("paraVideoEncoder", "")).empty())
    AudioOnly();
  else
    Video();
}

void TMapper::DiscTarget() {
  struct TTarget {
    const char* Format;
    int Type, Norm;
    const char* WideSize;  // the size that makes a DVD 16:9
  };
  // For pal-dvd, VideoSize "720x576" makes the aspect "16:9" and any other size makes it "4:3".
  // The VCD and SVCD rows have no wide size and always give "4:3". A format missing from the table
  // leaves the target fields as they were.
  static const TTarget targets[] = {{"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"},
                                    {"ntsc-vcd", 1, 2, nullptr},   {"pal-vcd", 1, 1, nullptr},
                                    {"ntsc-svcd", 2, 2, nullptr},  {"pal-svcd", 2, 1, nullptr}};
  for (const TTarget& t : targets)
    if (Format == t.Format) {
      Out.TargetType = t.Type;
      Out.TargetNorm = t.Norm;
      Out.AspectRatio = t.WideSize && VideoSize == t.WideSize ? "16:9" : "4:3";
    }
}

void TMapper::AudioOnly() {
  // UseCurrentEncoderNames turns this default "libfaac" into "aac".
  Out.AudioCodec = Choices.Read("paraAudioEncoder", "libfaac");
  for (const char* f :
       {"amr", "ac3", "asf", "aiff", "au", "voc", "flac", "flv", "avi", "matroska", "mmf"})
    if (Format == f) Out.FileFormat = Format;
  // Only a positive channel count is taken on this path.
  Channels(true);
  SampleRate();
  AudioBitRate();
  Volume();
  // Replaces any input option lines with vn=1; no video or subtitle streams are written.
  In.ExtOptions = "vn=1";
  Out.DisableVideo = true;
  Out.DisableSubtitle = true;
}

void TMapper::Video() {
  // The codec is set first because TargetSize tests it for h263 and the DV check below tests it
  // for dvvideo.
  VideoCodec(Choices.Read("paraVideoEncoder", ""));
  if (Src.VideoStreamCount < 1) {
    if (Format == "dv")
      throw EConvertError("DV carries sound only along with pictures, and this source has none.");
    // A disc target takes its norm from the frame rate, and sound alone has none; the norm
    // changes nothing for the sound.
    if (Out.TargetType > 0 && Out.TargetNorm != 1 && Out.TargetNorm != 2) Out.TargetNorm = 1;
    Out.DisableVideo = true;
  } else {
    VideoBitRate();
    const std::string rate = Choices.Read("paraFrameRate", "29.97");
    if (rate != kAsSource)
      if (const auto fps = NumberText(rate); fps && *fps > 0) Out.FrameRate = rate;
    for (const char* f :
         {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob", "asf", "dv"})
      if (Format == f) Out.FileFormat = Profile.ReadString(Section, "Format", "null");
    TargetSize();
    for (int* crop : {&Out.CropTop, &Out.CropBottom, &Out.CropLeft, &Out.CropRight})
      if (*crop == -1) *crop = 0;
    Zoom();
    // DV at the NTSC frame size is 4:1:1; the encoder refuses the engine's usual 4:2:0 there.
    if (Out.VideoCodec == "dvvideo" && W == 720 && H == 480)
      Out.ExtOptions += std::string(Out.ExtOptions.empty() ? "" : "\n") + "pix_fmt=yuv411p";
  }
  // An empty filter adds nothing: a trailing "," would break the filter chain.
  if (Out.VideoFilters.empty())
    Out.VideoFilters = Filter;
  else if (!Filter.empty())
    Out.VideoFilters += "," + Filter;

  std::string audio = Choices.Read("paraAudioEncoder", "");
  if (audio == "libamr_nb") audio = "libopencore_amrnb";
  Out.AudioCodec = audio;
  // An empty or blank choice turns sound off, but the audio settings below are still filled in.
  if (Trim(audio).empty()) Out.DisableAudio = true;
  // On this path any integer channel count is taken, including 0 and negatives.
  Channels(false);
  Volume();
  SampleRate();
  AudioBitRate();
}

void TMapper::VideoCodec(const std::string& AEncoder) {
  static const char* const plain[] = {"mpeg4",     "libxvid", "mpeg1video", "msmpeg4",  "msmpeg4v1",
                                      "msmpeg4v2", "huffyuv", "dvvideo",    "rawvideo", "h263p",
                                      "h263",      "rv10",    "rv20",       "ljpeg",    "mjpeg",
                                      "svq1",      "zlib",    "wmv1",       "wmv2"};
  // Names in this list are used as given; mpeg2video and libx264 also set further fields below.
  for (const char* name : plain)
    if (AEncoder == name) Out.VideoCodec = AEncoder;
  if (AEncoder == "mpeg2video") {
    Out.VideoCodec = AEncoder;
    // Sets the target type to 3 whatever DiscTarget set before.
    Out.TargetType = 3;
  } else if (AEncoder == "libx264") {
    Out.VideoCodec = AEncoder;
    // The preset follows the format: psp, ipod and ps3 each have their own, and any other format
    // gets the mp4 one.
    Out.VideoPreset = Format == "psp"    ? "libx264-psp"
                      : Format == "ipod" ? "libx264-ipod"
                      : Format == "ps3"  ? "libx264-ps3"
                                         : "libx264-mp4";
    // The profiles are for playing on phones, players and browsers, which decode H.264 of
    // 8 bits and 4:2:0 (High profile at most): a 10-bit or 4:4:4 source would make High 10 or
    // High 4:4:4 Predictive.
    Out.ExtOptions += std::string(Out.ExtOptions.empty() ? "" : "\n") + "pix_fmt=yuv420p";
  }
  // Any other name leaves the muxer's own video encoder.
}

void TMapper::VideoBitRate() {
  // Choices are in kbit/s, so "1000" gives 1,000,000. A whole number of 0 or below sets nothing
  // and returns here, without trying the source fallback.
  const std::string rate = Choices.Read("paraVideoBitRate", "512");
  if (rate != kAsSource)
    if (const auto kbits = ReadIntegerText(rate)) {
      if (*kbits > 0) Out.VideoBitrate = ClampToInt(std::int64_t(*kbits) * 1000);
      return;
    }
  // Reached for "as source" or text that is not a whole number. The source's rate is used when it
  // lies in the profile's range. Otherwise the profile's own paraVideoBitRate is used, which must
  // be a whole number or "as source".
  if (InRange("videobitrate", Src.VideoBitRate)) {
    Out.VideoBitrate = Src.VideoBitRate;
    return;
  }
  const std::string fallback = Profile.ReadString(Section, "paraVideoBitRate", "256");
  if (LowerCase(fallback) == kAsSource) return;
  if (const int kbits = StrictInteger(fallback); kbits > 0)
    Out.VideoBitrate = ClampToInt(std::int64_t(kbits) * 1000);
}

void TMapper::TargetSize() {
  const std::size_t x = VideoSize.find('x');  // 0-based; the first "x"
  // There must be at least one character on each side of the x: "640x480" passes, but "x480" and
  // "640x" do not.
  const bool hasX = x != std::string::npos && x >= 1 && x + 1 < VideoSize.size();
  bool asSource = VideoSize == kAsSource;
  if (!asSource && hasX) {
    // A side that is not a whole number falls back to the source's value.
    W = ReadIntegerText(VideoSize.substr(0, x)).value_or(Src.Width);
    H = ReadIntegerText(VideoSize.substr(x + 1)).value_or(Src.Height);
    const std::string h263Sizes = "704x576,352x288,176x144,160x120,128x96";
    // Any size outside the H.263 list is changed by its width: 320x240 becomes 352x288 and 800x600
    // becomes 704x576, while a width of 176 or less stays as asked. The test is a text search
    // within the list.
    if (LowerCase(Out.VideoCodec) == "h263" && h263Sizes.find(VideoSize) == std::string::npos) {
      if (W > 176 && W <= 352) {
        W = 352;
        H = 288;
      } else if (W > 352) {
        W = 704;
        H = 576;
      }
    }
    return;
  }
  if (!asSource) {
    const std::string question = "Error output Video Size.Use the default size 320x240?";
    // Without message boxes the answer is Yes, so a bad size gives 320x240. The question and the
    // answer also go to the note.
    const TMsgResult answer =
        Env.Boxes ? Env.Boxes->Show(question, "Warning", TMsgButtons::mbYesNo, TMsgIcon::miQuestion)
                  : TMsgResult::mrYes;
    const bool yes = answer == TMsgResult::mrYes;
    Note("Frame size \"" + VideoSize + "\": " + question + " " + (yes ? "Yes" : "No"));
    if (yes) {
      W = 320;
      H = 240;
      return;
    }
    // A No falls through to the source's size, as "as source" does.
    asSource = true;
  }
  W = Src.Width;
  H = Src.Height;
}

void TMapper::Zoom() {
  const std::int64_t srcW = Src.Width, srcH = Src.Height;
  const std::string& mode = Job.ZoomMode;
  const bool hasCrop =
      Job.CropTop > 0 || Job.CropLeft > 0 || Job.CropBottom > 0 || Job.CropRight > 0;

  if (mode == "full") {
    // The job's crops are copied only when one of them is positive; otherwise the output's crop
    // fields stay as they are.
    if (hasCrop) {
      Out.CropTop = Job.CropTop;
      Out.CropBottom = Job.CropBottom;
      Out.CropLeft = Job.CropLeft;
      Out.CropRight = Job.CropRight;
    }
    Out.FrameSize = SizeText(W, H);
    Out.AspectRatio = AspectText(W, H);
    return;
  }

  if (mode == "pan") {
    // A centre crop of the picture (after the job's crop) to the output's shape, so that the
    // scaling that follows stretches nothing. Each side loses an even amount.
    const int jobTop = std::max(Job.CropTop, 0), jobBottom = std::max(Job.CropBottom, 0);
    const int jobLeft = std::max(Job.CropLeft, 0), jobRight = std::max(Job.CropRight, 0);
    const std::int64_t A = srcW - jobLeft - jobRight;
    const std::int64_t B = srcH - jobTop - jobBottom;
    // Each side loses c = 2 * round((side - keep) / 4), and at least 2 pixels are always left.
    // Example: 1920x1080 to 640x480 is wider than the output, keep = 1080*640/480 = 1440, and c =
    // 2 * 120 = 240. The remaining 1440 x 1080 is 4:3.
    const auto cut = [](std::int64_t ASide, double AKeep) {
      std::int64_t c = 2 * Trunc((double(ASide) - AKeep) / 4 + 0.5);
      const std::int64_t most = ASide > 2 ? 2 * ((ASide - 2) / 4) : 0;  // keep 2 pixels
      return int(std::clamp<std::int64_t>(c, 0, most));
    };
    if (A > 0 && B > 0 && W > 0 && H > 0) {
      // Comparing cross products avoids dividing; this is true when the picture is wider than the
      // output shape. Equal shapes get no further crop.
      if (A * H > B * W) {
        const int c = cut(A, double(B) * double(W) / double(H));
        Out.CropLeft = jobLeft + c;
        Out.CropRight = jobRight + c;
      } else if (A * H < B * W) {
        const int c = cut(B, double(A) * double(H) / double(W));
        Out.CropTop = jobTop + c;
        Out.CropBottom = jobBottom + c;
      }
    }
    Out.FrameSize = SizeText(W, H);
    Out.AspectRatio = AspectText(W, H);
    return;
  }

  // Any other mode leaves the frame size, the aspect and Filter untouched.
  if (mode != "lbox" && mode != "center") return;

  // Letterbox keeps the shape of the picture it shows: the cropped one when there is a crop.
  const std::int64_t picW = mode == "lbox" && hasCrop ? srcW - Job.CropLeft - Job.CropRight : srcW;
  const std::int64_t picH = mode == "lbox" && hasCrop ? srcH - Job.CropTop - Job.CropBottom : srcH;
  // R1 and R2 are the scale factors that fit the width and the height. pv and ph are the even
  // per-side padding, top and bottom or left and right, for the width fit and the height fit.
  // Example: 1920x1080 into 640x480 gives R1 = 3, 1080 / 3 = 360, so pv = 2 * ((480 - 360) / 4) =
  // 60. In the same example ph comes out negative.
  const double R1 = double(picW) / double(W), R2 = double(picH) / double(H);
  const std::int64_t pv = 2 * ((H - 2 * (Trunc(double(picH) / R1) / 2)) / 4);
  const std::int64_t ph = 2 * ((W - 2 * (Trunc(double(picW) / R2) / 2)) / 4);

  // The shape each test gives; a later test that holds replaces an earlier one.
  enum TShape { shVertical, shHorizontal, shBoth, shEqualSmaller, shVerticalSmaller, shSame };
  TShape shape = shSame;
  const auto by = [&](TShape AEqual) {
    return R1 > R2 ? shVertical : R1 < R2 ? shHorizontal : AEqual;
  };
  // The four tests overlap when a side is equal, and the last one that holds decides. For
  // 1920x1080 into 640x480 only the last test holds, and R1 > R2 makes the shape
  // shVerticalSmaller.
  if (W <= picW && H >= picH) shape = shVertical;
  if (W >= picW && H <= picH) shape = shHorizontal;
  if (W >= picW && H >= picH) shape = by(shBoth);
  if (W <= picW && H <= picH) {
    shape = by(shEqualSmaller);
    if (shape == shVertical) shape = shVerticalSmaller;
  }
  const bool same = W == picW && H == picH;

  if (mode == "lbox") {
    std::int64_t top = 0, left = 0;
    // Continuing the example, top = 60, so FrameSize is 640x360, the filter is pad=640:480:0:60
    // and the aspect is "640:360". A target the same size as the picture pads by nothing.
    if (!same) switch (shape) {
        case shVertical:
        case shVerticalSmaller:
          top = pv;
          break;
        case shHorizontal:
        case shEqualSmaller:
          left = ph;
          break;
        case shBoth:
          top = pv;
          left = ph;
          break;
        case shSame:
          break;
      }
    const std::int64_t w = W - 2 * left, h = H - 2 * top;
    Out.AspectRatio = AspectText(w, h);
    const std::string pad = "pad=" + std::to_string(W) + ":" + std::to_string(H) + ":" +
                            std::to_string(left) + ":" + std::to_string(top);
    // A job's crop is cut by the engine from the output's crop fields before it scales to this
    // size; a crop filter as well would cut again, and a size left to the filters would give
    // the pictures the source's pixel shape.
    Out.FrameSize = SizeText(w, h);
    Filter = pad;
    return;
  }

  // "center": the source padded at its own scale.
  Out.AspectRatio = AspectText(W, H);
  const auto pad = [](std::int64_t AW, std::int64_t AH, std::int64_t AX, std::int64_t AY) {
    return "pad=" + std::to_string(AW) + ":" + std::to_string(AH) + ":" + std::to_string(AX) + ":" +
           std::to_string(AY) + ":black";
  };
  switch (shape) {
    case shVertical:
      Out.FrameSize = SizeText(W, H);
      Filter = pad(srcW, srcH + 2 * pv, 0, pv);
      break;
    case shHorizontal:
      Out.FrameSize = SizeText(W - 2 * ph, H);
      Filter = pad(srcW + 2 * ph, srcH, ph, 0);
      break;
    case shBoth:
    case shEqualSmaller:
      Out.FrameSize = SizeText(W - 2 * ph, H - 2 * ph);
      Filter = pad(srcW + 2 * ph, srcH + 2 * pv, ph, pv);
      break;
    case shVerticalSmaller:
      Out.FrameSize = SizeText(W, H);
      Filter = pad(W, H, 0, pv);
      break;
    case shSame:
      break;
  }
  // When the target equals the picture's size, W x H becomes the frame size, whatever the switch
  // set.
  if (same) Out.FrameSize = SizeText(W, H);
}

void TMapper::Channels(bool APositiveOnly) {
  const std::string text = Choices.Read("paraChannel", "2");
  if (text == kAsSource) return;
  if (const auto n = ReadIntegerText(text); n && (!APositiveOnly || *n > 0)) Out.AudioChannels = *n;
}

void TMapper::Volume() {
  // Neither the section nor the profile names a volume: the sound stays as it is (the old
  // default of 3 made it near silence).
  const std::string text = Choices.Read("paraVolume", "256");
  // "256" means no change and is not stored. Any other text must be a whole number: "512" sets
  // 512, while "abc" raises EConvertError.
  if (text != "256") Out.AudioVolume = StrictInteger(text);
}

void TMapper::SampleRate() {
  // Works in the same order as VideoBitRate but in Hz, e.g. "22050" sets 22050. The source's rate
  // is kept when it lies within the profile's SampleRate range.
  const std::string text = Choices.Read("paraSampleRate", "44100");
  if (text != kAsSource)
    if (const auto hz = ReadIntegerText(text)) {
      if (*hz > 0) Out.AudioSampleRate = *hz;
      return;
    }
  if (InRange("audiosamplerate", Src.AudioSampleRate)) {
    Out.AudioSampleRate = Src.AudioSampleRate;
    return;
  }
  const std::string fallback = Profile.ReadString(Section, "paraSampleRate", "44100");
  if (LowerCase(fallback) == kAsSource) return;
  if (const int hz = StrictInteger(fallback); hz > 0) Out.AudioSampleRate = hz;
}

void TMapper::AudioBitRate() {
  // Converts kbit/s to bit/s and clamps at INT_MAX; a value of 0 or less sets nothing.
  const auto set = [&](double AKbits) {
    const double x = AKbits * 1000;
    if (x > 0) Out.AudioBitrate = x >= double(INT_MAX) ? INT_MAX : int(x);
  };
  const std::string text = Choices.Read("paraAudioBitRate", "128");
  if (text != kAsSource)
    if (const auto kbits = NumberText(text)) return set(*kbits);
  if (InRange("audiobitrate", Src.AudioBitRate)) {
    Out.AudioBitrate = Src.AudioBitRate;
    return;
  }
  const std::string fallback = Profile.ReadString(Section, "paraAudioBitRate", "128");
  if (LowerCase(fallback) == kAsSource || Trim(fallback).empty()) return;
  // A fallback that reads as no number raises EConvertError through StrictFloat.
  const auto kbits = NumberText(fallback);
  set(kbits ? *kbits : StrictFloat(fallback));
}

}  // namespace

TSourceValues SourceValuesOf(TAVProbe& AProbe) {
  TSourceValues s;
  s.VideoStreamCount = AProbe.VideoStreamCount();
  s.AudioStreamCount = AProbe.AudioStreamCount();
  // No context, or an index outside the context's streams, gives "".
  const auto codecName = [&](int AIndex) -> std::string {
    const AVFormatContext* ctx = AProbe.FormatContext();
    if (!ctx || AIndex < 0 || AIndex >= int(ctx->nb_streams)) return "";
    const char* name = ff.avcodec_get_name(ctx->streams[AIndex]->codecpar->codec_id);
    return name ? name : "";
  };
  TVideoStreamInfo video;
  // Fields of a stream the probe cannot describe keep the TSourceValues defaults.
  if (AProbe.GetVideoStreamInfo(-1, video)) {
    s.Width = video.Width;
    s.Height = video.Height;
    s.VideoBitRate = video.BitRate;
    s.VideoCodec = codecName(AProbe.FirstVideoStreamIndex());
    s.FrameRateNum = video.FrameRateNum;
    s.FrameRateDen = video.FrameRateDen;
    // Only a non-negative format with a known name is stored.
    if (video.PixelFormat >= 0)
      if (const char* name = ff.av_get_pix_fmt_name(AVPixelFormat(video.PixelFormat)))
        s.PixelFormat = name;
    // A non-positive aspect is stored as 0.
    s.DisplayAspect = video.AspectRatio > 0 ? video.AspectRatio : 0;
  }
  TAudioStreamInfo audio;
  if (AProbe.GetAudioStreamInfo(-1, audio)) {
    s.AudioSampleRate = audio.SampleRate;
    s.AudioBitRate = audio.BitRate;
    s.AudioCodec = codecName(AProbe.FirstAudioStreamIndex());
    s.AudioChannels = audio.Channels;
  }
  TFileStreamInfo file;
  if (AProbe.GetFileStreamInfo(file)) s.DurationUS = file.Duration;
  s.FileSize = AProbe.FileSize();
  return s;
}

bool SourceValueInRange(const std::string& AProfileIniPath, const std::string& ASection,
                        const std::string& AKind, double AValue) {
  // Only these three kinds have a profile list; any other kind is never in range.
  const char* key = AKind == "audiosamplerate" ? "SampleRate"
                    : AKind == "audiobitrate"  ? "AudioBitRate"
                    : AKind == "videobitrate"  ? "VideoBitRate"
                                               : nullptr;
  if (!key) return false;
  // Bit rates arrive in bit/s and the lists are in kbit/s, so 96000 is compared as 96. Sample
  // rates are compared as they are.
  const double value = AKind == "audiosamplerate" ? AValue : AValue / 1000;
  const std::string list = TIniFile(AProfileIniPath).ReadString(ASection, key, "null");
  const std::size_t p = list.find(',');
  // The list needs a comma after a non-empty first item; the default "null" has none, so the
  // result is false.
  if (p == std::string::npos || p == 0) return false;
  const std::string first = list.substr(0, p);
  std::string lower = first;
  // A leading "as source" is skipped for the lower bound, so "as source,64,128,256" gives 64..256
  // and 96 kbit/s is in range. The upper bound is the last item, or the lower bound when the list
  // has only one comma. A bound that is not a number raises EConvertError.
  if (p + 1 < list.size() && LowerCase(first) == kAsSource) {
    const std::size_t next = list.find(',', p + 1);
    lower = list.substr(p + 1, next == std::string::npos ? std::string::npos : next - p - 1);
  }
  const std::size_t q = list.rfind(',');
  const std::string upper = p < q ? list.substr(q + 1) : lower;
  return StrictFloat(lower) <= value && value <= StrictFloat(upper);
}

void MapProfileToOptions(const TlvFilesRecord& AJob, int AFormatCode, TOutputOptions& AOutput,
                         const TSourceValues& ASource, TInputOptions& AInput,
                         const TMappingEnv& AEnv) {
  // The mapper lives only for this call, and fields it does not write keep the caller's values.
  // EConvertError from any step reaches the caller.
  TMapper(AJob, AFormatCode, AOutput, ASource, AInput, AEnv).Run();
}

void UseCurrentEncoderNames(TOutputOptions& AOutput,
                            const std::function<void(const std::string&)>& ANote) {
  // Each old name found is replaced by its current one and, when ANote is given, reported.
  static const std::pair<const char*, const char*> successors[] = {{"libfaac", "aac"},
                                                                   {"vorbis", "libvorbis"}};
  for (const auto& [old, current] : successors)
    if (AOutput.AudioCodec == old) {
      AOutput.AudioCodec = current;
      if (ANote)
        ANote("Audio encoder \"" + std::string(old) + "\" is now \"" + current + "\"; using \"" +
              current + "\"");
    }
}

}  // namespace tovi
