#include "editing/windows/preview_seeker.h"

#include <algorithm>

#include "player/player.h"

namespace tovi {

namespace {
constexpr int kPollMs = 20;
constexpr qint64 kGiveUpMs = 4000;  // a seek past the last picture never arrives
constexpr std::int64_t kArrivedSpanUs = 500000;
constexpr std::int64_t kLastPictureUs = 200000;  // the last picture's start before the end
}  // namespace

TPreviewSeeker::TPreviewSeeker(TFFPlayer& APlayer) : FPlayer(APlayer) {
  FTimer.setInterval(kPollMs);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
}

void TPreviewSeeker::Seek(std::int64_t AUs) {
  if (FInFlight) {
    FNext = AUs;
    return;
  }
  Issue(AUs);
}

void TPreviewSeeker::Reset() {
  FTimer.stop();
  FInFlight.reset();
  FNext.reset();
}

void TPreviewSeeker::Issue(std::int64_t AUs) {
  FPlayer.Seek(sfExact, false, AUs);
  FInFlight = AUs;
  FStartPosition = FPlayer.CurrentPosition();
  FRetried = false;
  FSince.start();
  FTimer.start();
}

void TPreviewSeeker::Check() {
  if (!FInFlight) return FTimer.stop();
  // The player's clock is at the picture it shows: the seek arrived when it is there.
  const std::int64_t at = FPlayer.CurrentPosition();
  std::int64_t from = *FInFlight - 1000;
  if (FTotalUs > 0) from = std::min(from, FTotalUs - kLastPictureUs);
  const bool arrived = at != FStartPosition && at >= from && at < *FInFlight + kArrivedSpanUs;
  if (!arrived && FSince.elapsed() < kGiveUpMs) return;
  // Only a paused picture can have missed it; a playing one would jump back.
  if (!arrived && !FRetried && !FNext && FPlayer.IsPausedOrIdle()) {
    // Perhaps refused behind a seek of the player's own: once more.
    FPlayer.Seek(sfExact, false, *FInFlight);
    FRetried = true;
    FSince.start();
    return;
  }
  FInFlight.reset();
  if (FNext) {
    const std::int64_t next = *FNext;
    FNext.reset();
    Issue(next);
  } else {
    FTimer.stop();
  }
}

}  // namespace tovi
