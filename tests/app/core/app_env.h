// Test helpers of the application. TAppEnv sets HOME and TOVI_DATA_DIR to folders of a fresh
// temporary folder for one test, and puts the old values back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/message_box.h"
#include "tests/support/test_support.h"

namespace tovi::test {

class TAppEnv {
 public:
  TAppEnv() : FHome(Get("HOME")), FData(Get("TOVI_DATA_DIR")) {
    std::filesystem::create_directories(HomeFolder());
    std::filesystem::create_directories(DataFolder());
    setenv("HOME", HomeFolder().c_str(), 1);
    setenv("TOVI_DATA_DIR", DataFolder().c_str(), 1);
  }
  ~TAppEnv() {
    Put("HOME", FHome);
    Put("TOVI_DATA_DIR", FData);
  }
  std::string HomeFolder() const { return FTemp.File("home"); }
  std::string DataFolder() const { return FTemp.File("data"); }
  std::string SettingsIni() const { return DataFolder() + "/toviflvvideoconverter.ini"; }
  std::string ProfileIni() const { return DataFolder() + "/toviflvformat.ini"; }
  std::string DefaultOutput() const { return HomeFolder() + "/videoconverter"; }
  const TTempDir& Temp() const { return FTemp; }

 private:
  struct TSaved {
    bool Set;
    std::string Value;
  };
  static TSaved Get(const char* AName) {
    const char* v = std::getenv(AName);
    return {v != nullptr, v ? v : ""};
  }
  static void Put(const char* AName, const TSaved& AValue) {
    if (AValue.Set)
      setenv(AName, AValue.Value.c_str(), 1);
    else
      unsetenv(AName);
  }

  TTempDir FTemp;
  TSaved FHome, FData;
};

// Answers message boxes in the tests' stead and remembers what was asked.
struct TAskedBox {
  std::string Text, Caption;
  TMsgButtons Buttons;
  TMsgIcon Icon;
};
class TScriptedBoxes : public TMessageBoxes {
 public:
  TMsgResult Answer = TMsgResult::mrYes;
  std::vector<TAskedBox> Asked;
  TMsgResult Show(const std::string& text, const std::string& caption, TMsgButtons buttons,
                  TMsgIcon icon) override {
    Asked.push_back({text, caption, buttons, icon});
    return Answer;
  }
};

}  // namespace tovi::test
