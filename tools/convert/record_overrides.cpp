/*
 * Rewrites fields of the output record from the user's option lines. Each line is parsed into
 * name/value options, and each name found in a fixed table runs a handler on the record. Most
 * handlers are built by small factories over pointers to members: some copy the line's value into
 * the field, others reset it to a cleared state (-1, empty text, false or no timestamp). The table
 * is static, so it is built on the first call and shared by every later call. Names the table
 * lacks leave the record untouched.
 */
#include "tools/convert/record_overrides.h"

#include <functional>
#include <map>

#include "engine/option_values.h"

namespace tovi::convert {

// Lines and options are handled in order, so a later one wins: "async=1" then "async=x" leaves 1,
// because the malformed value falls back to the field's current value.
void LetLinesDecide(TOutputOptions& AOutput, const std::vector<std::string>& ALines) {
  using THandler = std::function<void(TOutputOptions&, const std::string&)>;
  const auto clearInt = [](int TOutputOptions::*AField) -> THandler {
    // -1 marks an integer field as unset; the line's value is not used.
    return [AField](TOutputOptions& R, const std::string&) { R.*AField = -1; };
  };
  const auto clearText = [](std::string TOutputOptions::*AField) -> THandler {
    return [AField](TOutputOptions& R, const std::string&) { R.*AField = ""; };
  };
  const auto text = [](std::string TOutputOptions::*AField) -> THandler {
    return [AField](TOutputOptions& R, const std::string& V) { R.*AField = V; };
  };
  // A malformed number keeps the field: the line itself then fails with the engine's message.
  const auto number = [](int TOutputOptions::*AField) -> THandler {
    return [AField](TOutputOptions& R, const std::string& V) {
      // A malformed value leaves the field as it is.
      R.*AField = StrToIntDef(V, R.*AField);
    };
  };
  const auto unset = [](bool TOutputOptions::*AField) -> THandler {
    return [AField](TOutputOptions& R, const std::string&) { R.*AField = false; };
  };
  using R = TOutputOptions;
  // Some options share a field: "b" and "vb" both clear VideoBitrate, and "vf" and "vfilters" both
  // clear VideoFilters.
  static const std::map<std::string, THandler> table = {
      {"async", number(&R::AudioSync)},
      {"vsync", number(&R::VideoSync)},
      {"isync", [](R& O, const std::string& V) { O.InputSync = BoolValue(V); }},
      {"alang", text(&R::AudioLanguage)},
      {"vlang", text(&R::VideoLanguage)},
      {"slang", text(&R::SubtitleLanguage)},
      {"f", clearText(&R::FileFormat)},
      {"packetsize", clearInt(&R::PacketSize)},
      {"muxrate", clearInt(&R::MuxRate)},
      {"muxdelay", [](R& O, const std::string&) { O.MuxDelay = -1.0f; }},
      {"muxpreload", [](R& O, const std::string&) { O.MuxPreload = -1.0f; }},
      {"acodec",
       [](R& O, const std::string&) {
         O.AudioCodec.clear();
         O.AudioPreset.clear();
       }},
      {"apre", clearText(&R::AudioPreset)},
      {"an", unset(&R::DisableAudio)},
      {"vol", clearInt(&R::AudioVolume)},
      {"ac", clearInt(&R::AudioChannels)},
      {"ar", clearInt(&R::AudioSampleRate)},
      {"ab", clearInt(&R::AudioBitrate)},
      {"abt", clearInt(&R::AudioBitrateTolerance)},
      {"atag", clearText(&R::AudioTag)},
      {"vcodec",
       [](R& O, const std::string&) {
         O.VideoCodec.clear();
         O.VideoPreset.clear();
       }},
      {"vpre", clearText(&R::VideoPreset)},
      {"vn", unset(&R::DisableVideo)},
      {"r", clearText(&R::FrameRate)},
      {"s",
       [](R& O, const std::string&) {
         O.FrameSize.clear();
         O.AspectRatio.clear();
         O.VideoFilters.clear();
       }},
      {"aspect", clearText(&R::AspectRatio)},
      {"croptop", clearInt(&R::CropTop)},
      {"cropbottom", clearInt(&R::CropBottom)},
      {"cropleft", clearInt(&R::CropLeft)},
      {"cropright", clearInt(&R::CropRight)},
      {"g", clearInt(&R::GOPSize)},
      {"b", clearInt(&R::VideoBitrate)},
      {"vb", clearInt(&R::VideoBitrate)},
      {"maxrate", clearInt(&R::VideoMaxRate)},
      {"minrate", clearInt(&R::VideoMinRate)},
      {"bt", clearInt(&R::VideoBitrateTolerance)},
      {"bufsize", clearInt(&R::VideoBufSize)},
      {"vtag", clearText(&R::VideoTag)},
      {"vf", clearText(&R::VideoFilters)},
      {"vfilters", clearText(&R::VideoFilters)},
      {"scodec",
       [](R& O, const std::string&) {
         O.SubtitleCodec.clear();
         O.SubtitlePreset.clear();
       }},
      {"spre", clearText(&R::SubtitlePreset)},
      {"sn", unset(&R::DisableSubtitle)},
      {"target", [](R& O, const std::string&) { O.TargetType = 0; }},
      {"ss", [](R& O, const std::string&) { O.StartTime = AV_NOPTS_VALUE; }},
      {"t", [](R& O, const std::string&) { O.Duration = AV_NOPTS_VALUE; }},
  };
  // One line may yield several options. Names must match a table key exactly, and unmatched ones
  // are skipped.
  for (const std::string& line : ALines)
    for (const TOptionLine& option : ParseOptionLines(line))
      if (const auto it = table.find(option.Name); it != table.end())
        it->second(AOutput, option.Value);
}

}  // namespace tovi::convert
