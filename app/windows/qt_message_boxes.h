// Message and question boxes on screen, and the one place every window asks for them, so that
// tests can answer in their stead.
#pragma once

#include "jobs/message_box.h"

class QWidget;

namespace tovi {

class TQtMessageBoxes : public TMessageBoxes {
 public:
  TMsgResult Show(const std::string& text, const std::string& caption, TMsgButtons buttons,
                  TMsgIcon icon) override;
};

// The boxes the windows use: the Qt ones unless a test has put its own in place.
TMessageBoxes& AppMessageBoxes();
// ABoxes (not owned) answers from now on; nullptr restores the Qt boxes.
void SetAppMessageBoxes(TMessageBoxes* ABoxes);

}  // namespace tovi
