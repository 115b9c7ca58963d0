// Option lines ("name=value", one a line), as the user's -i/-x lines and the profiles give them.
#pragma once

#include <initializer_list>
#include <string>

namespace tovi {

// The value of the last line of AText naming one of ANames; "" when none does.
std::string OptionLineValue(const std::string& AText, std::initializer_list<const char*> ANames);

}  // namespace tovi
