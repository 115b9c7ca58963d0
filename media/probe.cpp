/*
 * Opens or attaches a demuxer context and answers questions about it: stream counts and first
 * indexes per media type, file and stream details, and a multi-line text report. LoadFile owns the
 * context it opens through FOwned, while AttachContext only borrows one; both first go through
 * CloseFile, which resets the cached values through ParseStreams, so they are either all -1 with
 * no context or describe the current one. Queries report a missing file or bad index through
 * ReportError, which logs at the mapped level and keeps the text in FLastErrMsg.
 */
#include "media/probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "media/display_rotation.h"
#include "media/loader.h"
#include "media/logger.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The library's error and warning levels, turned into TLogLevel values by AVLevelToLogLevel.
constexpr int LevelError = 16;    // stream errors
constexpr int LevelWarning = 24;  // "file not loaded."
const char* const FileNotLoaded = "file not loaded.";

// Saturates instead of wrapping: 3000000000 gives 2147483647, -3000000000 gives -2147483648.
std::int32_t Int32(std::int64_t AValue) {
  return std::int32_t(std::clamp<std::int64_t>(AValue, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// The leading number of a tag such as "2009-05-01" or "3/12"; 0 when there is none.
std::int32_t LeadingNumber(const std::string& AText) {
  // strtoll stops at the first non-digit, so "3/12" gives 3, and text with no leading digits gives
  // 0.
  return Int32(std::strtoll(AText.c_str(), nullptr, 10));
}

// A time base with denominator 0 would divide by zero when converting.
void RepairTimeBase(AVStream* AStream) {
  AVRational& tb = AStream->time_base;
  // 0/0 becomes 0/1 and 1/0 becomes 1/1.
  if (tb.den == 0) tb.den = tb.num != 0 ? tb.num : 1;
}

std::int64_t ToMicroseconds(std::int64_t AValue, AVRational ATimeBase) {
  // For example 90000 ticks at 1/90000 give 1000000.
  return ff.av_rescale_q(AValue, ATimeBase, AVRational{1, 1000000});
}

// "s.uuuuuu", with the sign in front for times before zero.
std::string SecondsText(std::int64_t AMicroseconds) {
  const char* sign = AMicroseconds < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic so that the most negative value negates without
  // overflow; -1500000 gives "-1.500000", and %.6llu pads 5 to "0.000005".
  const unsigned long long t = AMicroseconds < 0 ? 0ULL - (unsigned long long)AMicroseconds
                                                 : (unsigned long long)AMicroseconds;
  return FormatText("%s%llu.%.6llu", sign, t / 1000000, t % 1000000);
}

// Local standard time (no daylight saving), "yyyy-mm-dd hh:nn:ss".
std::string LocalTimeText(std::int64_t ASeconds) {
  // tzset fills timezone with seconds west of UTC for standard time; subtracting it and formatting
  // as UTC ignores daylight saving, so with timezone -3600, 0 shows as 01:00:00.
  tzset();
  const std::time_t local = std::time_t(ASeconds - timezone);
  std::tm tm{};
  gmtime_r(&local, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void AddMetadataLines(std::vector<std::string>& ALines, const AVDictionary* AMetadata,
                      const std::string& APrefix) {
  if (!AMetadata) return;
  const int count = ff.av_dict_count(AMetadata);
  const bool hasLanguage = ff.av_dict_get(AMetadata, "language", nullptr, AV_DICT_MATCH_CASE);
  // A dictionary holding only the language tag adds nothing, since StreamLine already shows the
  // language in parentheses.
  if (count == 0 || (count == 1 && hasLanguage)) return;
  ALines.push_back(APrefix + "Metadata:");
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // continues after it.
  while ((e = ff.av_dict_get(AMetadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (std::strcmp(e->key, "language") == 0) continue;
    // The prefix plus two spaces nests entries under their "Metadata:" header; keys are padded to
    // 16 columns.
    ALines.push_back(
        FormatText("%s  %-16s: %s", APrefix.c_str(), DisplayKey(e->key).c_str(), e->value));
  }
}

// Shared by audio and video info: the raw start and duration stay in stream ticks, and their
// microsecond forms are filled only when known; the time base is repaired first so the conversion
// never divides by zero.
template <typename TInfo>
void FillCommon(AVStream* AStream, TInfo& AInfo) {
  AInfo.Language = MetadataValue(AStream->metadata, "language", "");
  AInfo.CodecName = CodecDescription(AStream->codecpar, false);
  RepairTimeBase(AStream);
  AInfo.StartTime = AStream->start_time;
  if (AStream->start_time != AV_NOPTS_VALUE)
    AInfo.StartTimeUS = ToMicroseconds(AStream->start_time, AStream->time_base);
  AInfo.Duration = AStream->duration;
  if (AStream->duration != AV_NOPTS_VALUE)
    AInfo.DurationUS = ToMicroseconds(AStream->duration, AStream->time_base);
  AInfo.BitRate = Int32(AStream->codecpar->bit_rate);
}

}  // namespace

std::string DisplayKey(const std::string& AKey) {
  // ID3v2 frame ids, both four-letter and older three-letter forms, mapped to readable names; any
  // other key is returned unchanged.
  static const std::pair<const char*, const char*> keys[] = {
      {"TALB", "album"},      {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},       {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},     {"TSOA", "albumsort"}, {"TSOT", "titlesort"}, {"TIT2", "title"},
      {"TT2", "title"},       {"TLAN", "language"},  {"TPE1", "artist"},    {"TP1", "artist"},
      {"TPOS", "disc"},       {"TPUB", "publisher"}, {"TRCK", "track"},     {"TRK", "track"},
      {"TSOP", "authorsort"}, {"TYER", "year"}};
  for (const auto& [key, shown] : keys)
    if (AKey == key) return shown;
  return AKey;
}

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() = default;  // FOwned closes an owned context

void TCustomAVProbe::CheckLibraries() const {
  static const std::pair<TLibraryKind, const char*> needed[] = {
      {lkAVCodec, "LibAVCodec not loaded."},
      {lkAVFormat, "LibAVFormat not loaded."},
      {lkAVUtil, "LibAVUtil not loaded."},
      {lkSwScale, "LibSwScale not loaded."}};
  // Throws on the first missing library in this order, so with several missing only the first is
  // named.
  for (const auto& [lib, text] : needed)
    if (!FFLoader().LibLoaded(lib)) throw std::runtime_error(text);
}

void TCustomAVProbe::ReportError(int ALibraryLevel, const std::string& AMsg) {
  FFLogger().Log(this, AVLevelToLogLevel(ALibraryLevel), AMsg);
  FLastErrMsg = AMsg;
}

bool TCustomAVProbe::LoadFile(const std::string& AFileName, const std::string& AFormatName) {
  // Throws before touching any state; otherwise the previous context is dropped, so a failed load
  // leaves the probe empty.
  CheckLibraries();
  CloseFile();

  const AVInputFormat* format = nullptr;
  if (!AFormatName.empty()) {
    format = ff.av_find_input_format(AFormatName.c_str());
    if (!format) {
      // Stored but not logged, unlike the open failures below.
      FLastErrMsg = FormatText("Unknown input format: %s", AFormatName.c_str());
      return false;
    }
  }

  AVFormatContext* ctx = ff.avformat_alloc_context();
  if (!ctx) {
    ReportError(LevelError, ErrorText(AFileName, AVERROR(ENOMEM)));
    return false;
  }
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  // Installed only when Interrupt is set at load time; the callback reads Interrupt again on every
  // call, so clearing it later makes the callback return 0.
  if (Interrupt)
    ctx->interrupt_callback = {[](void* AProbe) {
                                 const auto* probe = static_cast<TCustomAVProbe*>(AProbe);
                                 return probe->Interrupt && probe->Interrupt() ? 1 : 0;
                               },
                               this};
  const int opened = OpenInputFile(&ctx, FileNameToURL(AFileName), format);
  // The context is not yet in FOwned, so CloseFile here does not free it a second time.
  if (opened < 0) {  // the context is gone already
    ReportError(LevelError, ErrorText(AFileName, opened));
    CloseFile();
    return false;
  }
  // From here FOwned frees the context on CloseFile or destruction.
  FOwned.reset(ctx);
  FContext = ctx;
  FOwnsContext = true;

  int found;
  {
    // Stream-info probing is serialised with everything else that holds CodecLock.
    std::lock_guard lock(CodecLock);
    found = ff.avformat_find_stream_info(ctx, nullptr);
  }
  if (found < 0) {
    FLastErrMsg = FormatText("%s: could not find codec parameters", AFileName.c_str());
    CloseFile();
    return false;
  }
  ParseStreams();
  // Set only after success; CloseFile clears it.
  FForcedFormat = AFormatName;
  return true;
}

void TCustomAVProbe::CloseFile() {
  FForcedFormat.clear();
  // Frees only an owned context; an attached one is just forgotten.
  FOwned.reset();
  FContext = nullptr;
  FOwnsContext = false;
  // With no context ParseStreams resets every cached value to -1.
  ParseStreams();
}

void TCustomAVProbe::AttachContext(AVFormatContext* AContext) {
  CheckLibraries();
  CloseFile();
  // Borrowed: FOwned stays empty, so a later CloseFile never frees it.
  FOwnsContext = false;
  FContext = AContext;
  ParseStreams();
}

void TCustomAVProbe::ParseStreams() {
  // -1 marks "unknown" for every cached value while no context is present.
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
  if (!FContext) return;

  // Demuxers that open their files themselves, and unseekable input, give no size.
  const std::int64_t size = FContext->pb ? ff.avio_size(FContext->pb) : -1;
  // When avio_size gives nothing, the URL is turned back into a path and only a regular file's
  // size is taken; otherwise a size of 0 stays 0 and a negative one becomes -1.
  if (size > 0) {
    FFileSize = size;
  } else {
    struct stat st {};
    const std::string path = FileNameFromURL(FContext->url ? FContext->url : "");
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      FFileSize = st.st_size;
    else
      FFileSize = size < 0 ? -1 : size;
  }

  FStreamCount = int(FContext->nb_streams);
  FProgramCount = int(FContext->nb_programs);
  // Counts start at 0 only when a context exists, so -1 still means no file.
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    // Other media types, such as data or attachments, count only in FStreamCount.
    switch (FContext->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++FVideoStreamCount;
        if (FFirstVideoStreamIndex < 0) FFirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++FAudioStreamCount;
        if (FFirstAudioStreamIndex < 0) FFirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++FSubtitleStreamCount;
        if (FFirstSubtitleStreamIndex < 0) FFirstSubtitleStreamIndex = i;
        break;
      default:
        break;
    }
  }
}

bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& AInfo) {
  AInfo = TFileStreamInfo{};
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return false;
  }
  const AVDictionary* m = FContext->metadata;
  // Context times are in microseconds; unknown values become -1.
  AInfo.StartTime = FContext->start_time == AV_NOPTS_VALUE ? -1 : FContext->start_time;
  AInfo.Duration = FContext->duration == AV_NOPTS_VALUE ? -1 : FContext->duration;
  AInfo.BitRate = Int32(FContext->bit_rate);
  // The container's creation time, year and track come as tags; 0 when absent.
  AInfo.Timestamp = 0;
  const std::string created = MetadataValue(m, "creation_time", "");
  std::int64_t us = 0;
  // av_parse_time with 0 parses a date into microseconds since the epoch, turned into seconds
  // here; an unparsable tag leaves 0.
  if (!created.empty() && ff.av_parse_time(&us, created.c_str(), 0) == 0)
    AInfo.Timestamp = us / 1000000;
  // Falls back to the date tag when there is no year tag, and to 0 when both are missing.
  AInfo.Year = LeadingNumber(MetadataValue(m, "year", MetadataValue(m, "date", "")));
  AInfo.Track = LeadingNumber(MetadataValue(m, "track", ""));
  AInfo.Title = MetadataValue(m, "title", "");
  // Falls back to the artist tag.
  AInfo.Author = MetadataValue(m, "author", MetadataValue(m, "artist", ""));
  AInfo.Copyright = MetadataValue(m, "copyright", "");
  AInfo.Comment = MetadataValue(m, "comment", "");
  AInfo.Album = MetadataValue(m, "album", "");
  AInfo.Genre = MetadataValue(m, "genre", "");
  return true;
}

AVStream* TCustomAVProbe::StreamFor(int AIndex, AVMediaType AType, const char* ATypeName) {
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return nullptr;
  }
  if (AIndex < 0) {
    // A negative index picks the first stream of the type; any type other than audio uses the
    // first video index.
    AIndex = AType == AVMEDIA_TYPE_AUDIO ? FFirstAudioStreamIndex : FFirstVideoStreamIndex;
    if (AIndex < 0) {
      ReportError(LevelError, FormatText("no %s stream.", ATypeName));
      return nullptr;
    }
  }
  // The live count: some demuxers add streams while they read.
  if (AIndex >= int(FContext->nb_streams)) {
    ReportError(LevelError, FormatText("stream index #%d is invalid.", AIndex));
    return nullptr;
  }
  AVStream* st = FContext->streams[AIndex];
  // Checked so the audio and video getters never read the other type's parameters.
  if (st->codecpar->codec_type != AType) {
    ReportError(LevelError, FormatText("stream #%d is not %s stream.", AIndex, ATypeName));
    return nullptr;
  }
  return st;
}

bool TCustomAVProbe::GetAudioStreamInfo(int AIndex, TAudioStreamInfo& AInfo) {
  AInfo = TAudioStreamInfo{};
  AVStream* st = StreamFor(AIndex, AVMEDIA_TYPE_AUDIO, "audio");
  if (!st) return false;
  FillCommon(st, AInfo);
  const AVCodecParameters* par = st->codecpar;
  AInfo.Channels = par->ch_layout.nb_channels;
  AInfo.SampleRate = par->sample_rate;
  AInfo.SampleFormat = par->format;
  return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int AIndex, TVideoStreamInfo& AInfo) {
  AInfo = TVideoStreamInfo{};
  AVStream* st = StreamFor(AIndex, AVMEDIA_TYPE_VIDEO, "video");
  if (!st) return false;
  FillCommon(st, AInfo);
  const AVCodecParameters* par = st->codecpar;
  // The size the pictures are shown at: a display matrix may stand them upright.
  const TUprightSize upright =
      UprightSize(par->width, par->height, par->sample_aspect_ratio, StreamTurn(st).Rotation);
  AInfo.Height = upright.Height;
  AInfo.Width = upright.Width;
  const AVRational sar = upright.SampleAspect;
  // Display aspect is sample aspect times width over height: 1:1 at 1920x1080 gives about 1.778; 0
  // when either part is unknown.
  AInfo.AspectRatio = (sar.num == 0 || sar.den == 0 || upright.Height == 0)
                          ? 0.0f
                          : float(av_q2d(sar) * upright.Width / upright.Height);
  AInfo.PixelFormat = par->format;
  AInfo.FrameRateNum = st->r_frame_rate.num;
  AInfo.FrameRateDen = st->r_frame_rate.den;
  return true;
}

bool TCustomAVProbe::StreamIs(int AIndex, AVMediaType AType) {
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return false;
  }
  // Unlike StreamFor, a negative index is an error here rather than "first of its type".
  if (AIndex < 0 || AIndex >= int(FContext->nb_streams)) {
    ReportError(LevelError, FormatText("stream index #%d is invalid.", AIndex));
    return false;
  }
  return FContext->streams[AIndex]->codecpar->codec_type == AType;
}

bool TCustomAVProbe::IsAudioStream(int AIndex) { return StreamIs(AIndex, AVMEDIA_TYPE_AUDIO); }

bool TCustomAVProbe::IsVideoStream(int AIndex) { return StreamIs(AIndex, AVMEDIA_TYPE_VIDEO); }

std::string TCustomAVProbe::GetFileName() {
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return "";
  }
  return FileNameFromURL(FContext->url ? FContext->url : "");
}

