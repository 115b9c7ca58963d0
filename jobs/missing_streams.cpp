/*
 * Decides when a job is set up which kinds of stream it must produce, and looks for them in its
 * output after the run. WantedStreams reads the profile's encoder entries and the user's option
 * lines. MissingStreamsReason opens the finished file with TAVProbe and turns a missing kind into
 * a failure sentence. The caller keeps the TWantedStreams between the two calls.
 */
#include "jobs/missing_streams.h"

#include "jobs/ini_file.h"
#include "jobs/profile_catalog.h"
#include "engine/option_values.h"
#include "media/probe.h"

namespace tovi {

namespace {

// Lowercases the text before the first '=' (the whole line when there is none), so "Map=0:0" and a
// bare "vn" both match; AName must be given in lowercase.
bool HasLineNamed(const std::vector<std::string>& ALines, const std::string& AName) {
  for (const std::string& line : ALines)
    if (LowerCase(line.substr(0, line.find('='))) == AName) return true;
  return false;
}

}  // namespace

TWantedStreams WantedStreams(const std::string& AProfileIniPath, int ACode,
                             const TSourceValues& ASource,
                             const std::vector<std::string>& AUserLines) {
  TWantedStreams wanted;
  // With a "map" line both kinds stay false, so MissingStreamsReason later checks nothing.
  if (HasLineNamed(AUserLines, "map")) return wanted;
  const TIniFile profile(AProfileIniPath);
  const std::string section = ProfileSection(ACode);
  const auto makes = [&](const char* AList) {
    // A missing key reads as "null", so an absent, empty or "null" encoder list means the profile
    // makes no stream of that kind.
    const std::string list = LowerCase(Trim(profile.ReadString(section, AList, "null")));
    return !list.empty() && list != "null";
  };
  wanted.Video =
      ASource.VideoStreamCount > 0 && makes("VideoEncoder") && !HasLineNamed(AUserLines, "vn");
  wanted.Audio =
      ASource.AudioStreamCount > 0 && makes("AudioEncoder") && !HasLineNamed(AUserLines, "an");
  return wanted;
}

std::string MissingStreamsReason(const std::string& AFile, const TWantedStreams& AWanted) {
  // The file is not even opened when nothing is wanted.
  if (!AWanted.Video && !AWanted.Audio) return {};
  TAVProbe probe;
  if (!probe.LoadFile(AFile))
    return "The output file " + AFile + " cannot be read: " + probe.LastErrMsg();
  const bool noVideo = AWanted.Video && probe.VideoStreamCount() < 1;
  const bool noAudio = AWanted.Audio && probe.AudioStreamCount() < 1;
  probe.CloseFile();
  if (!noVideo && !noAudio) return {};
  // For example, wanted video and audio with a file holding only audio gives "no pictures".
  const std::string lost = noVideo && noAudio ? "neither pictures nor sound"
                           : noVideo          ? "no pictures"
                                              : "no sound";
  return "The output file " + AFile + " has " + lost +
         ", though the source has them and the output profile makes them.";
}

}  // namespace tovi
