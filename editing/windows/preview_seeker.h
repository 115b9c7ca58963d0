// Exact seeks of an editing window's preview player, one at a time: the player refuses a seek
// while an earlier one is pending, so a quick second request (releasing the end marker just
// after the start marker, a key press, a typed time) would be lost and the picture would stay
// at the earlier place. Requests made meanwhile wait; the last one wins.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <optional>

namespace tovi {

class TFFPlayer;

class TPreviewSeeker {
 public:
  explicit TPreviewSeeker(TFFPlayer& APlayer);

  // The file's length: a seek at its very end arrives at the last picture, a little before.
  void SetTotal(std::int64_t ATotalUs) { FTotalUs = ATotalUs; }
  // Shows the picture at AUs (microseconds from the file's start).
  void Seek(std::int64_t AUs);
  // A new file or playback: nothing is waited for any more.
  void Reset();

 private:
  void Issue(std::int64_t AUs);
  void Check();

  TFFPlayer& FPlayer;
  QTimer FTimer;
  QElapsedTimer FSince;
  std::optional<std::int64_t> FInFlight, FNext;
  bool FRetried = false;
  std::int64_t FTotalUs = -1;
  std::int64_t FStartPosition = -1;  // the player's position when the seek was made
};

}  // namespace tovi
