// The libraries' own option tables: codec options per media type, format options and scaler
// options. Names the engine's vocabulary does not know are tried here.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "media/av_ptr.h"

namespace tovi {

using TScalerContextPtr = TFFPtr<SwsContext, &TFFEntries::sws_freeContext>;

class TGenericOptions {
 public:
  // The option flag of each media type 0..4 (video, audio, data, subtitle, attachment).
  static constexpr std::array<int, 5> MediaTypeFlags{
      AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

  enum TResult { grUnknown, grRefused, grAccepted };

  bool Created() const { return FFormat != nullptr; }
  // Raises FFmpegException when the library cannot allocate a context.
  void Create(int AScalerFlags);
  void Free();

  // Tries the codec tables (per media type), then the format and scaler tables, then the name
  // without a leading "a", "v" or "s" on that media type. A value that a table refuses is
  // logged by the library. Names and values that are empty after trimming are unknown.
  TResult Set(const std::string& AName, const std::string& AValue);

  AVCodecContext* CodecContext(int AMediaType) const { return FCodec[AMediaType].get(); }
  AVFormatContext* FormatContext() const { return FFormat.get(); }
  SwsContext* ScalerContext() const { return FScaler.get(); }
  // The scaler option context's "sws_flags" (4 when no context exists).
  int ScalerFlags() const;
  // True when the video codec context's "debug" or the format context's "fdebug" is set.
  bool DebugRequested() const;
  // The option names accepted so far, in order.
  const std::vector<std::string>& AcceptedNames() const { return FAccepted; }

  // Hands every accepted value of the media type that AContext knows with AFlags
  // (AV_OPT_FLAG_ENCODING_PARAM or AV_OPT_FLAG_DECODING_PARAM) to AContext. Options of a codec
  // of its own reach it when the context was allocated for that codec.
  void ApplyToCodec(AVCodecContext* AContext, int AMediaType, int AFlags) const;
  // The same for a muxer or demuxer context whose own options are allocated.
  void ApplyToFormat(AVFormatContext* AContext, int AFlags) const;
  // The accepted format values carrying AFlags, for a demuxer opened with options.
  TDictionaryPtr FormatDictionary(int AFlags) const;
  // The accepted value of a name for a media type; empty when there is none.
  std::string CodecValue(int AMediaType, const std::string& AName) const;

 private:
  struct TValue {
    std::string Name;
    std::string Value;
  };
  using TValues = std::vector<TValue>;

  // Sets on the context when its own class has the option, else checks the value against the
  // child classes (codecs, muxers, demuxers) that have it; stores the value when accepted.
  bool SetValue(void* AContext, const AVClass* AParent, TValues& AValues, const std::string& AName,
                const std::string& AValue);
  static void Store(TValues& AValues, const std::string& AName, const std::string& AValue);
  void Accept(const std::string& AName);

  std::array<TCodecContextPtr, 5> FCodec;
  TFormatContextPtr FFormat;
  TScalerContextPtr FScaler;
  std::array<TValues, 5> FCodecValues;
  TValues FFormatValues;
  std::vector<std::string> FAccepted;
};

}  // namespace tovi
