// Output file names: output folder + source stem + "_(new)" or "_(new_N)" + suffix.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace tovi {

class TMessageBoxes;

// The settings' output folder ([settings] "OutPutDir"), made when missing. One that cannot be
// made is replaced by the default output folder, which is made and stored, and AWarn is told.
std::string SettingsOutputFolder(const std::string& ASettingsIniPath,
                                 const std::function<void(const std::string&)>& AWarn);

// ASuffix is "." + the profile's extension. The folder is [settings] "OutPutDir" of the
// settings INI; when it cannot be created, the user is told (when ABoxes is given) and the
// default folder is made, stored and used. A name that exists on disk or is in ATaken (names
// planned for other jobs of the same list) is passed over.
std::string MakeOutputFileName(const std::string& ASourceFile, const std::string& ASuffix,
                               const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                               const std::set<std::string>& ATaken = {});

// The same name, claimed on disk as an empty file so that another job or program cannot take it
// before the conversion writes into it. "" with AError (an errno) when no name can be created.
std::string ReserveOutputFileName(const std::string& ASourceFile, const std::string& ASuffix,
                                  const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                                  int& AError);

// The file name part of a path.
std::string ExtractFileName(const std::string& APath);

}  // namespace tovi
