// The common base of the media components (engine component, player, probe, logger).
#pragma once

namespace tovi {

class TFFBaseComponent {
 public:
  TFFBaseComponent() = default;
  TFFBaseComponent(const TFFBaseComponent&) = delete;
  TFFBaseComponent& operator=(const TFFBaseComponent&) = delete;
  virtual ~TFFBaseComponent() = default;
};

}  // namespace tovi
