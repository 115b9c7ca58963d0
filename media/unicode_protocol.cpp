#include "media/unicode_protocol.h"

namespace tovi {

void RegisterUnicodeProtocol() {}

}  // namespace tovi
