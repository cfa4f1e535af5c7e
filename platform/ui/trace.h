// The call log of the interface layer: one line per call or event, appended
// to the file TARVO_UI_LOG names (nothing when it is unset). Tests read it.
#pragma once

#include <string>

namespace ui {

void trace(const std::string &line);
// A text as the log quotes it: in single quotes, newlines as \n.
std::string quoted(const std::string &text);

}  // namespace ui
