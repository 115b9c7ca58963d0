/*
 * Adds a closing period unless the message is empty or its last byte sorts at or below '.', such
 * as '!' or ')'.
 */
#include "app/core/error_display.h"

namespace tovi {

std::string ErrorDisplayText(const std::string& AMessage) {
  if (!AMessage.empty() && static_cast<unsigned char>(AMessage.back()) > '.') return AMessage + ".";
  return AMessage;
}

}  // namespace tovi
