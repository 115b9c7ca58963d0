/*
 * Checks generic option values by name and records them, to be replayed later onto real codec and
 * format contexts. Create must come first; until then Set returns grUnknown. Set tries the codec
 * class for each media type, then the format class, then the scaler, then an "a"/"v"/"s" prefix
 * that names a codec option for one media type. Values are checked by setting them on scratch
 * contexts, or on a zeroed object of a child class. The recorded lists are read by ApplyToCodec,
 * ApplyToFormat, FormatDictionary and CodecValue.
 */
#include "engine/generic_options.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"

namespace tovi {

namespace {

// Video options before the libraries shared them with audio; audio has "ab" and the like.
bool VideoOnly(const std::string& AName) {
  // Set's loop applies these three names only to the video context.
  return AName == "b" || AName == "maxrate" || AName == "minrate";
}

// With AV_OPT_SEARCH_FAKE_OBJ, av_opt_find searches a class through a pointer to a class pointer
// rather than through an object.
const AVOption* FindInClass(const AVClass* AClass, const std::string& AName, int AFlags,
                            bool AChildren) {
  const AVClass* cls = AClass;
  return ff.av_opt_find(&cls, AName.c_str(), nullptr, AFlags,
                        AV_OPT_SEARCH_FAKE_OBJ | (AChildren ? AV_OPT_SEARCH_CHILDREN : 0));
}

// Sets the value on a zeroed object of the class, so that values of options that live in a
// codec's or muxer's own context can be checked before any such context exists.
bool ClassAccepts(const AVClass* AClass, const std::string& AName, const std::string& AValue) {
  // The buffer spans the largest non-constant offset plus 64 bytes, and is at least one pointer,
  // so the write stays inside it; the first slot holds the class pointer, as AVOptions requires.
  std::size_t size = sizeof(void*);
  const AVClass* cls = AClass;
  for (const AVOption* o = nullptr; (o = ff.av_opt_next(&cls, o));)
    if (o->type != AV_OPT_TYPE_CONST) size = std::max(size, std::size_t(o->offset) + 64);
  std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);  // all zero
  void* obj = storage.data();
  *static_cast<const AVClass**>(obj) = AClass;
  const AVOption* o = ff.av_opt_find(obj, AName.c_str(), nullptr, 0, 0);
  // An option whose offset lies inside the class-pointer slot is reported as found without trying
  // the value.
  if (!o || o->offset < int(sizeof(void*))) return o != nullptr;
  const int r = ff.av_opt_set(obj, AName.c_str(), AValue.c_str(), 0);
  // Frees any strings or buffers that the set allocated in the scratch object.
  ff.av_opt_free(obj);
  return r >= 0;
}

}  // namespace

void TGenericOptions::Create(int AScalerFlags) {
  // Calling Create again discards the earlier contexts and recorded values.
  Free();
  for (auto& ctx : FCodec) {
    ctx.reset(ff.avcodec_alloc_context3(nullptr));
    if (!ctx) throw FFmpegException("avcodec_alloc_context3 failed");
  }
  FFormat.reset(ff.avformat_alloc_context());
  if (!FFormat) throw FFmpegException("avformat_alloc_context failed");
  // A 16x16 scaler from one format to the same format, kept only to validate sws options and to
  // answer ScalerFlags.
  FScaler.reset(ff.sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                  AScalerFlags, nullptr, nullptr, nullptr));
  if (!FScaler) throw FFmpegException("sws_getContext failed");
}

void TGenericOptions::Free() {
  for (auto& ctx : FCodec) ctx.reset();
  FFormat.reset();
  FScaler.reset();
  for (auto& v : FCodecValues) v.clear();
  FFormatValues.clear();
  FAccepted.clear();
}

void TGenericOptions::Store(TValues& AValues, const std::string& AName, const std::string& AValue) {
  // A later value replaces an earlier one with the same name, and the entry keeps its first
  // position.
  for (TValue& v : AValues)
    if (v.Name == AName) {
      v.Value = AValue;
      return;
    }
  AValues.push_back({AName, AValue});
}

bool TGenericOptions::SetValue(void* AContext, const AVClass* AParent, TValues& AValues,
                               const std::string& AName, const std::string& AValue) {
  if (const AVOption* o = ff.av_opt_find(AContext, AName.c_str(), nullptr, 0, 0)) {
    if (ff.av_opt_set(AContext, AName.c_str(), AValue.c_str(), 0) < 0) return false;
    // Flags may be relative ("+loop"); keep the sum so that later values add up.
    std::string stored = AValue;
    // The combined flag text is read back and stored, so a replay of "+a" followed by "+b" yields
    // both flags.
    if (o->type == AV_OPT_TYPE_FLAGS) {
      std::uint8_t* text = nullptr;
      if (ff.av_opt_get(AContext, AName.c_str(), 0, &text) >= 0 && text)
        stored = reinterpret_cast<char*>(text);
      ff.av_free(text);
    }
    Store(AValues, AName, stored);
    return true;
  }
  // An option of some codec's or muxer's own: accepted when a class that has it takes the value.
  void* iter = nullptr;
  bool accepted = false;
  bool flags = false;
  // Stops at the first child class that takes the value; flags reflects the last child checked.
  for (const AVClass* child;
       !accepted && (child = ff.av_opt_child_class_iterate(AParent, &iter));) {
    const AVOption* o = FindInClass(child, AName, 0, false);
    if (!o) continue;
    accepted = ClassAccepts(child, AName, AValue);
    flags = o->type == AV_OPT_TYPE_FLAGS;
  }
  if (!accepted) return false;
  std::string stored = AValue;
  // For child-class flags, a relative value is appended to the stored text: "+a" then "-b" is
  // stored as "+a-b".
  if (flags && (AValue[0] == '+' || AValue[0] == '-'))
    for (const TValue& v : AValues)
      if (v.Name == AName) stored = v.Value + AValue;
  Store(AValues, AName, stored);
  return true;
}

