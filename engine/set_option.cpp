// The option vocabulary: one handler per option name; other names go to the library tables.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <functional>
#include <sstream>
#include <unordered_map>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_names.h"
#include "engine/option_values.h"
#include "media/text_helpers.h"

namespace tovi {

// Holds the name-to-handler table together with the factories and helpers that build its entries.
// Every handler receives the task, the option name as typed and the raw value text. It then writes
// into the task's FOpts or calls one of the task's setters.
struct TOptionDispatch {
  using THandler =
      std::function<void(TCustomFFmpeg& T, const std::string& N, const std::string& V)>;
  using TTable = std::unordered_map<std::string, THandler>;

  // Built once, on the first call, and shared by every later call. SetOption and EngineOptionNames
  // both read this same map.
  static const TTable& Table();
  // Registers one handler under each name in ANames. Because emplace keeps the first entry for a
  // name, registering a name twice leaves its earlier handler in place.
  static void Add(TTable& ATable, std::initializer_list<const char*> ANames, THandler AHandler);

  // Handlers that set one setting.
  static THandler Bool(bool TOptionState::*AField) {
    // Captures only the member pointer, so one factory serves every boolean field of TOptionState.
    // BoolValue's result is stored before the text is checked, which means the warning never
    // prevents the setting.
    return [AField](TCustomFFmpeg& T, auto& N, auto& V) {
      T.FOpts.*AField = BoolValue(V);
      // Any text but "0" switches it on, which "false" or a typo would not suggest.
      if (V != "" && V != "0" && V != "1" && V != "true" && V != "yes" && V != "on")
        T.Log(llWarning, FormatText("Warning: %s=%s is taken as %s=1 (only 0 turns it off)",
                                    N.c_str(), V.c_str(), N.c_str()));
    };
  }
  // The value text is never read. Naming the option sets the field to true, so passing "0" does
  // not turn it off.
  static THandler Always(bool TOptionState::*AField) {
    return [AField](TCustomFFmpeg& T, auto&, auto&) { T.FOpts.*AField = true; };
  }
  // No range is checked. Whatever StrToInt returns is stored as it is.
  static THandler Int(int TOptionState::*AField) {
    return [AField](TCustomFFmpeg& T, auto&, auto& V) { T.FOpts.*AField = StrToInt(V); };
  }
  static THandler Positive(int TOptionState::*AField) {
    return [AField](TCustomFFmpeg& T, auto& N, auto& V) {
      // A result of zero or less leaves the field unchanged and goes to WarnIgnored. For example,
      // "ac=0" keeps the previous channel count and reports it in the warning. While values are
      // only being checked, WarnIgnored throws instead.
      if (const int n = StrToInt(V); n > 0)
        T.FOpts.*AField = n;
      else
        WarnIgnored(T, N, V, "not a positive number", std::to_string(T.FOpts.*AField));
    };
  }
  // StrToFloat's double result is narrowed to float before it is stored.
  static THandler Float(float TOptionState::*AField) {
    return [AField](TCustomFFmpeg& T, auto&, auto& V) { T.FOpts.*AField = float(StrToFloat(V)); };
  }
  static THandler Text(std::string TOptionState::*AField) {
    return [AField](TCustomFFmpeg& T, auto&, auto& V) { T.FOpts.*AField = V; };
  }
  // Indexes FrameLimits by stream kind, so "dframes", "vframes" and "aframes" share this one
  // factory.
  static THandler FrameLimit(TStreamKind AKind) {
    return [AKind](TCustomFFmpeg& T, auto&, auto& V) { T.FOpts.FrameLimits[AKind] = StrToInt(V); };
  }
  // Parses the value as a duration in microseconds. Invalid text throws from ParseTime before the
  // field is touched.
  static THandler Duration(std::int64_t TOptionState::*AField) {
    return
        [AField](TCustomFFmpeg& T, auto& N, auto& V) { T.FOpts.*AField = ParseTime(N, V, true); };
  }
  static THandler Tag(std::uint32_t TOptionState::*AField, const char* AKind) {
    return [AField, AKind](TCustomFFmpeg& T, auto&, auto& V) {
      // ParseCodecTag writes straight into the field. A false return throws, with AKind naming the
      // stream type, as in "video tag parameter must be 4 chars".
      if (!ParseCodecTag(V, T.FOpts.*AField))
        throw FFmpegException(FormatText("%s tag parameter must be 4 chars", AKind));
    };
  }
  // Passes both the name field and the copy flag by reference, so SetCodecName can choose which
  // one the value changes.
  static THandler Codec(std::string TOptionState::*AName, bool TOptionState::*ACopy) {
    return [AName, ACopy](TCustomFFmpeg& T, auto&, auto& V) {
      T.SetCodecName(T.FOpts.*AName, T.FOpts.*ACopy, V);
    };
  }

