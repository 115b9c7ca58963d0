// The user's option lines against the output record: a record field is applied after the
// lines and would silently undo them, so a line the user gives decides that field.
#pragma once

#include <string>
#include <vector>

#include "engine/option_records.h"

namespace tovi::convert {

// For every line (name=value) whose option the record also carries: the always-applied
// fields ("async", "vsync", "isync", "alang", "vlang", "slang") take the line's value; the
// other fields are cleared, so that the line applies (a new frame size also drops the zoom
// geometry made for the old one, a new encoder the old encoder's preset).
void LetLinesDecide(TOutputOptions& AOutput, const std::vector<std::string>& ALines);

}  // namespace tovi::convert
