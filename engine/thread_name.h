// Names the engine's threads, so that a profiler, a debugger or top shows which is which.
#pragma once

namespace tovi {

// Names the calling thread; the system keeps the first 15 characters.
void NameThisThread(const char* AName);

}  // namespace tovi