std::string TCustomAVProbe::GetFormatName() {
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return "";
  }
  return FContext->iformat ? FContext->iformat->name : "";
}

// Expects a loaded context and AIndex below nb_streams; both callers ensure this.
std::string TCustomAVProbe::StreamLine(unsigned AIndex) {
  AVStream* st = FContext->streams[AIndex];
  const AVCodecParameters* par = st->codecpar;
  std::string line = FormatText("Stream #%u", AIndex);
  // Stream ids are shown, in hex, only for formats flagged AVFMT_SHOW_IDS.
  if (FContext->iformat && (FContext->iformat->flags & AVFMT_SHOW_IDS))
    line += FormatText("[0x%x]", st->id);
  const std::string language = MetadataValue(st->metadata, "language", "");
  if (!language.empty()) line += "(" + language + ")";

  // Reduces the time base for display: 2/180000 shows as 1/90000; a gcd of 0, as for 0/0, is
  // replaced by 1 to avoid dividing by zero.
  int g = int(ff.av_gcd(st->time_base.num, st->time_base.den));
  if (g == 0) g = 1;
  line += FormatText(", %d/%d", st->time_base.num / g, st->time_base.den / g);

  char description[256] = "";
  // A temporary codec context only to get the library's description text; it is freed by
  // TCodecContextPtr and the description stays empty when filling it fails.
  TCodecContextPtr codec(ff.avcodec_alloc_context3(nullptr));
  if (codec && ff.avcodec_parameters_to_context(codec.get(), par) >= 0)
    ff.avcodec_string(description, sizeof description, codec.get(), 0);
  line += std::string(": ") + description;

  const AVRational sar = st->sample_aspect_ratio;
  // Shown only when the stream's sample aspect is set and differs from the codec's; 720x576 at
  // 16:15 gives 11520:8640, reduced to DAR 4:3.
  if (sar.num != 0 && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
    AVRational dar{};
    ff.av_reduce(&dar.num, &dar.den, std::int64_t(par->width) * sar.num,
                 std::int64_t(par->height) * sar.den, std::int64_t(1) << 20);
    line += FormatText(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dar.num, dar.den);
  }

  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    auto nonZero = [](AVRational q) { return q.num != 0 && q.den != 0; };
    if (nonZero(st->avg_frame_rate)) line += FormatRate(av_q2d(st->avg_frame_rate), "fps");
    if (nonZero(st->r_frame_rate)) line += FormatRate(av_q2d(st->r_frame_rate), "tbr");
    // tbn is the reciprocal of the time base: 1/90000 gives 90000.
    if (nonZero(st->time_base)) line += FormatRate(1 / av_q2d(st->time_base), "tbn");
    const AVRational codecTimeBase = ff.av_stream_get_codec_timebase(st);
    if (nonZero(codecTimeBase)) line += FormatRate(1 / av_q2d(codecTimeBase), "tbc");
  }

  // Repaired only now, so the rates above see the raw time base, guarded by nonZero.
  RepairTimeBase(st);
  if (st->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " + SecondsText(ToMicroseconds(st->start_time, st->time_base));
  if (st->duration == AV_NOPTS_VALUE)
    line += ", Duration: N/A";
  else
    line += ", Duration: " + FormatDuration(ToMicroseconds(st->duration, st->time_base));
  return line;
}

