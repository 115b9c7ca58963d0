// Replacing a small file's whole text so that a crash or a full disk leaves either the old
// file or the new one, never a mix or a truncated one.
#pragma once

#include <string>
#include <string_view>

namespace tovi {

// Writes AText to a new file beside APath (a unique name, so two writers never share it),
// flushes it to the disk, renames it over APath and flushes the folder so that the rename
// lasts. Returns 0, or the errno of the step that failed; APath is then untouched and the new
// file removed. The file is readable by everyone and writable by its owner.
int ReplaceFile(const std::string& APath, std::string_view AText);

}  // namespace tovi
