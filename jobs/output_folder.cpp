/*
 * Applies a folder picked in the folder chooser and tests whether a path is on an optical disc.
 * ApplyChosenOutputFolder rejects short choices, falls back to the default folder when the choice
 * cannot be written, and stores the result in the settings. IsOnOpticalDisc finds the longest
 * mount point that holds the path and checks its file-system type.
 */
#include "jobs/output_folder.h"

#include <fstream>
#include <sstream>

#include "engine/option_values.h"
#include "jobs/data_folder.h"
#include "jobs/global_object.h"
#include "jobs/ini_file.h"
#include "jobs/message_box.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace {

// /proc/mounts writes blanks in paths as octal escapes.
std::string Unescape(const std::string& AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // A backslash followed by three octal digits becomes one character, so "/media/My\040Disc"
    // reads "/media/My Disc". Other backslashes are copied unchanged.
    if (AText[i] == '\\' && i + 3 < AText.size()) {
      const std::string oct = AText.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += AText[i];
  }
  return out;
}

bool Under(const std::string& APath, const std::string& AMountPoint) {
  if (AMountPoint == "/") return !APath.empty() && APath[0] == '/';
  // The prefix must end at a '/' boundary, so "/media/cd" does not hold "/media/cdrom/x".
  return APath.compare(0, AMountPoint.size(), AMountPoint) == 0 &&
         (APath.size() == AMountPoint.size() || APath[AMountPoint.size()] == '/');
}

}  // namespace

std::string ApplyChosenOutputFolder(const std::string& AChosen, const std::string& AShown,
                                    const TGlobalObject& AGlobal, TMessageBoxes& ABoxes) {
  // Nothing is stored when there is no choice or the choice is unchanged.
  if (AChosen.empty() || AChosen == AShown) return AShown;
  // Paths shorter than four characters are refused with nothing stored; "/mn" fails and "/tmp"
  // passes.
  if (AChosen.size() < 4) {
    ABoxes.Show("The path " + AChosen + " is not a valid directory.", "Warning", TMsgButtons::mbOk,
                TMsgIcon::miWarning);
    return AShown;
  }
  TIniFile ini(AGlobal.SettingsIniPath());
  std::string stored = AChosen;
  if (!TGlobalObject::IsFolderWritable(AChosen)) {
    ABoxes.Show("You login as " + Trim(TGlobalObject::UserName()) +
                    " .You don't have permission to write to directory:" + AChosen,
                "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    stored = DefaultOutputFolder();
  }
  WriteSetting(ini, keys::OutputDir, stored);
  return stored;
}

bool IsOnOpticalDisc(const std::string& APath, std::string AMounts) {
  if (AMounts.empty()) {
    std::ifstream in("/proc/self/mounts");
    std::stringstream ss;
    ss << in.rdbuf();
    AMounts = ss.str();
  }
  std::istringstream lines(AMounts);
  std::string line, best, bestType;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    point = Unescape(point);
    // The longest holding mount point wins. Because of >=, a later line for the same point
    // replaces an earlier one.
    if (Under(APath, point) && point.size() >= best.size()) {
      best = point;
      bestType = type;
    }
  }
  // When no mount point holds the path, bestType stays empty and the answer is false.
  return bestType == "iso9660" || bestType == "udf";
}

}  // namespace tovi
