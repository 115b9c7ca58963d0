// A desktop notification through the freedesktop notification service on the session bus.
#pragma once

#include <string>

namespace tovi {

// False, quietly, when there is no session bus or no notification service.
bool NotifyDesktop(const std::string& ATitle, const std::string& ABody);

}  // namespace tovi
