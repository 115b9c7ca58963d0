/*
 * Finds the value of the last "name=value" line whose name is one of ANames.
 */
#include "jobs/option_lines.h"

#include <sstream>

namespace tovi {

std::string OptionLineValue(const std::string& AText, std::initializer_list<const char*> ANames) {
  std::istringstream lines(AText);
  std::string line, value;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The whole text before the first '=' must match exactly, case included; later matches
    // overwrite value.
    for (const char* name : ANames)
      if (line.compare(0, equals, name) == 0) value = line.substr(equals + 1);
  }
  return value;
}

}  // namespace tovi
