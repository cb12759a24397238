/*
 * Turns an argument list into the run of one command. App::execute goes over the words twice: a
 * first walk picks the command and marks the words that led to it, then parseFlags sets that
 * command's flags from the rest and collects the positional arguments. Checks on arguments and
 * flags follow in a fixed order, and the first one to fail ends the run with status 1. Helpers
 * report failure as an optional message, which execute turns into the error line. The help and
 * completion commands are ordinary commands whose handlers use the App's root and streams.
 */
#include <algorithm>
#include <iostream>

#include "lib/cmdline/cmdline.h"
#include "lib/cmdline/detail.h"

namespace cmdline {
namespace {

// Each text goes out as one write, because a replaced error stream may turn
// every write into a record of its own.
void writeOnce(std::ostream& os, const std::string& text) {
  os << text;
  os.flush();
}

// A quote or backslash gains a backslash, printable ASCII stays, and other bytes become two hex
// digits: byte 0x07 gives '\x07'.
std::string quoteChar(char c) {
  if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  static constexpr char hex[] = "0123456789abcdef";
  // Where char is signed, a byte above 0x7f would otherwise make a negative index into hex.
  unsigned char u = static_cast<unsigned char>(c);
  return std::string("'\\x") + hex[u >> 4] + hex[u & 15] + "'";
}

// Folds ASCII letters only, so the result does not depend on the locale and bytes of multi-byte
// characters pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns an empty string when nothing is close, so the caller can append the result
// unconditionally.
std::string suggestions(const Command& root, std::string_view typed) {
  const std::string want = lower(typed);
  std::string out;
  for (const auto& c : root.commands()) {
    if (!c->available()) continue;
    const std::string name = c->name(), candidate = lower(name);
    // Two edits cover a swap of neighbours ("stauts" for "status"); the prefix test adds names cut
    // short. An empty word is a prefix of every name and so lists all available commands.
    if (levenshtein(want, candidate) <= 2 || candidate.starts_with(want)) out += "\t" + name + "\n";
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

// While looking for subcommand words: how many following words belong to the
// flag word args[i] as its value (0 or 1). A flag not known at this level is
// taken to carry a value unless the next word is a subcommand or a flag.
size_t valueWords(Command& cmd, const std::vector<std::string>& args, size_t i) {
  const std::string& a = args[i];
  const bool hasNext = i + 1 < args.size();
  // Indexing an empty next word yields the null character, so it passes the dash test.
  auto unknown = [&]() -> size_t { return hasNext && args[i + 1][0] != '-' && !cmd.find(args[i + 1]); };
  if (a[1] == '-') {
    // The form --name=value carries its value in the same word.
    if (a.find('=') != std::string::npos) return 0;
    Flag* f = cmd.flag(std::string_view(a).substr(2));
    if (!f) return unknown();
    return f->kind != FlagKind::Bool && hasNext;
  }
  // Boolean letters are stepped over until a letter takes a value. With v boolean and o text,
  // "-vo" ends on o and claims the next word, while "-vofile" already holds the value and claims
  // none.
  for (size_t j = 1; j < a.size(); ++j) {
    Flag* f = cmd.flagShort(a[j]);
    if (!f) return j + 1 == a.size() ? unknown() : 0;
    if (f->kind != FlagKind::Bool) return j + 1 == a.size() && hasNext;
    if (j + 1 < a.size() && a[j + 1] == '=') return 0;
  }
  return 0;
}

std::string flagTitle(const Flag& f) {
  return f.shorthand.empty() ? "--" + f.name : "-" + f.shorthand + ", --" + f.name;
}

// Wraps the flag's own message, giving for instance: invalid argument "x" for "-n, --num" flag:
// parsing "x": invalid syntax.
std::optional<std::string> setFlag(Flag& f, std::string_view value) {
  if (auto err = f.set(value))
    return "invalid argument " + detail::quote(value) + " for " + detail::quote(flagTitle(f)) +
           " flag: " + *err;
  return std::nullopt;
}

// Parses every word that is not a subcommand word against the selected
// command's flags; the rest are the positional arguments.
std::optional<std::string> parseFlags(Command& cmd, const std::vector<std::string>& args,
                                      const std::vector<char>& isPath, std::vector<std::string>& positional) {
  const size_t n = args.size();
  // Advances the caller's i through the reference, so the main loop does not see the value word
  // again. A word already used to select a subcommand is refused; one that starts with a dash is
  // accepted.
  auto valueWord = [&](size_t& i) -> const std::string* {
    if (i + 1 >= n || isPath[i + 1]) return nullptr;
    return &args[++i];
  };
  for (size_t i = 0; i < n; ++i) {
    if (isPath[i]) continue;
    const std::string& a = args[i];
    // Everything after "--" is positional, even words that look like flags.
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A lone "-" and an empty word are positional arguments, not flags.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      // Refuses forms such as "---x" and "--=x" before any lookup.
      if (name.empty() || name[0] == '-' || name[0] == '=') return "bad flag syntax: " + a;
      Flag* f = cmd.flag(name);
      if (!f) return "unknown flag: --" + std::string(name);
      std::string_view value;
      // The split is at the first "=", so --filter=a=b passes "a=b", and --filter= passes an empty
      // value.
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (f->kind == FlagKind::Bool) {
        // A boolean flag does not take the following word: in "--verbose false" the flag becomes
        // true and "false" is left for other use.
        value = "true";
      } else if (const std::string* next = valueWord(i)) {
        value = *next;
      } else {
        return "flag needs an argument: " + a;
      }
      if (auto err = setFlag(*f, value)) return err;
      continue;
    }
    std::string_view shorts = std::string_view(a).substr(1);
    // Each boolean letter uses up one character; a flag that needs a value ends the cluster. With
    // v boolean, "-vofile" sets v and then gives "file" to o.
    while (!shorts.empty()) {
      const char c = shorts[0];
      Flag* f = cmd.flagShort(c);
      if (!f) return "unknown shorthand flag: " + quoteChar(c) + " in -" + std::string(shorts);
      std::string_view value, rest = shorts.substr(1);
      // At least one character must follow the "=". For a text flag "-o=x" passes "x", but "-o="
      // falls through to the attached form and passes "=".
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
        rest = {};
      } else if (f->kind == FlagKind::Bool) {
        value = "true";
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
        rest = {};
      } else if (const std::string* next = valueWord(i)) {
        value = *next;
      } else {
        return "flag needs an argument: " + quoteChar(c) + " in -" + std::string(shorts);
      }
      if (auto err = setFlag(*f, value)) return err;
      shorts = rest;
    }
  }
  return std::nullopt;
}

// Only the count is checked, except that a command taking no arguments names the first extra word
// as an unknown command.
std::optional<std::string> checkArgs(Command& cmd, const std::vector<std::string>& args) {
  const int got = static_cast<int>(args.size()), n = cmd.args.n;
  switch (cmd.args.kind) {
    case ArgRule::Any:
      break;
    case ArgRule::None:
      if (got > 0)
        return "unknown command " + detail::quote(args[0]) + " for " + detail::quote(cmd.commandPath());
      break;
    case ArgRule::Exact:
      if (got != n) return "accepts " + std::to_string(n) + " arg(s), received " + std::to_string(got);
      break;
    case ArgRule::AtMost:
      if (got > n) return "accepts at most " + std::to_string(n) + " arg(s), received " + std::to_string(got);
      break;
    case ArgRule::AtLeast:
      if (got < n)
        return "requires at least " + std::to_string(n) + " arg(s), only received " + std::to_string(got);
      break;
  }
  return std::nullopt;
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += sep;
    out += words[i];
  }
  return out;
}

// Groups whose flags all exist on the command, ordered by their joined names.
std::vector<std::pair<std::string, std::vector<Flag*>>> definedGroups(
    Command& cmd, const std::vector<std::vector<std::string>>& groups) {
  std::vector<std::pair<std::string, std::vector<Flag*>>> out;
  for (const auto& names : groups) {
    std::vector<Flag*> flags;
    for (const auto& n : names)
      if (Flag* f = cmd.flag(n)) flags.push_back(f);
    // A group is dropped as a whole if one of its names does not resolve on this command,
    // inherited flags included.
    if (flags.size() == names.size()) out.emplace_back(join(names, " "), std::move(flags));
  }
  // When several groups are violated, the order of names decides which is reported, not the order
  // of registration.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// The argument list of `help`: the command it names, walking from the root
// like the parser does; nullptr when the first word names no command.
Command* helpTarget(Command& root, const std::vector<std::string>& args) {
  Command* target = &root;
  for (const auto& w : args) {
    Command* next = target->find(w);
    // With no words the result is the root. In "help a b", where a exists but has no child b, the
    // help of a is shown.
    if (!next) return target == &root ? nullptr : target;
    target = next;
  }
  return target;
}

// Words go in backquotes unless they hold a backquote or a control character other than tab; those
// are double-quoted with escapes.
std::string topicList(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    bool plain = std::none_of(args[i].begin(), args[i].end(), [](char c) {
      return c == '`' || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
    });
    out += plain ? "`" + args[i] + "`" : detail::quote(args[i]);
  }
  return out + "]";
}

}  // namespace