  static std::int64_t ParseTime(const std::string& AName, const std::string& AValue,
                                bool ADuration);
  // A value dropped for AWhy; AKept is what the option stays at.
  static void WarnIgnored(TCustomFFmpeg& T, const std::string& N, const std::string& V,
                          const char* AWhy, const std::string& AKept) {
    // While CheckingValues is set, the dropped value becomes an exception so that a validation
    // pass reports it. Otherwise only a warning is logged, and the option keeps AKept.
    if (T.CheckingValues)
      throw FFmpegException(FormatText("%s=%s: %s", N.c_str(), V.c_str(), AWhy));
    T.Log(llWarning, FormatText("Warning: %s=%s is ignored (%s); %s stays %s", N.c_str(), V.c_str(),
                                AWhy, N.c_str(), AKept.c_str()));
  }
  static void BitRate(TCustomFFmpeg& T, const std::string& N, const std::string& V);
  static void Aspect(TCustomFFmpeg& T, const std::string& V);
  static void Matrix(std::optional<TQuantMatrix>& AMatrix, const std::string& V);
  static void StreamId(TCustomFFmpeg& T, const std::string& N, const std::string& V);
  static void TsScale(TCustomFFmpeg& T, const std::string& V);
  static void Target(TCustomFFmpeg& T, const std::string& V);
  static std::string VStatsFileName();
};

// Starts at AV_NOPTS_VALUE and resets to it on a negative return. A failed parse and a parse that
// yields the sentinel therefore end in the same exception. ADuration picks both the library's
// parse mode and the word "duration" or "date" in the message.
std::int64_t TOptionDispatch::ParseTime(const std::string& AName, const std::string& AValue,
                                        bool ADuration) {
  std::int64_t us = AV_NOPTS_VALUE;
  if (ff.av_parse_time(&us, AValue.c_str(), ADuration) < 0) us = AV_NOPTS_VALUE;
  if (us == AV_NOPTS_VALUE)
    throw FFmpegException(FormatText("Invalid %s specification for %s: %s",
                                     ADuration ? "duration" : "date", AName.c_str(),
                                     AValue.c_str()));
  return us;
}

// The value goes to the library's generic options first, and the handler stops unless they accept
// it. Names starting with 'a' ("ab") read back the audio codec context, while "b" and "vb" read
// the video one. A stored rate below 1000 draws the warning: "b=500" warns, but "b=500000" does
// not.
void TOptionDispatch::BitRate(TCustomFFmpeg& T, const std::string& N, const std::string& V) {
  if (!T.SetGenericOption(N, V)) return;
  const int type = N[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  std::int64_t rate = 0;
  if (ff.av_opt_get_int(T.FGeneric.CodecContext(type), "b", 0, &rate) >= 0 && rate < 1000)
    T.Log(llWarning,
          "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not "
          "kbits/s");
}

// ParseAspect's 0 is the failure signal. AspectGiven marks the ratio as set by the user, which
// stops SetCrop from rescaling it.
void TOptionDispatch::Aspect(TCustomFFmpeg& T, const std::string& V) {
  const float aspect = ParseAspect(V);
  if (aspect == 0) throw FFmpegException("Incorrect aspect ratio specification.");
  T.FOpts.FrameAspectRatio = aspect;
  T.FOpts.AspectGiven = true;
}

// Replaces the whole optional with ParseMatrix's result, so a second matrix option overrides the
// first.
void TOptionDispatch::Matrix(std::optional<TQuantMatrix>& AMatrix, const std::string& V) {
  AMatrix = ParseMatrix(V);
}

void TOptionDispatch::StreamId(TCustomFFmpeg& T, const std::string& N, const std::string& V) {
  const auto colon = V.find(':');
  // The value needs a colon with text on both sides. "1:256" passes, while ":256", "1:" and "1"
  // all throw. Only the index is bounded, to MaxStreams; the value after the colon is stored
  // unchecked.
  if (colon == std::string::npos || colon == 0 || colon + 1 == V.size())
    throw FFmpegException(
        FormatText("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                   V.c_str(), N.c_str()));
  const int index = StrToInt(V.substr(0, colon));
  if (index < 0 || index >= MaxStreams)
    throw FFmpegException(FormatText("Invalid stream index %d for option \"%s\" (0 to %d)", index,
                                     N.c_str(), MaxStreams - 1));
  T.FOpts.StreamIds[index] = StrToInt(V.substr(colon + 1));
}

void TOptionDispatch::TsScale(TCustomFFmpeg& T, const std::string& V) {
  char* p = nullptr;
  // Base 0 accepts a decimal, hex or octal index. The strtol call leaves p at the character after
  // the index.
  const long stream = std::strtol(V.c_str(), &p, 0);
  // Steps over the separator, whatever character it is, so both "1:0.5" and "1,0.5" give stream 1
  // a scale of 0.5.
  if (*p) ++p;
  const double scale = std::strtod(p, nullptr);
  if (stream < 0 || stream >= MaxStreams)
    throw FFmpegException(FormatText("stream index over MAX_STREAMS(%d)", MaxStreams));
  if (T.InputFileCount() >= MaxFiles)
    throw FFmpegException(FormatText("max input files %d reached", MaxFiles));
  // The scale is stored under index InputFileCount(), which is one past the input files already
  // added.
  T.FOpts.InputTsScale[T.InputFileCount()][stream] = scale;
}

// A "pal-", "ntsc-" or "film-" prefix is split off and passed as the norm. For example, "pal-dvd"
// calls SetTarget("dvd", "pal", "ntsc"). Any other value goes whole, with "auto" as the norm; the
// third argument is "ntsc" in every call.
void TOptionDispatch::Target(TCustomFFmpeg& T, const std::string& V) {
  for (const char* norm : {"pal", "ntsc", "film"}) {
    const std::string prefix = std::string(norm) + "-";
    if (StartsWith(V, prefix)) return T.SetTarget(V.substr(prefix.size()), norm, "ntsc");
  }
  T.SetTarget(V, "auto", "ntsc");
}

std::string TOptionDispatch::VStatsFileName() {
  char path[PATH_MAX];
  // readlink does not write a terminator, so one byte is left spare and the length n builds the
  // string. On failure the folder falls back to "./".
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = n > 0 ? std::string(path, std::size_t(n)) : "./";
  // Keeps everything up to and including the last '/'.
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  // Uses local time as HHMMSS. At 14:23:05 the name is "vstats_142305.log", so two requests in the
  // same second get the same name.
  std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
  return folder + "vstats_" + stamp + ".log";
}

void TOptionDispatch::Add(TTable& ATable, std::initializer_list<const char*> ANames,
                          THandler AHandler) {
  for (const char* name : ANames) ATable.emplace(name, AHandler);
}

const TOptionDispatch::TTable& TOptionDispatch::Table() {
  // The lambda runs once, and C++ guarantees that initializing a function-local static is
  // thread-safe. Any concurrent first calls therefore share one table.
  static const TTable table = [] {
    TTable t;
    using S = TOptionState;
    using E = FFmpegException;

    // Ignored and refused options.
    Add(t,
        {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y",
         "benchmark"},
        [](TCustomFFmpeg& T, auto& N, auto&) { T.Log(llInfo, "Do nothing: option - " + N); });
    // Throws for any value, pointing the user to the pad filter instead.
    Add(t, {"padtop", "padbottom", "padleft", "padright", "padcolor"},
        [](TCustomFFmpeg&, auto&, auto&) { throw E("Please use vfilters=pad"); });
    Add(t, {"timelimit"}, [](TCustomFFmpeg& T, auto&, auto&) {
      // A processor-time limit is process-wide: it would end every task and the window too.
      T.Log(llWarning,
            "Warning: -timelimit is ignored: it would limit the whole program, not this task");
    });

    // Task-wide and file options.
    Add(t, {"threads"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // "auto" becomes 0, the automatic count. Any other value must fall within 0 to
      // MaxCodecThreads, or the count stays unchanged and the handler throws.
      const int n = V == "auto" ? 0 : StrToInt(V);
      if (n < 0 || n > MaxCodecThreads)
        throw E(FormatText("Invalid thread count %d: 0 (automatic) to %d", n, MaxCodecThreads));
      T.FOpts.ThreadCount = n;
    });
    Add(t, {"loglevel"}, [](TCustomFFmpeg&, auto&, auto& V) {
      // Both standard exceptions from SetLogLevelByName are turned into EConvertError with the
      // same message.
      try {
        FFLogger().SetLogLevelByName(V);
      } catch (const std::invalid_argument&) {
        throw EConvertError("'" + V + "' is not a valid integer value");
      } catch (const std::out_of_range&) {
        throw EConvertError("'" + V + "' is not a valid integer value");
      }
    });
    Add(t, {"f"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // Any name other than "pgmyuv" is stored unchecked. "pgmyuv" is stored as "image2" with
      // PgmyuvCompat set instead.
      if (V != "pgmyuv") {
        T.FOpts.FileFormat = V;
        return;
      }
      T.FOpts.FileFormat = "image2";
      T.FOpts.PgmyuvCompat = true;
      T.Log(llInfo, "pgmyuv format is deprecated, use image2");
    });
    Add(t, {"map"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // The cap is checked before parsing. MapStreams later also requires the number of maps to
      // equal the total number of output streams.
      if (T.FOpts.StreamMaps.size() >= MaxStreamMaps)
        throw E(FormatText("Too many stream maps (at most %d)", MaxStreamMaps));
      T.FOpts.StreamMaps.push_back(ParseStreamMap(V));
    });
    Add(t, {"map_meta_data"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // Capped at MaxMetaDataMaps, checked before the value is parsed.
      if (T.FOpts.MetaDataMaps.size() >= MaxMetaDataMaps)
        throw E(FormatText("Too many metadata maps (at most %d)", MaxMetaDataMaps));
      T.FOpts.MetaDataMaps.push_back(ParseMetaDataMap(V));
    });
    Add(t, {"t"}, [](TCustomFFmpeg& T, auto& N, auto& V) {
      // FTotalDuration gets the same microsecond value as RecordingTime.
      T.FOpts.RecordingTime = ParseTime(N, V, true);
      T.FTotalDuration = T.FOpts.RecordingTime;
    });
    // StrToInt64 allows sizes beyond the int range; the value is not range-checked.
    Add(t, {"fs"}, [](TCustomFFmpeg& T, auto&, auto& V) { T.FOpts.LimitFileSize = StrToInt64(V); });
    Add(t, {"ss"}, Duration(&S::StartTime));
    Add(t, {"itsoffset"}, Duration(&S::InputTsOffset));
    // Takes a comma-separated list in which blank items are skipped. The list is assigned only
    // after every item parses, so an invalid item throws and leaves the earlier list intact. For
    // example, "10,2, 5" is stored as 2000000, 5000000, 10000000 µs, and the new list replaces the
    // old one entirely.
    Add(t, {"force_key_frames"}, [](TCustomFFmpeg& T, auto& N, auto& V) {
      std::vector<std::int64_t> times;
      std::istringstream list(V);
      for (std::string item; std::getline(list, item, ',');)
        if (!Trim(item).empty()) times.push_back(ParseTime(N, Trim(item), true));
      std::sort(times.begin(), times.end());
      T.FOpts.ForcedKeyFrames = std::move(times);
    });
    Add(t, {"itsscale"}, [](TCustomFFmpeg& T, auto&, auto& V) { TsScale(T, V); });
    Add(t, {"timestamp"}, [](TCustomFFmpeg& T, auto& N, auto& V) {
      // The value is parsed as a date in microseconds, then rounded to whole seconds: 1600000 µs
      // becomes 2.
      T.FOpts.RecordingTimestamp = std::llrint(double(ParseTime(N, V, false)) / 1000000.0);
    });
    Add(t, {"metadata"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // Splits at the first '=', so "title=a=b" gives the key "title" and the value "a=b". Entries
      // are appended, and repeated keys are kept.
      const auto eq = V.find('=');
      if (eq == std::string::npos) throw E("Missing =");
      T.FOpts.Metadata.emplace_back(V.substr(0, eq), V.substr(eq + 1));
    });
    Add(t, {"dframes"}, FrameLimit(skData));
    Add(t, {"dump"}, Bool(&S::DoPktDump));
    Add(t, {"hex"}, Bool(&S::DoHexDump));
    Add(t, {"re"}, Bool(&S::RateEmu));
    Add(t, {"loop_input"}, Bool(&S::LoopInput));
    Add(t, {"loop_output"}, Int(&S::LoopOutput));
    Add(t, {"v"}, Int(&S::Verbose));
    Add(t, {"target"}, [](TCustomFFmpeg& T, auto&, auto& V) { Target(T, V); });
    Add(t, {"vsync"}, Int(&S::VideoSyncMethod));
    Add(t, {"async"}, Int(&S::AudioSyncMethod));
    Add(t, {"adrift_threshold"}, Float(&S::AudioDriftThreshold));
    Add(t, {"dts_delta_threshold"}, Float(&S::DtsDeltaThreshold));
    Add(t, {"vglobal"}, Int(&S::VideoGlobalHeader));
    Add(t, {"copyts"}, Always(&S::CopyTs));
    Add(t, {"shortest"}, Bool(&S::OptShortest));
    Add(t, {"programid"}, Int(&S::OptProgramID));
    Add(t, {"xerror"}, Always(&S::ExitOnError));
    Add(t, {"copyinkf"}, Int(&S::CopyInitialNonKeyframes));
    Add(t, {"muxdelay"}, Float(&S::MuxMaxDelay));
    Add(t, {"muxpreload"}, Float(&S::MuxPreload));
    Add(t, {"isync"}, Bool(&S::InputSync));
    Add(t, {"absf", "vbsf", "sbsf"}, [](TCustomFFmpeg& T, auto& N, auto& V) {
      // The first letter picks the stream kind: 'v' is video, 'a' is audio, and anything else
      // ("sbsf") is subtitle.
      T.AddBitstreamFilter(N[0] == 'v' ? skVideo : N[0] == 'a' ? skAudio : skSubtitle, V);
    });
    // The option name is passed along with the value to ApplyPreset.
    Add(t, {"apre", "vpre", "spre", "fpre"},
        [](TCustomFFmpeg& T, auto& N, auto& V) { T.ApplyPreset(N, V); });

    // Video options.
    Add(t, {"b", "vb", "ab"}, BitRate);
    Add(t, {"vframes"}, FrameLimit(skVideo));
    Add(t, {"r"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      AVRational rate{0, 0};
      // On a parse failure the handler throws and FrameRate keeps its previous value.
      if (ff.av_parse_video_rate(&rate, V.c_str()) < 0) throw E("Incorrect frame rate");
      T.FOpts.FrameRate = rate;
    });
    Add(t, {"s"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      int w = 0, h = 0;
      // Width and height are stored only after both parse.
      if (ff.av_parse_video_size(&w, &h, V.c_str()) < 0) throw E("Incorrect frame size");
      T.FOpts.FrameWidth = w;
      T.FOpts.FrameHeight = h;
    });
    Add(t, {"aspect"}, [](TCustomFFmpeg& T, auto&, auto& V) { Aspect(T, V); });
    Add(t, {"pix_fmt"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // "list" logs the table of pixel formats and stores nothing. An unknown name throws, so
      // FramePixFmt never receives AV_PIX_FMT_NONE here.
      if (V == "list") return T.LogFormatList(true);
      const AVPixelFormat fmt = ff.av_get_pix_fmt(V.c_str());
      if (fmt == AV_PIX_FMT_NONE)
        throw E(FormatText("Unknown pixel format requested: %s", V.c_str()));
      T.FOpts.FramePixFmt = fmt;
    });
    Add(t, {"croptop", "cropbottom", "cropleft", "cropright"},
        [](TCustomFFmpeg& T, auto& N, auto& V) { T.SetCrop(N, V); });
    Add(t, {"intra"}, Bool(&S::IntraOnly));
    Add(t, {"vn"}, Bool(&S::VideoDisable));
    Add(t, {"vdt"}, Int(&S::VideoDiscard));
    Add(t, {"qscale"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      const float q = float(StrToFloat(V));
      // The accepted range is greater than 0 and at most 255. For example, 0 and 256 throw, while
      // 0.5 is accepted.
      if (q <= 0 || q > 255) throw E("qscale must be > 0.0 and <= 255");
      T.FOpts.QScale = q;
    });
    Add(t, {"rc_override"}, Text(&S::RcOverride));
    Add(t, {"vcodec"}, Codec(&S::VideoCodecName, &S::VideoStreamCopy));
    Add(t, {"me_threshold"}, Int(&S::MeThreshold));
    Add(t, {"sameq"}, Bool(&S::SameQuality));
    Add(t, {"pass"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      const int pass = StrToInt(V);
      // Only 1 and 2 are stored; any other number throws.
      if (pass != 1 && pass != 2) throw E("pass number can be only 1 or 2");
      T.FOpts.DoPass = pass;
    });
    Add(t, {"passlogfile"}, Text(&S::PassLogFileName));
    Add(t, {"deinterlace"}, Bool(&S::DoDeinterlace));
    Add(t, {"psnr"}, Bool(&S::DoPSNR));
    // The value is ignored. The name comes from the program's folder and the current time.
    Add(t, {"vstats"},
        [](TCustomFFmpeg& T, auto&, auto&) { T.FOpts.VStatsFileName = VStatsFileName(); });
    // An explicit name replaces any name that "vstats" generated, and the reverse holds too; the
    // last option given wins.
    Add(t, {"vstats_file"}, Text(&S::VStatsFileName));
    // Each occurrence appends a hook, so the hooks run in the order given.
    Add(t, {"vhook"}, [](TCustomFFmpeg& T, auto&, auto& V) { T.FVideoHooks.Add(V); });
    Add(t, {"vfilters", "vf"}, Text(&S::VFilters));
    Add(t, {"intra_matrix"},
        [](TCustomFFmpeg& T, auto&, auto& V) { Matrix(T.FOpts.IntraMatrix, V); });
    Add(t, {"inter_matrix"},
        [](TCustomFFmpeg& T, auto&, auto& V) { Matrix(T.FOpts.InterMatrix, V); });
    Add(t, {"top"}, Int(&S::TopFieldFirst));
    Add(t, {"dc"}, Int(&S::IntraDcPrecision));
    Add(t, {"vtag"}, Tag(&S::VideoCodecTag, "video"));
    // Adds a video stream to the most recently added output file, which must already exist.
    Add(t, {"newvideo"},
        [](TCustomFFmpeg& T, auto&, auto&) { T.NewStreamOption(AVMEDIA_TYPE_VIDEO); });
    Add(t, {"vlang"}, Text(&S::VideoLanguage));
    Add(t, {"qphist"}, Bool(&S::QpHist));
    Add(t, {"force_fps"}, Bool(&S::ForceFps));
    Add(t, {"streamid"}, StreamId);
    Add(t, {"vc"}, Int(&S::VideoChannel));
    Add(t, {"tvstd"}, Text(&S::VideoStandard));

    // Audio and subtitle options.
    Add(t, {"aframes"}, FrameLimit(skAudio));
    Add(t, {"aq"}, Float(&S::AudioQScale));
    Add(t, {"ar"}, [](TCustomFFmpeg& T, auto& N, auto& V) {
      // Positive stores the rate or warns about it. The value is then parsed a second time so that
      // AudioRateGiven is set only when the rate was accepted.
      Positive(&S::AudioSampleRate)(T, N, V);
      if (StrToInt(V) > 0) T.FOpts.AudioRateGiven = true;  // held to what the encoder takes
    });
    Add(t, {"ac"}, Positive(&S::AudioChannels));
    Add(t, {"an"}, Bool(&S::AudioDisable));
    Add(t, {"acodec"}, Codec(&S::AudioCodecName, &S::AudioStreamCopy));
    Add(t, {"atag"}, Tag(&S::AudioCodecTag, "audio"));
    Add(t, {"vol"}, Int(&S::AudioVolume));
    Add(t, {"newaudio"},
        [](TCustomFFmpeg& T, auto&, auto&) { T.NewStreamOption(AVMEDIA_TYPE_AUDIO); });
    Add(t, {"alang"}, Text(&S::AudioLanguage));
    Add(t, {"sample_fmt"}, [](TCustomFFmpeg& T, auto&, auto& V) {
      // "list" logs the sample formats and stores nothing.
      if (V == "list") return T.LogFormatList(false);
      // An unknown name is stored as AV_SAMPLE_FMT_NONE. It throws only while values are being
      // checked.
      T.FOpts.AudioSampleFmt = ff.av_get_sample_fmt(V.c_str());
      if (T.CheckingValues && T.FOpts.AudioSampleFmt == AV_SAMPLE_FMT_NONE)
        throw E(FormatText("Unknown sample format requested: %s", V.c_str()));
    });
    Add(t, {"sn"}, Bool(&S::SubtitleDisable));
    Add(t, {"scodec"}, Codec(&S::SubtitleCodecName, &S::SubtitleStreamCopy));
    Add(t, {"newsubtitle"},
        [](TCustomFFmpeg& T, auto&, auto&) { T.NewStreamOption(AVMEDIA_TYPE_SUBTITLE); });
    Add(t, {"slang"}, Text(&S::SubtitleLanguage));
    Add(t, {"stag"}, Tag(&S::SubtitleCodecTag, "subtitle"));
    return t;
  }();
  return table;
}

// Returns every table key in sorted order, with aliases such as "vf" and "vfilters" listed
// separately. The list is built once.
const std::vector<std::string>& EngineOptionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& entry : TOptionDispatch::Table()) v.push_back(entry.first);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return names;
}

void TCustomFFmpeg::SetOption(const std::string& AName, const std::string& AValue) {
  const TOptionDispatch::TTable& table = TOptionDispatch::Table();
  // The lookup is an exact, case-sensitive match.
  if (const auto it = table.find(AName); it != table.end())
    it->second(*this, AName, AValue);
  else
    SetGenericOption(AName, AValue);  // a name nobody knows is dropped
}

// FGeneric.Set reports the outcome. A refusal goes through WarnIgnored, which throws while values
// are being checked. Any result other than grAccepted returns false, and BitRate stops on that
// false. On acceptance, a debug request raises the logger to llDebug.
bool TCustomFFmpeg::SetGenericOption(const std::string& AName, const std::string& AValue) {
  const TGenericOptions::TResult result = FGeneric.Set(AName, AValue);
  if (result == TGenericOptions::grRefused)
    TOptionDispatch::WarnIgnored(*this, AName, AValue, "the library refused it",
                                 "at its earlier or default value");
  if (result != TGenericOptions::grAccepted) return false;
  if (FGeneric.DebugRequested()) FFLogger().SetLogLevel(llDebug);
  return true;
}

void TCustomFFmpeg::SetCodecName(std::string& AName, bool& AStreamCopy, const std::string& AValue) {
  // An empty value changes nothing. "copy" sets the copy flag but leaves the name untouched, and
  // no value clears the flag here.
  if (AValue.empty()) return;
  if (AValue == "copy")
    AStreamCopy = true;
  else
    AName = AValue;
}

void TCustomFFmpeg::SetCrop(const std::string& AName, const std::string& AValue) {
  const int band = StrToInt(AValue);
  // Any name other than the first three selects the right band.
  int& stored = AName == "croptop"      ? FOpts.FrameTopBand
                : AName == "cropbottom" ? FOpts.FrameBottomBand
                : AName == "cropleft"   ? FOpts.FrameLeftBand
                                        : FOpts.FrameRightBand;
  // A negative band is reported, or thrown while values are being checked. Zero and negative
  // values then return without changing anything.
  if (band < 0)
    TOptionDispatch::WarnIgnored(*this, AName, AValue, "a negative band", std::to_string(stored));
  if (band <= 0) return;
  const bool vertical = AName == "croptop" || AName == "cropbottom";
  int& size = vertical ? FOpts.FrameHeight : FOpts.FrameWidth;
  // The band must be smaller than the current size. If no size has been set yet and the size is
  // still 0, any positive band throws, as the message's advice implies.
  if (band >= size)
    throw FFmpegException(
        std::string(vertical ? "Vertical" : "Horizontal") +
        " crop dimensions are outside the range of the original image.\nRemember to crop first "
        "and scale second.");
  Log(llWarning, "CropXXX is deprecated in favor of the crop avfilter");
  // Each call subtracts from the size that earlier crops have already reduced.
  stored = band;
  // Without an aspect of their own, the cropped pictures keep the shape of their pixels.
  if (!FOpts.AspectGiven && size > 0) {
    // For example, at height 576 with "croptop=16", kept is 560/576 ≈ 0.9722. An aspect of 1.3333
    // becomes about 1.3714, and the height becomes 560. At width 720, "cropleft=8" multiplies the
    // aspect by 712/720.
    const float kept = float(size - band) / float(size);
    FOpts.FrameAspectRatio *= vertical ? 1 / kept : kept;
  }
  size -= band;
}

void TCustomFFmpeg::AddBitstreamFilter(TStreamKind AKind, const std::string& AValue) {
  // An empty value, or one with no name before '=', is ignored silently.
  if (AValue.empty() || AValue[0] == '=') return;
  const auto eq = AValue.find('=');
  TBitstreamFilterSpec filter;
  // Splits at the first '=': the name comes before it and the arguments after it.
  filter.Name = AValue.substr(0, eq);
  if (eq != std::string::npos) filter.Args = AValue.substr(eq + 1);
  if (!ff.av_bsf_get_by_name(filter.Name.c_str()))
    throw FFmpegException(FormatText("Unknown bitstream filter %s", Trim(AValue).c_str()));
  // Filters are appended per stream kind, in the order the options came.
  FOpts.BitstreamFilters[AKind].push_back(filter);
}

void TCustomFFmpeg::LogFormatList(bool APixelFormats) {
  // The classic tables: pixel formats -1 to 66, sample formats -1 to 4 (-1 is the header).
  const int last = APixelFormats ? 66 : 4;
  for (int id = -1; id <= last; ++id) {
    char line[512];
    if (APixelFormats)
      ff.av_get_pix_fmt_string(line, sizeof line, AVPixelFormat(id));
    else
      ff.av_get_sample_fmt_string(line, sizeof line, AVSampleFormat(id));
    // Each table line is trimmed before it is logged.
    Log(llInfo, Trim(line));
  }
}

void TCustomFFmpeg::NewStreamOption(AVMediaType AType) {
  // The new stream goes to the last output file added, so the option must follow at least one
  // output.
  if (FOutputFiles.empty()) throw FFmpegException("At least one output file must be specified");
  TMuxer& last = *FOutputFiles.back().Muxer;
  if (AType == AVMEDIA_TYPE_VIDEO)
    NewVideoStream(last);
  else if (AType == AVMEDIA_TYPE_AUDIO)
    NewAudioStream(last);
  else
    NewSubtitleStream(last);
}

}  // namespace tovi
