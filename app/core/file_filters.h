// The file-open dialog's filters of Add; the first, the default, covers every supported file.
#pragma once

#include <string>
#include <vector>

namespace tovi {

struct TFileFilter {
  std::string Label;
  std::string Patterns;  // ";"-separated, as "*.mpg;*.mpeg"
};

const std::vector<TFileFilter>& AddFileFilters();

}  // namespace tovi
