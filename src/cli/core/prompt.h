// Questions to the user on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zelk::cmd {

// Asks "<question> (y/N): " on standard output and reads one line: y or yes
// (any case) confirms; n, no, an empty line, several words or the end of
// input declines; any other word asks again. On a terminal the question is
// asked and its answer read in line mode, in the foreground (a question in
// the background waits for it before it shows).
bool yesOrNo(std::string_view question);

}  // namespace zelk::cmd
