// Where tovi-convert writes each output.
#pragma once

#include <functional>
#include <string>

namespace tovi::convert {

// AFolder + the source's name without folder and extension + "_(new)" + ASuffix, or
// "_(new_N)" with the first N = 1, 2, ... whose name is free. A name is taken when AExists says
// so (by default: when such a file exists). AFolder "" stands for the current folder.
std::string MakeOutputName(const std::string& AFolder, const std::string& ASource,
                           const std::string& ASuffix,
                           const std::function<bool(const std::string&)>& AExists = {});

// The name MakeOutputName tries at step AStep: "_(new)" for 0, "_(new_N)" for N >= 1.
std::string OutputNameAt(const std::string& AFolder, const std::string& ASource,
                         const std::string& ASuffix, int AStep);

// The folder part of a path ("" when it has none).
std::string FolderOf(const std::string& APath);

// True when both name the same existing file.
bool SameFile(const std::string& A, const std::string& B);

}  // namespace tovi::convert
