// The order in which option lines and option records become options.
#include <cmath>
#include <ctime>

#include "engine/ffmpeg.h"
#include "engine/option_values.h"

namespace tovi {

namespace {

// An exact, case-sensitive match of AName against the list.
bool OneOf(const std::string& AName, std::initializer_list<const char*> ANames) {
  for (const char* n : ANames)
    if (AName == n) return true;
  return false;
}

// UTC minus local time, in minutes, as the local clock currently has it.
double TimeZoneBiasMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC, so a clock at UTC+2 gives -120 minutes.
  return -double(local.tm_gmtoff) / 60.0;
}

// A local date-time (days since 1899-12-30) as seconds since 1970-01-01 UTC.
std::int64_t DateTimeToUnix(TDateTime AValue) {
  // 25569 is the day number of 1970-01-01 on that scale, and the bias turns local time into UTC.
  // Example: 25569.5 at UTC+2 gives (0.5 - 120/1440) * 86400 = 36000, which is 10:00 UTC.
  return std::llrint((AValue - 25569.0 + TimeZoneBiasMinutes() / 1440.0) * 86400.0);
}

}  // namespace

void TFFmpeg::ApplyOptionLines(const std::string& AText, bool AWithCodecs) {
  for (const TOptionLine& line : ParseOptionLines(AText)) {
    // These names are never applied by this loop.
    if (OneOf(line.Name,
              {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"}))
      continue;
    // Codec lines are skipped when AWithCodecs is false; output records apply their codecs from
    // the def_ values first.
    if (!AWithCodecs && OneOf(line.Name, {"acodec", "vcodec", "scodec", "s"})) continue;
    SetOption(line.Name, line.Value);
  }
}

void TFFmpeg::ApplyInputRecord(const TInputOptions& AOptions) {
  // The extra lines go first, so the record's own fields below override them.
  ApplyOptionLines(AOptions.ExtOptions, true);
  if (!AOptions.FileFormat.empty()) SetOption("f", AOptions.FileFormat);
  if (AOptions.StartTime != AV_NOPTS_VALUE) FOpts.StartTime = AOptions.StartTime;
  if (AOptions.ProgramID >= 0) SetOption("programid", std::to_string(AOptions.ProgramID));
}

TOptionList TFFmpeg::ApplyOutputRecord(const TOutputOptions& AOptions) {
  const TOutputOptions& r = AOptions;
  TOptionList list = BuildOutputOptionList(r);

  // TargetType 1 to 3 selects vcd, svcd or dvd. A TargetNorm of 1 is pal, 2 is ntsc and anything
  // else auto; the default norm is pal only when TargetDefaultNorm is 1.
  if (r.TargetType >= 1 && r.TargetType <= 3) {
    static const char* const types[] = {"vcd", "svcd", "dvd"};
    const char* norm = r.TargetNorm == 1 ? "pal" : r.TargetNorm == 2 ? "ntsc" : "auto";
    SetTarget(types[r.TargetType - 1], norm, r.TargetDefaultNorm == 1 ? "pal" : "ntsc");
  }
  for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
    SetOption(name, list.Value(std::string("def_") + name));
  ApplyOptionLines(r.ExtOptions, false);

  // Zero and negative values mean unset and are skipped.
  const auto generic = [&](const char* AName, int AValue) {
    if (AValue > 0) SetGenericOption(AName, std::to_string(AValue));
  };
  const auto option = [&](const char* AName, const std::string& AValue) {
    if (!AValue.empty()) SetOption(AName, AValue);
  };
  option("f", r.FileFormat);
  generic("packetsize", r.PacketSize);
  generic("muxrate", r.MuxRate);
  if (r.MuxDelay > 0) FOpts.MuxMaxDelay = r.MuxDelay;
  if (r.MuxPreload > 0) FOpts.MuxPreload = r.MuxPreload;
  if (r.DisableAudio) FOpts.AudioDisable = true;
  if (r.AudioVolume >= 0) FOpts.AudioVolume = r.AudioVolume;
  if (r.AudioChannels > 0) FOpts.AudioChannels = r.AudioChannels;
  if (r.AudioSampleRate > 0) FOpts.AudioSampleRate = r.AudioSampleRate;
  generic("ab", r.AudioBitrate);
  generic("abt", r.AudioBitrateTolerance);
  // Language and sync fields are always copied, even when empty or zero.
  FOpts.AudioLanguage = r.AudioLanguage;
  FOpts.AudioSyncMethod = r.AudioSync;
  option("atag", r.AudioTag);
  if (r.DisableVideo) FOpts.VideoDisable = true;
  option("r", r.FrameRate);
  option("aspect", r.AspectRatio);
  const std::pair<const char*, int> crops[] = {{"croptop", r.CropTop},
                                               {"cropbottom", r.CropBottom},
                                               {"cropleft", r.CropLeft},
                                               {"cropright", r.CropRight}};
  for (const auto& [name, band] : crops)
    if (band > 0) SetOption(name, std::to_string(band));
  generic("g", r.GOPSize);
  generic("vb", r.VideoBitrate);
  generic("maxrate", r.VideoMaxRate);
  generic("minrate", r.VideoMinRate);
  generic("bt", r.VideoBitrateTolerance);
  generic("bufsize", r.VideoBufSize);
  FOpts.VideoSyncMethod = r.VideoSync;
  option("vtag", r.VideoTag);
  FOpts.VideoLanguage = r.VideoLanguage;
  if (r.DisableSubtitle) FOpts.SubtitleDisable = true;
  FOpts.SubtitleLanguage = r.SubtitleLanguage;
  FOpts.InputSync = r.InputSync;
  if (r.CopyTimestamps) FOpts.CopyTs = true;
  if (r.StartTime != AV_NOPTS_VALUE) FOpts.StartTime = r.StartTime;
  // The duration also becomes FTotalDuration, the total that the progress handler receives.
  if (r.Duration != AV_NOPTS_VALUE) {
    FOpts.RecordingTime = r.Duration;
    FTotalDuration = r.Duration;
  }

  const TStreamInfo& info = r.Info;
  // A timestamp of 0 stamps the current time, a positive one converts the given local date, and a
  // negative one leaves the option unchanged.
  if (info.Timestamp == 0)
    FOpts.RecordingTimestamp = std::time(nullptr);
  else if (info.Timestamp > 0)
    FOpts.RecordingTimestamp = DateTimeToUnix(info.Timestamp);
  // Each metadata pair is a separate metadata option.
  if (info.Year > 0) SetOption("metadata", "year=" + std::to_string(info.Year));
  if (info.Track > 0) SetOption("metadata", "track=" + std::to_string(info.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &info.Title},     {"author", &info.Author}, {"copyright", &info.Copyright},
      {"comment", &info.Comment}, {"album", &info.Album},   {"genre", &info.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) SetOption("metadata", std::string(key) + "=" + *value);

  // The size and filter defaults are applied after every other record field.
  option("s", list.Value("def_s"));
  option("vf", list.Value("def_vf"));
  return list;
}

void TFFmpeg::ApplyOutputStreams(const TOutputOptions& AOptions, TOptionList& AList) {
  // Applies the options of any additional streams, taken from the extra lines together with the
  // list.
  for (const TOptionLine& o : ExtraStreamOptions(AOptions.ExtOptions, AList))
    SetOption(o.Name, o.Value);
}

}  // namespace tovi
