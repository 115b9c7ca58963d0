/*
 * Holds the process-wide preview window factory behind a lock, and implements TPreviewer, which
 * makes its window on first use through that factory on the main thread. Once no window can be
 * made, or the window reports that it was closed, the previewer stays closed.
 */
#include "engine/previewer.h"

#include <mutex>

#include "media/ff_headers.h"
#include "media/main_thread.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

std::mutex FactoryLock;
TPreviewWindowFactory& Factory() {
  static TPreviewWindowFactory factory;
  return factory;
}

}  // namespace

void RegisterPreviewWindowFactory(TPreviewWindowFactory AFactory) {
  std::lock_guard lk(FactoryLock);
  // Replaces any factory registered before.
  Factory() = std::move(AFactory);
}

std::string PreviewCaption(std::int64_t APTS) {
  if (APTS == AV_NOPTS_VALUE) return "N/A";
  // APTS is taken as microseconds: 83456789 gives 83456 ms, shown as 00:01:23.456.
  const std::int64_t ms = APTS / 1000;
  return FormatText("%.2d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60),
                    int(ms / 1000 % 60), int(ms % 1000));
}

TPreviewer::~TPreviewer() {
  // The window is released on the main thread, where it was made.
  if (FWindow) CallInMainThread([this] { FWindow.reset(); });
}

bool TPreviewer::Show(const TBitmap& ABitmap, int AFrameNumber, std::int64_t APTS) {
  if (FClosed) return false;
  FFrameNumber = AFrameNumber;
  FPTS = APTS;
  CallInMainThread([&] {
    if (!FWindow) {
      TPreviewWindowFactory factory;
      {
        std::lock_guard lk(FactoryLock);
        // The factory is copied so the lock is not held while the window is being made.
        factory = Factory();
      }
      if (factory) FWindow = factory();
    }
    FClosed = !FWindow || !FWindow->Show(ABitmap, APTS);
  });
  return !FClosed;
}

}  // namespace tovi
