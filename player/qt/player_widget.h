// A Qt widget that hosts a player: it paints the player's surface and forwards its resize,
// expose and mouse events as the player expects them.
#pragma once

#include <QWidget>
#include <memory>
#include <mutex>

#include "player/host.h"

namespace tovi {

class TPlayerWidget : public QWidget, public TPlayerHost {
  Q_OBJECT

 public:
  explicit TPlayerWidget(QWidget* AParent = nullptr);
  ~TPlayerWidget() override;

  // The surface last handed over (nullptr when nothing is shown).
  std::shared_ptr<const TBitmap> Surface() const;

  void HostClientSize(int& AWidth, int& AHeight) override;
  void HostAttach(TCustomPlayer* APlayer) override;
  void HostDetach(TCustomPlayer* APlayer) override;
  void HostSurfaceChanged(std::shared_ptr<const TBitmap> ASurface) override;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  TCustomPlayer* AttachedPlayer() const;

  mutable std::mutex FLock;
  TCustomPlayer* FPlayer = nullptr;
  std::shared_ptr<const TBitmap> FSurface;
  bool FUpdateQueued = false;
};

}  // namespace tovi