// Keeps one row of the distance table: after step i, row[j] is the distance from the first i bytes
// of a to the first j of b. For "ab" and "b" the row goes 0 1, then 1 1, then 2 1, so the result
// is 1.
int levenshtein(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diag = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saves the previous row's value before it is overwritten; the next column needs it as its
      // diagonal.
      int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Holds a reference to the root, which must outlive the App.
App::App(Command& root) : out(&std::cout), err(&std::cerr), root_(root) {}

int App::execute(const std::vector<std::string>& args) {
  // Select the command from the words that are neither flags nor flag values;
  // the first word that names no subcommand ends the walk.
  std::vector<char> isPath(args.size(), 0);
  Command* cmd = &root_;
  const std::string* firstArg = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() > 1 && a[0] == '-') {
      // Skipping the value keeps a word such as the file name in "--config run" from selecting a
      // subcommand. Flags are looked up on the command reached so far, since deeper ones are not
      // yet known.
      i += valueWords(*cmd, args, i);
      continue;
    }
    Command* next = cmd->find(a);
    if (!next) {
      firstArg = &a;
      break;
    }
    cmd = next;
    isPath[i] = 1;
  }
  // Stored before the checks, so selected() names the command even when this run fails.
  selected_ = cmd;

  // Applies when the root has subcommands and cannot take words itself. Elsewhere a word that
  // matches no subcommand becomes a positional argument.
  if (cmd == &root_ && firstArg && !root_.children_.empty() &&
      (!root_.run || root_.args.kind == ArgRule::None)) {
    const std::string path = root_.commandPath();
    writeOnce(*err, "Error: unknown command " + detail::quote(*firstArg) + " for " + detail::quote(path) +
                        suggestions(root_, *firstArg) + "\n");
    writeOnce(*err, "Run '" + path + " --help' for usage.\n");
    return 1;
  }

  auto fail = [&](const std::string& message) {
    writeOnce(*err, "Error: " + (shownMessage ? shownMessage(message) : message) + "\n");
    if (!silenceUsage) writeOnce(*err, cmd->usageString() + "\n");
    return 1;
  };

  // Must come before parsing, or -h and --help would be unknown flags.
  cmd->initHelpFlag();
  cmd->helpFlag_ = false;
  // Clears marks left by an earlier execute, which would otherwise satisfy required flags and
  // count in flag groups. The flags cleared are those the selected command can look up.
  for (const auto& f : cmd->local_.all()) f->changed = false;
  for (Command* c = cmd; c; c = c->parent_)
    for (const auto& f : c->persistent_.all()) f->changed = false;

  std::vector<std::string> positional;
  if (auto e = parseFlags(*cmd, args, isPath, positional)) return fail(*e);

  // Help comes before the argument rule and the required flags, so it works on an incomplete
  // command line; a parse error still comes first. The kind is tested because boolean is bound
  // only for a Bool flag.
  if (Flag* h = cmd->flag("help"); h && h->kind == FlagKind::Bool && *h->boolean) {
    cmd->printHelp(*out);
    return 0;
  }
  // A command that only groups others shows its help with status 0, and neither postParse nor the
  // argument rule runs.
  if (!cmd->run) {
    cmd->printHelp(*out);
    return 0;
  }
  if (postParse) postParse();
  if (auto e = checkArgs(*cmd, positional)) return fail(*e);
  if (cmd->preRun)
    if (auto s = cmd->preRun(*cmd, positional)) return fail(s->message);

  // A name marked twice is reported once, and a name that resolves to no flag is ignored.
  std::vector<std::string> missing;
  for (const auto& name : cmd->required_)
    if (Flag* f = cmd->flag(name);
        f && !f->changed && std::find(missing.begin(), missing.end(), name) == missing.end())
      missing.push_back(name);
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    // The separator closes one quote and opens the next: a and b are shown as "a", "b".
    return fail("required flag(s) \"" + join(missing, "\", \"") + "\" not set");
  }
  for (const auto& [names, flags] : definedGroups(*cmd, cmd->oneRequired_))
    if (std::none_of(flags.begin(), flags.end(), [](const Flag* f) { return f->changed; }))
      return fail("at least one of the flags in the group [" + names + "] is required");
  for (const auto& [names, flags] : definedGroups(*cmd, cmd->exclusive_)) {
    std::vector<std::string> set;
    for (const Flag* f : flags)
      if (f->changed) set.push_back(f->name);
    // One flag of the group may be given; with a, b and c in the group, giving b and a reports [a
    // b].
    if (set.size() < 2) continue;
    std::sort(set.begin(), set.end());
    return fail("if any flags in the group [" + names + "] are set none of the others can be; [" +
                join(set, " ") + "] were all set");
  }

  // When the handler has written its own message, neither an error line nor the usage text is
  // added.
  if (auto s = cmd->run(*cmd, positional)) return s->written ? 1 : fail(s->message);
  return 0;
}

