// The option names the engine's own vocabulary handles (library tables not included).
#pragma once

#include <string>
#include <vector>

namespace tovi {

const std::vector<std::string>& EngineOptionNames();

}  // namespace tovi
