/*
 * Implements the settings window's list splitting, keystroke filters and the checks run when a box
 * loses the focus. Each check returns a TExitCheck whose Kind tells the caller to keep the text,
 * replace it or show an error.
 */
#include "jobs/settings_checks.h"

#include "jobs/number_text.h"
#include "engine/option_values.h"

namespace tovi {

namespace {

TExitCheck Fail(const char* AMessage) {
  TExitCheck r;
  r.Kind = TExitCheck::ckFail;
  r.Message = AMessage;
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::vector<std::string>> SplitListValue(const std::string& AValue,
                                                       bool AEmptyIsNone) {
  // "a,,b" gives "a", "" and "b", and a trailing comma adds an empty last item.
  if (AValue == "null" || (AEmptyIsNone && AValue.empty())) return std::nullopt;
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = AValue.find(',', start);
    items.push_back(AValue.substr(start, comma == std::string::npos ? std::string::npos
                                                                    : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

TKeyVerdict FrameSizeKey(const std::string& AText, char AKey) {
  if (AText.empty()) return TKeyVerdict::kvAccept;
  // Once the box holds text, digits and backspace pass, and an x passes only while none is there.
  if (IsDigit(AKey) || AKey == BackspaceKey) return TKeyVerdict::kvAccept;
  if (AKey == 'x' && AText.find('x') == std::string::npos) return TKeyVerdict::kvAccept;
  return TKeyVerdict::kvBeep;
}

TKeyVerdict NumericKey(char AKey) {
  return IsDigit(AKey) || AKey == BackspaceKey ? TKeyVerdict::kvAccept
                                               : TKeyVerdict::kvNumericOnly;
}

TExitCheck CheckFrameSize(const std::string& AText) {
  // Any text containing "as source", in any case, passes untouched.
  if (LowerCase(AText).find("as source") != std::string::npos) return {};
  // The last x splits width from height, so "640x480" reads 640 and 480.
  const size_t x = AText.rfind('x');
  if (x == std::string::npos) return Fail("Frame Size is not a valid value!");
  const auto w = ReadIntegerText(AText.substr(0, x)), h = ReadIntegerText(AText.substr(x + 1));
  // A negative size would pass the even test and fail only inside the encoder.
  if (!w || !h || *w < 0 || *h < 0) return Fail("Frame Size is not a valid value!");
  if (*w % 2 == 0 && *h % 2 == 0 && *w != 0 && *h != 0) return {};
  // Rounds down to even, with 0 and 1 becoming 2: "641x1" is corrected to "640x2" and "0x480" to
  // "2x480".
  auto even = [](int v) { return v / 2 * 2 == 0 ? 2 : v / 2 * 2; };
  TExitCheck r;
  r.Kind = TExitCheck::ckCorrected;
  r.Text = std::to_string(even(*w)) + "x" + std::to_string(even(*h));
  r.Message = "Frame Size must be a multiple of 2.\nThe correct value:" + r.Text;
  r.Caption = "Input Error!";
  return r;
}

TExitCheck CheckVideoBitRate(const std::string& AText) {
  if (IsIntegerText(AText) || AText == "as source") return {};
  return Fail("Video BitRate is not a valid value!");
}

TExitCheck CheckAudioBitRate(const std::string& AText) {
  // Unlike the video bit rate and the sample rate, the audio bit rate also accepts a decimal
  // number.
  if (IsIntegerText(AText) || IsFloatText(AText) || AText == "as source") return {};
  return Fail("Audio BitRate is not a valid value!");
}

TExitCheck CheckSampleRate(const std::string& AText) {
  if (IsIntegerText(AText) || AText == "as source") return {};
  return Fail("Audio SampleRate is not a valid value!");
}

}  // namespace tovi