void App::addHelpAndCompletionCommands() {
  const std::string prog = root_.name();
  Command& help = root_.add(
      "help [command]", "Help about any command",
      "Help prints the help of any command.\nType " + prog + " help [path to command] for its full details.");
  // Makes available() return false, which keeps help out of the suggestions; the usage text lists
  // it by name.
  help.helpCommand_ = true;
  help.run = [this](Command&, const std::vector<std::string>& args) -> Status {
    if (Command* target = helpTarget(root_, args)) {
      target->printHelp(*out);
    } else {
      writeOnce(*err, "Unknown help topic " + topicList(args) + "\n");
      writeOnce(*err, root_.usageString());
      // The message is already out, so the written mark stops execute from adding a second one.
      return Error{.message = {}, .written = true};
    }
    return std::nullopt;
  };

  Command& completion =
      root_.add("completion", "Generate the autocompletion script for the specified shell",
                "Generate the autocompletion script for " + prog +
                    " for the specified shell.\nSee the help of each subcommand for how to use "
                    "the generated script.");
  completion.args = ArgRule::none();
  struct Shell {
    const char* name;
    const char* howTo;
    void (*generate)(Command&, std::ostream&);
  };
  static constexpr Shell shells[] = {
      {"bash", "To load completions in the current shell session:\n\n\tsource <(%s completion bash)\n",
       genBashCompletion},
      {"zsh", "To load completions in the current shell session:\n\n\tsource <(%s completion zsh)\n",
       genZshCompletion},
      {"fish", "To load completions in the current shell session:\n\n\t%s completion fish | source\n",
       genFishCompletion},
  };
  for (const Shell& sh : shells) {
    std::string howTo = sh.howTo;
    // Each howTo text must contain %s: without it find returns npos and replace throws
    // std::out_of_range.
    howTo.replace(howTo.find("%s"), 2, prog);
    Command& c = completion.add(
        sh.name, std::string("Generate the autocompletion script for ") + sh.name,
        std::string("Generate the autocompletion script for the ") + sh.name + " shell.\n\n" + howTo);
    c.args = ArgRule::none();
    c.run = [this, gen = sh.generate](Command&, const std::vector<std::string>&) -> Status {
      // The stream pointer is read when the handler runs, so a stream set on the App after this
      // setup is the one used.
      gen(root_, *out);
      return std::nullopt;
    };
  }
}

}  // namespace cmdline