void TGenericOptions::Accept(const std::string& AName) {
  if (std::find(FAccepted.begin(), FAccepted.end(), AName) == FAccepted.end())
    FAccepted.push_back(AName);
}

TGenericOptions::TResult TGenericOptions::Set(const std::string& AName, const std::string& AValue) {
  if (!Created() || Trim(AName).empty() || Trim(AValue).empty()) return grUnknown;
  const AVClass* codecClass = ff.avcodec_get_class();
  std::string acceptedName = AName;
  bool found = false;
  bool failed = false;
  // The same name is set for each media type whose class flag matches; the first refusal ends the
  // loop.
  for (int type = 0; type < 5 && !failed; ++type) {
    const int flag = MediaTypeFlags[type];
    if (flag == 0 || (VideoOnly(AName) && type != AVMEDIA_TYPE_VIDEO)) continue;
    if (!FindInClass(codecClass, AName, flag, true)) continue;
    found = true;
    failed = !SetValue(FCodec[type].get(), codecClass, FCodecValues[type], AName, AValue);
  }
  if (!found && FindInClass(ff.avformat_get_class(), AName, 0, true)) {
    found = true;
    failed = !SetValue(FFormat.get(), ff.avformat_get_class(), FFormatValues, AName, AValue);
  }
  if (!found && ff.av_opt_find(FScaler.get(), AName.c_str(), nullptr, 0, 0)) {
    found = true;
    failed = ff.av_opt_set(FScaler.get(), AName.c_str(), AValue.c_str(), 0) < 0;
  }
  // For example, "a" plus a codec option name is set on the audio context only, under the
  // unprefixed name.
  if (!found && AName.size() > 1 && (AName[0] == 'a' || AName[0] == 'v' || AName[0] == 's')) {
    const int type = AName[0] == 'a'   ? AVMEDIA_TYPE_AUDIO
                     : AName[0] == 'v' ? AVMEDIA_TYPE_VIDEO
                                       : AVMEDIA_TYPE_SUBTITLE;
    const std::string rest = AName.substr(1);
    if (FindInClass(codecClass, rest, 0, true)) {
      found = true;
      acceptedName = rest;
      failed = !SetValue(FCodec[type].get(), codecClass, FCodecValues[type], rest, AValue);
    }
  }
  // A refusal is reported even when the option was found.
  if (failed) {
    ff.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", AValue.c_str(),
              AName.c_str());
    return grRefused;
  }
  if (!found) return grUnknown;
  Accept(acceptedName);
  return grAccepted;
}

int TGenericOptions::ScalerFlags() const {
  // Falls back to bicubic when no scaler exists.
  std::int64_t flags = SWS_BICUBIC;
  if (FScaler) ff.av_opt_get_int(FScaler.get(), "sws_flags", 0, &flags);
  return int(flags);
}

bool TGenericOptions::DebugRequested() const {
  if (!Created()) return false;
  std::int64_t codecDebug = 0, formatDebug = 0;
  // Only the video codec context is checked for "debug".
  ff.av_opt_get_int(FCodec[AVMEDIA_TYPE_VIDEO].get(), "debug", 0, &codecDebug);
  ff.av_opt_get_int(FFormat.get(), "fdebug", 0, &formatDebug);
  return codecDebug != 0 || formatDebug != 0;
}

// AFlags limits the replay to options carrying those flags on the target context; set failures are
// ignored.
void TGenericOptions::ApplyToCodec(AVCodecContext* AContext, int AMediaType, int AFlags) const {
  for (const TValue& v : FCodecValues[AMediaType])
    if (ff.av_opt_find(AContext, v.Name.c_str(), nullptr, AFlags, AV_OPT_SEARCH_CHILDREN))
      ff.av_opt_set(AContext, v.Name.c_str(), v.Value.c_str(), AV_OPT_SEARCH_CHILDREN);
}

void TGenericOptions::ApplyToFormat(AVFormatContext* AContext, int AFlags) const {
  for (const TValue& v : FFormatValues)
    if (ff.av_opt_find(AContext, v.Name.c_str(), nullptr, AFlags, AV_OPT_SEARCH_CHILDREN))
      ff.av_opt_set(AContext, v.Name.c_str(), v.Value.c_str(), AV_OPT_SEARCH_CHILDREN);
}

// Builds a dictionary of the recorded format values, owned by the returned TDictionaryPtr.
TDictionaryPtr TGenericOptions::FormatDictionary(int AFlags) const {
  AVDictionary* dict = nullptr;
  for (const TValue& v : FFormatValues)
    if (FindInClass(ff.avformat_get_class(), v.Name, AFlags, true))
      ff.av_dict_set(&dict, v.Name.c_str(), v.Value.c_str(), 0);
  return TDictionaryPtr(dict);
}

std::string TGenericOptions::CodecValue(int AMediaType, const std::string& AName) const {
  for (const TValue& v : FCodecValues[AMediaType])
    if (v.Name == AName) return v.Value;
  // An empty string means the name was never recorded for that media type.
  return "";
}

}  // namespace tovi
