#include "engine/thread_name.h"

#include <pthread.h>

#include <string>

namespace tovi {

void NameThisThread(const char* AName) {
  // Longer names are refused rather than cut.
  ::pthread_setname_np(::pthread_self(), std::string(AName).substr(0, 15).c_str());
}

}  // namespace tovi
