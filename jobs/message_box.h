// Message and question boxes as the models ask for them; the windows give a Qt implementation,
// tests and the command line give their own answers.
#pragma once

#include <functional>
#include <string>

namespace tovi {

enum class TMsgButtons { mbOk, mbYesNo, mbOkCancel, mbYesNoCancel };
enum class TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum class TMsgResult { mrOk, mrCancel, mrYes, mrNo };

class TMessageBoxes {
 public:
  virtual ~TMessageBoxes() = default;
  virtual TMsgResult Show(const std::string& text, const std::string& caption,
                          TMsgButtons buttons, TMsgIcon icon) = 0;
};

// For runs nobody watches: questions are answered Yes without asking (the callers log the
// answer); other boxes go on to the boxes AOthers gives, when it gives any.
class TAnswerQuestionsYes : public TMessageBoxes {
 public:
  explicit TAnswerQuestionsYes(std::function<TMessageBoxes*()> AOthers = {})
      : FOthers(std::move(AOthers)) {}
  TMsgResult Show(const std::string& text, const std::string& caption, TMsgButtons buttons,
                  TMsgIcon icon) override {
    const bool question = buttons == TMsgButtons::mbYesNo || buttons == TMsgButtons::mbYesNoCancel;
    TMessageBoxes* others = FOthers ? FOthers() : nullptr;
    if (!question && others) return others->Show(text, caption, buttons, icon);
    return question ? TMsgResult::mrYes : TMsgResult::mrOk;
  }

 private:
  std::function<TMessageBoxes*()> FOthers;
};

}  // namespace tovi
