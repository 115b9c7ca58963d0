// What the settings window stores for the items of its encoder, channel, volume and zoom lists.
#pragma once

#include <optional>
#include <string>

namespace tovi {

// The encoder name stored for a video Encoder item (matched in lower case); none for items
// that leave the stored value as it was.
std::optional<std::string> VideoEncoderForItem(const std::string& AItem);
// The same for an audio Encoder item. Names this platform's libraries no longer have are given
// as their successors ("ogg" stores "libvorbis", "aac" stores "aac").
std::optional<std::string> AudioEncoderForItem(const std::string& AItem);
// The encoder an audio item needs beyond the usual ones: the item is offered only when the
// loaded libraries have it. '' for items that need no check.
std::string OptionalAudioEncoder(const std::string& AItem);
// "gsm" also fixes the sample rate and channel count (8000 Hz, one channel).
bool AudioItemForcesGsmFormat(const std::string& AItem);

// "as source", "1" or "2" for the three channel items (exact text).
std::optional<std::string> ChannelForItem(const std::string& AItem);

// The engine volume for a Volume item, a percentage with one unit character ("150%").
// kvNoValue: a number outside the table (nothing is stored); kvInvalid: not a number at all.
struct TVolumeValue {
  enum TKind { kvValue, kvNoValue, kvInvalid } Kind = kvNoValue;
  std::string Value;
};
TVolumeValue VolumeForItem(const std::string& AItem);

// Zoom items 0..3 and their stored texts; -1 for texts with no item ("center" has none).
inline constexpr int ZoomItemCount = 3;
const char* ZoomItemText(int AIndex);     // "Full screen", "Letterbox", "Pan and Scan"
const char* ZoomStoredText(int AIndex);   // "full", "lbox", "pan", "center"; '' otherwise
int ZoomItemForStoredText(const std::string& AText);

}  // namespace tovi
