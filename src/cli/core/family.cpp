/*
 * Holds the shared steps from which command families are built: adding subcommands and verbs,
 * reading ID arguments, and guarding an action by its filter result and a question. The builders
 * return the new command so that the caller can go on to add flags to it. At run time checkNoMatch
 * and confirmed read the global state().
 */
#include "src/cli/core/family.h"

#include "src/cli/core/csv.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

cmdline::Command& subcommand(cmdline::Command& parent, const char* use,
                             std::initializer_list<const char*> aliases, const char* shortHelp,
                             const char* longHelp, cmdline::ArgRule rule, Run run) {
  auto& c = parent.add(use, shortHelp, longHelp);
  for (const char* a : aliases) c.aliases.emplace_back(a);
  c.args = rule;
  if (run) c.run = handler(std::move(run));  // a group without handler prints its help
  return c;
}

void selectionFlags(cmdline::Command& c, bool yes) {
  RegisterCommandFlag(filterFlag(), c);
  if (yes) RegisterCommandFlag(yesFlag(), c);
  RegisterCommandFlag(acceptEmptyFlag(), c);
}

namespace detail {

// Texts in `t` override the verb's standard ones field by field. Aliases are replaced as a whole,
// so a list that is set but empty leaves the verb with none.
cmdline::Command& addVerb(cmdline::Command& group, const VerbText& t, std::string_view standardUse,
                          std::initializer_list<const char*> standardAliases, cmdline::ArgRule standardArgs,
                          Run run) {
  auto& c = group.add(t.use.empty() ? std::string(standardUse) : t.use, t.shortHelp, t.longHelp);
  if (t.aliases) {
    c.aliases = *t.aliases;
  } else {
    for (const char* a : standardAliases) c.aliases.emplace_back(a);
  }
  c.args = t.args.value_or(standardArgs);
  c.preRun = t.preRun;
  c.run = handler(std::move(run));
  return c;
}

}  // namespace detail

std::int64_t parseID(std::string_view piece) {
  std::int64_t id = 0;
  if (auto err = cmdline::parseInt(piece, id)) throw Error(*err);
  return id;
}

// The pieces are views, so the text behind `arg` must outlive them.
std::vector<std::string_view> splitIDs(std::string_view arg) {
  return splitAll(arg, ',');
}

// Only the first "%d" is replaced, by plain search: "Delete %d tags?" with 3 gives "Delete 3
// tags?", and a text without it comes back unchanged.
std::string fillCount(std::string_view question, std::size_t n) {
  std::string out(question);
  if (auto at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

bool filterGiven(cmdline::Command& c) {
  auto* f = c.flag("filter");
  return f && f->changed;
}

// An empty result is an error only when a filter was given and neither setting accepts an empty
// list; without a filter, having no rows is a valid answer.
void checkNoMatch(cmdline::Command& c, std::size_t rows, const std::string& noMatch) {
  auto& s = state();
  if (rows == 0 && filterGiven(c) && !s.emptyListAllowed && !s.acceptEmpty) throw Error(noMatch);
}

// When `yes` is set the || stops there, and the question is never asked.
bool confirmed(std::string_view question) {
  return state().yes || yesOrNo(question);
}

bool confirmed(std::string_view questionTemplate, std::size_t n) {
  return confirmed(fillCount(questionTemplate, n));
}

}  // namespace zelk::cmd
