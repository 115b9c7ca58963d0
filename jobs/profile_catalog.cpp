/*
 * Holds the fixed table of output profiles in three categories, built once on first use, and looks
 * profiles up by code.
 */
#include "jobs/profile_catalog.h"

namespace tovi {

const std::vector<TProfileCategory>& ProfileCategories() {
  // A function-local static is built on the first call and kept until the program ends, so the
  // pointers FindProfile returns stay valid.
  static const std::vector<TProfileCategory> categories = {
      {0, "Flash Video", {{0, "Flash Video Format (*.flv)"}, {1, "Flash SWF Format (*.swf)"}}},
      {1,
       "General Video formates",
       {{100, "MPEG-1 Video (*.mpg)"},
        {101, "MPEG-2 Video (*.mpg)"},
        {102, "MPEG-4 Video (*.mp4)"},
        {103, "H.264/MPEG-4 AVC Video (*.mp4)"},
        {104, "AVI Video (*.avi)"},
        {105, "WMV Video (*.wmv)"},
        {106, "Divx Video (*.avi)"},
        {107, "Xvid Video (*.avi)"},
        {108, "DV - NTSC -Digital Video Format (*.dv)"},
        {109, "DV - PAL -Digital Video Format (*.dv)"}}},
      {2,
       "General Audio formates",
       {{200, "MP3 MPEG Layer-3 Audio (*.mp3)"},
        {201, "AAC Advenced Audio Codec (*.aac)"},
        {202, "M4A MPEG-4 Audio (*.m4a)"},
        {203, "WMA - Windows Meida Audio (*.wma)"},
        {204, "WAV - Waveform Audio (*.wav)"},
        {205, "OGG Vorbis Audio Codec (*.ogg)"},
        {206, "AC-3 Audio Codec (*.ac3)"}}},
  };
  return categories;
}

const TProfileEntry* FindProfile(int code) {
  // Searches every category in order; the first entry with the code wins.
  for (const auto& c : ProfileCategories())
    for (const auto& p : c.Profiles)
      if (p.Code == code) return &p;
  return nullptr;
}

// For example, code 103 gives "formatInfo103".
std::string ProfileSection(int code) { return "formatInfo" + std::to_string(code); }

}  // namespace tovi
