// The rules of the settings window's editable lists: how a profile list value becomes items,
// which keys the boxes accept, and what a box's text must look like when it loses the focus.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovi {

// "null" gives no list (the box is emptied and disabled); so does an empty value when
// AEmptyIsNone. Otherwise every piece between commas is one item, empty pieces included.
std::optional<std::vector<std::string>> SplitListValue(const std::string& AValue,
                                                       bool AEmptyIsNone);

enum class TKeyVerdict {
  kvAccept,
  kvBeep,         // refused with the system beep
  kvNumericOnly,  // refused: "Please enter numerical." and a beep
};
inline constexpr const char* NumericKeyMessage = "Please enter numerical.";
inline constexpr char BackspaceKey = '\b';

// Frame Size: digits, backspace and one "x"; an empty box takes anything.
TKeyVerdict FrameSizeKey(const std::string& AText, char AKey);
// The bit rate and sample rate boxes: digits and backspace only.
TKeyVerdict NumericKey(char AKey);

struct TExitCheck {
  enum TKind { ckPass, ckCorrected, ckFail } Kind = ckPass;
  std::string Text;     // ckCorrected: the box's new text
  std::string Message;  // shown for ckCorrected and ckFail
  std::string Caption;  // "Input Error!" for ckCorrected, '' (plain box) for ckFail
};

TExitCheck CheckFrameSize(const std::string& AText);
TExitCheck CheckVideoBitRate(const std::string& AText);
TExitCheck CheckAudioBitRate(const std::string& AText);
TExitCheck CheckSampleRate(const std::string& AText);

}  // namespace tovi
