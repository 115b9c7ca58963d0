// Message and question boxes as the models ask for them; the windows give a Qt implementation,
// tests and the command line give their own answers.
#pragma once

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

}  // namespace tovi
