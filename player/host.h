// The window a player shows its pictures in. The player draws into a surface bitmap (24-bit
// BGR, the size of the window's client area) and tells the host when it changed; the host
// paints it and forwards its resize and expose notices to the player.
#pragma once

#include <memory>

#include "media/bitmap.h"

namespace tovi {

class TCustomPlayer;

class TPlayerHost {
 public:
  virtual ~TPlayerHost() = default;
  // The client area's size; called on the thread that opens the file.
  virtual void HostClientSize(int& AWidth, int& AHeight) = 0;
  // A playback starts or stops showing into this host; any thread.
  virtual void HostAttach(TCustomPlayer* APlayer) = 0;
  virtual void HostDetach(TCustomPlayer* APlayer) = 0;
  // The surface (a new one, or new pixels in the same one) should be painted; any thread,
  // nullptr when nothing is shown any more. Must not call back into the player.
  virtual void HostSurfaceChanged(std::shared_ptr<const TBitmap> ASurface) = 0;
};

}  // namespace tovi
