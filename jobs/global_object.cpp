/*
 * Holds the application's INI paths, product name and web addresses. The constructor fills them
 * through setters that refuse empty or too-short values. Static helpers give the version text,
 * test whether a folder is writable, and return the user name and the data folder.
 * CheckOutputFolders reads the stored output and snapshot folders at start-up, tests each one by
 * writing a file, and writes the default back for any that fails.
 */
#include "jobs/global_object.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/settings_keys.h"

#ifndef TOVI_FILE_VERSION_MAJOR
// These zeros apply when TOVI_FILE_VERSION_MAJOR is not defined at build time, so
// FileVersionText() then gives " 0.000 ".
#define TOVI_FILE_VERSION_MAJOR 0
#define TOVI_FILE_VERSION_MINOR 0
#define TOVI_FILE_VERSION_RELEASE 0
#define TOVI_FILE_VERSION_BUILD 0
#endif

namespace tovi {

namespace {

void SetIfNotEmpty(std::string& AField, const std::string& AValue) {
  if (!AValue.empty()) AField = AValue;
}

void SetPath(std::string& AField, const std::string& AValue) {
  if (AValue.size() > 3) AField = AValue;
}

}  // namespace

TGlobalObject::TGlobalObject() {
  // SpecialFolder returns a folder that ends in "/", so the INI file names are appended directly.
  const std::string folder = SpecialFolder(CommonAppData);
  SetSettingsIniPath(folder + kSettingsIniName);
  SetProfileIniPath(folder + kProfileIniName);
  SetProductName("Tovi FLV Video Converter");
  SetVersionText(" ver 2.60 ");
  SetWebsiteAddress("https://tovi-video-converter.example.org/");
  SetHelpAddress("https://tovi-video-converter.example.org/help/");
  SetSupportAddress("https://tovi-video-converter.example.org/support/");
}

void TGlobalObject::SetHelpAddress(const std::string& AValue) {
  SetIfNotEmpty(FHelpAddress, AValue);
}
void TGlobalObject::SetSupportAddress(const std::string& AValue) {
  SetIfNotEmpty(FSupportAddress, AValue);
}
void TGlobalObject::SetSettingsIniPath(const std::string& AValue) {
  SetPath(FSettingsIniPath, AValue);
}
void TGlobalObject::SetProfileIniPath(const std::string& AValue) {
  SetPath(FProfileIniPath, AValue);
}
void TGlobalObject::SetProductName(const std::string& AValue) {
  SetIfNotEmpty(FProductName, AValue);
}
void TGlobalObject::SetVersionText(const std::string& AValue) {
  SetIfNotEmpty(FVersionText, AValue);
}
void TGlobalObject::SetWebsiteAddress(const std::string& AValue) {
  SetIfNotEmpty(FWebsiteAddress, AValue);
}

std::string TGlobalObject::RightText(const std::string& AText, int ACount) {
  // A zero or negative count gives "", and a count at least as long as the text gives all of it:
  // RightText("abcdef", 2) is "ef".
  if (ACount <= 0) return "";
  if (std::size_t(ACount) >= AText.size()) return AText;
  return AText.substr(AText.size() - std::size_t(ACount));
}

std::string TGlobalObject::FileVersionText(int AMajor, int AMinor, int ARelease, int ABuild) {
  return " " + std::to_string(AMajor) + "." + std::to_string(AMinor) + std::to_string(ARelease) +
         std::to_string(ABuild) + " ";
}

std::string TGlobalObject::FileVersionText() {
  return FileVersionText(TOVI_FILE_VERSION_MAJOR, TOVI_FILE_VERSION_MINOR,
                         TOVI_FILE_VERSION_RELEASE, TOVI_FILE_VERSION_BUILD);
}

bool TGlobalObject::IsFolderWritable(const std::string& AFolder) {
  if (AFolder.empty()) return false;
  std::string name = AFolder;
  if (name.back() != '/') name += '/';
  // mkstemp replaces the six trailing X's with a unique suffix and creates the file exclusively,
  // so the test never overwrites an existing file.
  name += "DAXXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  // The folder counts as writable only when the test file is both created and removed again, so
  // nothing is left behind.
  return unlink(name.c_str()) == 0;
}

std::string TGlobalObject::UserName() {
  // The effective user's account name comes first. The USER variable is the fallback, and "" is
  // returned when neither is known.
  if (const passwd* pw = getpwuid(geteuid()))
    if (pw->pw_name && *pw->pw_name) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string TGlobalObject::SpecialFolder(int AId) {
  return AId == CommonAppData ? CommonAppDataFolder() : "";
}

std::string CheckOutputFolders(const std::string& ASettingsIniPath) {
  TIniFile ini(ASettingsIniPath);
  std::string output;
  // The output folder is checked first, so it is the one returned; the snapshot folder is then
  // checked and repaired the same way.
  for (const TSettingKey* key : {&keys::OutputDir, &keys::SnapOutputDir}) {
    std::string folder = ReadSettingText(ini, *key);
    // An empty stored value also fails the test, so it is replaced by the default too.
    if (!TGlobalObject::IsFolderWritable(folder)) {
      folder = DefaultOutputFolder();
      WriteSetting(ini, *key, folder);
    }
    if (output.empty()) output = folder;
  }
  return output;
}

}  // namespace tovi
