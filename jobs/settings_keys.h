// The keys of the settings INI that several places read or write, each declared once: section,
// key, type, default and accepted range. Every access reads the file anew.
#pragma once

#include <string>

namespace tovi {

class TIniFile;

enum class TSettingType { Text, Integer, Flag };

struct TSettingKey {
  const char* Section;
  const char* Key;
  TSettingType Type;
  // As stored ("1"/"0" for flags); nullptr for a folder whose default is the default output
  // folder, worked out at each access.
  const char* Default;
  int Min = 0, Max = 0;  // Integer: the accepted range (Min > Max: any value)
  int Outside = 0;       // Integer: what a value outside the range reads as
};

namespace keys {
// clang-format off
//                                          section     key              type                    default  min max outside
inline constexpr TSettingKey FormatCode    {"settings", "FormatCode",    TSettingType::Integer, "1",      1,  0};
// The main window's default; the settings window shows its own short name instead.
inline constexpr TSettingKey FormatName    {"settings", "FormatName",    TSettingType::Text,
                                            "Apple iPod Video MPEG-4 Movie (*.mp4)"};
inline constexpr TSettingKey OutputDir     {"settings", "OutPutDir",     TSettingType::Text,    nullptr};
inline constexpr TSettingKey SnapOutputDir {"settings", "SnapOutPutDir", TSettingType::Text,    nullptr};
// A missing key reads 64, as every window has always shown it; outside 0..128 also 64.
inline constexpr TSettingKey Volume        {"settings", "volume",        TSettingType::Integer, "64",     0, 128, 64};
inline constexpr TSettingKey Mute          {"settings", "mute",          TSettingType::Integer, "0",      0,   1,  0};
// -1 outside 0..3: the component's priority is left as it is.
inline constexpr TSettingKey Priority      {"settings", "priority",      TSettingType::Integer, "1",      0,   3, -1};
inline constexpr TSettingKey SnapFullSize  {"settings", "snapFullSize",  TSettingType::Flag,    "1"};
inline constexpr TSettingKey SnapSmallSize {"settings", "snapSmallSize", TSettingType::Flag,    "1"};
inline constexpr TSettingKey SnapBmp       {"settings", "snapBmp",       TSettingType::Flag,    "1"};
inline constexpr TSettingKey SnapJpg       {"settings", "snapJpg",       TSettingType::Flag,    "1"};
inline constexpr TSettingKey JpgQuality    {"settings", "jpgCmp",        TSettingType::Integer, "30",     1, 100, 30};
// The watch folder of the application: arriving files are added and converted with this profile.
inline constexpr TSettingKey WatchOn       {"settings", "WatchOn",       TSettingType::Flag,    "0"};
inline constexpr TSettingKey WatchFolder   {"settings", "WatchFolder",   TSettingType::Text,    ""};
inline constexpr TSettingKey WatchFormatCode{"settings", "WatchFormatCode", TSettingType::Integer, "103", 1, 0};
// "Always re-encode": no stream is copied, even one that already is what the profile asks for.
inline constexpr TSettingKey AlwaysReencode{"settings", "AlwaysReencode", TSettingType::Flag,    "0"};
// clang-format on
}  // namespace keys

// The value of AKey in AIni, or its default; an Integer outside its range reads as Outside.
int ReadSetting(const TIniFile& AIni, const TSettingKey& AKey);
std::string ReadSettingText(const TIniFile& AIni, const TSettingKey& AKey);
bool ReadSettingFlag(const TIniFile& AIni, const TSettingKey& AKey);
// Stores AValue as text (flags as "1"/"0").
void WriteSetting(TIniFile& AIni, const TSettingKey& AKey, const std::string& AValue);

}  // namespace tovi