void TCustomAVProbe::AddStreamLines(std::vector<std::string>& ALines, unsigned AIndex) {
  ALines.push_back(StreamLine(AIndex));
  AddMetadataLines(ALines, FContext->streams[AIndex]->metadata, "  ");
}

std::string TCustomAVProbe::GetInfoText() {
  if (!FContext) {
    ReportError(LevelWarning, FileNotLoaded);
    return "";
  }
  std::vector<std::string> lines;
  const AVInputFormat* format = FContext->iformat;
  lines.push_back("File Name: " + GetFileName());
  lines.push_back(std::string("Format Name: ") + (format ? format->name : ""));
  lines.push_back(std::string("Format Long Name: ") +
                  (format && format->long_name ? format->long_name : ""));
  lines.push_back("File Size: " + FormatFileSize(FFileSize));

  TFileStreamInfo info;
  // Cannot fail here, since the context was checked above.
  GetFileStreamInfo(info);
  lines.push_back(info.Duration < 0 ? std::string("Duration: N/A")
                                    : "Duration: " + FormatDuration(info.Duration));
  if (info.StartTime >= 0) lines.push_back("StartTime: " + SecondsText(info.StartTime));
  lines.push_back(info.BitRate < 1 ? std::string("Bit Rate: N/A")
                                   : FormatText("Bit Rate: %d kb/s", info.BitRate / 1000));
  if (info.Timestamp > 0) lines.push_back("Time Stamp: " + LocalTimeText(info.Timestamp));

  AddMetadataLines(lines, FContext->metadata, "");

  const unsigned streamCount = FContext->nb_streams;
  // Streams listed under a program are not repeated at the end; a stream in two programs is listed
  // under each.
  std::vector<bool> reported(streamCount, false);
  for (unsigned p = 0; p < FContext->nb_programs; ++p) {
    const AVProgram* program = FContext->programs[p];
    const AVDictionary* m = program->metadata;
    // Names of the classic tags first, then those the MPEG-TS demuxer uses now.
    const std::string provider =
        MetadataValue(m, "provider_name", MetadataValue(m, "service_provider", "N/A"));
    const std::string name = MetadataValue(m, "name", MetadataValue(m, "service_name", "N/A"));
    lines.push_back(FormatText("Program %d %s@%s", program->id, provider.c_str(), name.c_str()));
    AddMetadataLines(lines, m, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const unsigned index = program->stream_index[k];
      // Out-of-range indexes in a program are skipped.
      if (index >= streamCount) continue;
      AddStreamLines(lines, index);
      reported[index] = true;
    }
  }
  // Streams that belong to no program follow the programs.
  for (unsigned i = 0; i < streamCount; ++i)
    if (!reported[i]) AddStreamLines(lines, i);

  std::string text;
  // Every line, including the last, ends in CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace tovi
