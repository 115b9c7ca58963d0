// The application-wide object: where both INI files live, what the product is called, and the
// folder and system helpers every window uses.
#pragma once

#include <string>

namespace tovi {

class TGlobalObject {
 public:
  // Paths from the common application-data folder, product name and addresses set.
  TGlobalObject();

  const std::string& HelpAddress() const { return FHelpAddress; }
  const std::string& SupportAddress() const { return FSupportAddress; }
  const std::string& SettingsIniPath() const { return FSettingsIniPath; }
  const std::string& ProfileIniPath() const { return FProfileIniPath; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& VersionText() const { return FVersionText; }
  const std::string& WebsiteAddress() const { return FWebsiteAddress; }

  // Empty values are ignored; the INI path setters also ignore values of 3 characters or fewer.
  void SetHelpAddress(const std::string& AValue);
  void SetSupportAddress(const std::string& AValue);
  void SetSettingsIniPath(const std::string& AValue);
  void SetProfileIniPath(const std::string& AValue);
  void SetProductName(const std::string& AValue);
  void SetVersionText(const std::string& AValue);
  void SetWebsiteAddress(const std::string& AValue);

  // The last ACount characters of AText (all of it when shorter).
  static std::string RightText(const std::string& AText, int ACount);
  // " major.minorreleasebuild " of the program's four-part version: 4.8.0.16 gives " 4.8016 ".
  static std::string FileVersionText();
  static std::string FileVersionText(int AMajor, int AMinor, int ARelease, int ABuild);
  // Creates and deletes a temporary file "DA..." in AFolder; False when either fails.
  static bool IsFolderWritable(const std::string& AFolder);
  static std::string UserName();
  // Id 35: the common application-data folder, with a trailing "/". Unknown ids give "".
  static std::string SpecialFolder(int AId);

  static constexpr int CommonAppData = 35;

 private:
  std::string FHelpAddress;
  std::string FSupportAddress;
  std::string FSettingsIniPath;
  std::string FProfileIniPath;
  std::string FProductName;
  std::string FVersionText;
  std::string FWebsiteAddress;
};

// Start-up check of the output and snapshot folders: a stored folder that cannot be written is
// replaced by the default folder, which is written back. Returns the output folder.
std::string CheckOutputFolders(const std::string& ASettingsIniPath);

}  // namespace tovi
