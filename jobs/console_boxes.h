// Message boxes of a run nobody watches (`tovi --convert`): nothing waits for an answer. Every
// box is written to standard error; questions are answered Yes; error boxes are counted, so
// that they reach the exit status.
#pragma once

#include <cstdio>

#include "jobs/message_box.h"

namespace tovi {

class TConsoleBoxes : public TMessageBoxes {
 public:
  explicit TConsoleBoxes(std::FILE* AOut = stderr) : FOut(AOut) {}
  TMsgResult Show(const std::string& text, const std::string& caption, TMsgButtons buttons,
                  TMsgIcon icon) override;
  // The boxes with the error icon so far.
  int Errors() const { return FErrors; }

 private:
  std::FILE* FOut;
  int FErrors = 0;
};

}  // namespace tovi
