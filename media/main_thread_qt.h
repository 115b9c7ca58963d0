// Connects the main-thread call queue to a running Qt application.
#pragma once

namespace tovi {

// Call on the main thread after the QCoreApplication exists: queued calls are then run by
// the Qt event loop, and sliced waits also process Qt's pending events.
void InstallQtMainThreadHooks();

}  // namespace tovi
