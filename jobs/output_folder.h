// The output folder as the main window's Browse button changes it, and the folder chooser's
// refusal of optical discs.
#pragma once

#include <string>

namespace tovi {

class TGlobalObject;
class TMessageBoxes;

// AChosen is what the folder chooser returned ("" = no choice), AShown the folder in the box.
// Stores the new folder in "OutPutDir" (or the default folder when AChosen cannot be written,
// after telling the user) and returns what the box shows afterwards.
std::string ApplyChosenOutputFolder(const std::string& AChosen, const std::string& AShown,
                                    const TGlobalObject& AGlobal, TMessageBoxes& ABoxes);

// True when APath lies on a mounted iso9660 or udf file system. AMounts is the text of
// /proc/self/mounts (read when empty).
bool IsOnOpticalDisc(const std::string& APath, std::string AMounts = "");

}  // namespace tovi
