#include "src/cli/core/prompt.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "lib/term/term.h"
#include "pkg/helpers/helpers.h"

namespace zelk::cmd {

namespace {

// One line of standard input without its line break; false at the end of input.
bool readLine(std::string& line) {
  line.clear();
  int ch;
  bool any = false;
  while ((ch = std::getchar()) != EOF) {
    any = true;
    if (ch == '\n') return true;
    line.push_back(static_cast<char>(ch));
  }
  return any;
}

}  // namespace

bool yesOrNo(std::string_view question) {
  std::string line;
  for (;;) {
    bool got;
    {
      // In the foreground and in line mode before the question shows: an
      // editor before it may have left the terminal raw, where Enter would
      // never end the answer.
      const term::LineMode mode(STDIN_FILENO);
      std::fwrite(question.data(), 1, question.size(), stdout);
      std::fputs(" (y/N): ", stdout);
      std::fflush(stdout);
      got = readLine(line);
    }
    if (!got) return false;
    std::string word;
    int words = 0;
    bool inWord = false;
    for (char ch : line) {
      if (std::isspace(static_cast<unsigned char>(ch))) {
        inWord = false;
        continue;
      }
      if (!inWord) ++words;
      inWord = true;
      if (words == 1) word.push_back(helpers::ToLowerASCII(ch));
    }
    if (words != 1) return false;
    if (word == "y" || word == "yes") return true;
    if (word == "n" || word == "no") return false;
  }
}

}  // namespace zelk::cmd
