// The built-in preview window of a task. The engine knows only this interface; programs with a
// windowing toolkit register the window that implements it (engine/qt/previewer_qt.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/bitmap.h"

namespace tovi {

// One preview window, used on the main thread only.
class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  // Shows the bitmap (a copy is taken) with the caption made from APTS. False once the user has
  // closed the window.
  virtual bool Show(const TBitmap& ABitmap, std::int64_t APTS) = 0;
};

using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>()>;
// Without a registered factory there is no built-in preview window.
void RegisterPreviewWindowFactory(TPreviewWindowFactory AFactory);

// The caption of the preview window: "hh:mm:ss.mmm", or "N/A" for an absent timestamp.
std::string PreviewCaption(std::int64_t APTS);

// A task's preview: the window is made on first use and drawn on the main thread; it is freed
// there too.
class TPreviewer {
 public:
  TPreviewer() = default;
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;
  ~TPreviewer();

  // False once the window was closed (or none can be made); it is then never shown again.
  bool Show(const TBitmap& ABitmap, int AFrameNumber, std::int64_t APTS);
  bool Closed() const { return FClosed; }
  int FrameNumber() const { return FFrameNumber; }
  std::int64_t PTS() const { return FPTS; }

 private:
  std::unique_ptr<TPreviewWindow> FWindow;
  bool FClosed = false;
  int FFrameNumber = 0;
  std::int64_t FPTS = 0;
};

}  // namespace tovi
