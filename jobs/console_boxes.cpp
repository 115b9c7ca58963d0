/*
 * Writes each message box as one "tovi: " line to the stream given at construction and answers at
 * once.
 */
#include "jobs/console_boxes.h"

#include <string>

namespace tovi {

TMsgResult TConsoleBoxes::Show(const std::string& text, const std::string& caption,
                               TMsgButtons buttons, TMsgIcon icon) {
  const bool question = buttons == TMsgButtons::mbYesNo || buttons == TMsgButtons::mbYesNoCancel;
  if (icon == TMsgIcon::miError) ++FErrors;
  std::string line = "tovi: " + text;
  if (question) line += " (answered Yes)";
  std::fprintf(FOut, "%s\n", line.c_str());
  std::fflush(FOut);
  // Yes/No boxes get Yes so that an unattended run carries on; every other kind of box returns Ok.
  return question ? TMsgResult::mrYes : TMsgResult::mrOk;
}

}  // namespace tovi
