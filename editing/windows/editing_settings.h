// The settings the editing windows share: "mute" and "volume" of section "settings".
#pragma once

namespace tovi {

// 1 = muted, 0 = not muted (also for a missing or foreign value).
int ReadMuteSetting();
void WriteMuteSetting(bool AMuted);
// 0..128; any other stored value gives 64.
int ReadVolumeSetting();
void WriteVolumeSetting(int AVolume);

}  // namespace tovi
