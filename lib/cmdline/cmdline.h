// A small command-line parser: a tree of commands with GNU-style flags,
// persistent flags, argument rules, flag groups, help, completion and
// documentation generators. It knows nothing of the program that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// Errors are values: a failed step yields an Error with its message.
struct Error {
  std::string message;
  // The handler has written its own message: only the failing status is left.
  bool written = false;
};
using Status = std::optional<Error>;

enum class FlagKind { Text, Int, Bool, List, Map };

// Parses one key=value flag value into `out` (adding to what is there, a
// repeated key taking the later value). Returns an error message on refusal,
// leaving `out` as it was. The default parser implements the
// filter syntax: one "=" is one pair (surrounding double quotes removed,
// commas kept); two or more "=" make a comma-separated record of pairs.
using MapParser = std::function<std::optional<std::string>(std::string_view value,
                                                           std::map<std::string, std::string>& out)>;
// A decimal integer with an optional sign; the message on failure reads
// `parsing "x": invalid syntax` or `parsing "x": value out of range`.
std::optional<std::string> parseInt(std::string_view s, std::int64_t& out);

// Double-quoted text with backslash escapes, as error messages quote words:
// well-formed UTF-8 stays as it is, except the C1 controls (\u0080 to
// \u009f); other bytes below 0x20 or above 0x7e are escaped (\n, \t, ... or
// \xNN).
std::string quote(std::string_view s);

// `s` with every control character but the line feed escaped as `quote`
// escapes it, without quotes: the C0 controls, DEL, the C1 controls and the
// stray bytes 0x80 to 0x9f that are no part of well-formed UTF-8 (which a
// terminal in 8-bit mode takes as C1 controls). All else stays as it is.
std::string escapeControls(std::string_view s);

std::optional<std::string> parseKeyValue(std::string_view value, std::map<std::string, std::string>& out);

struct Flag {
  std::string name;       // long name, without "--"
  std::string shorthand;  // one letter or empty
  std::string usage;      // help text
  FlagKind kind = FlagKind::Text;
  bool hidden = false;
  bool changed = false;  // given on the command line of the running command
  std::string defValue;  // default as text, for help ("" / "0" / "false" / "[]")

  // Exactly one of these points at the bound variable, by kind.
  std::string* text = nullptr;
  std::int64_t* integer = nullptr;
  bool* boolean = nullptr;
  std::vector<std::string>* list = nullptr;
  std::map<std::string, std::string>* map = nullptr;
  MapParser mapParser;  // for Map; parseKeyValue when empty

  // Sets the value from one command-line occurrence and marks the flag changed;
  // returns a message on failure. The first occurrence of a list or map flag
  // replaces the default, later ones add to it.
  std::optional<std::string> set(std::string_view value);
};

// An ordered set of flags, looked up by long or short name.
class FlagSet {
 public:
  Flag& addText(std::string name, std::string shorthand, std::string* var, std::string def,
                std::string usage);
  Flag& addInt(std::string name, std::string shorthand, std::int64_t* var, std::int64_t def,
               std::string usage);
  Flag& addBool(std::string name, std::string shorthand, bool* var, bool def, std::string usage);
  Flag& addList(std::string name, std::string shorthand, std::vector<std::string>* var,
                std::vector<std::string> def, std::string usage);
  Flag& addMap(std::string name, std::string shorthand, std::map<std::string, std::string>* var,
               std::map<std::string, std::string> def, std::string usage, MapParser parser = {});

  Flag* lookup(std::string_view name);
  Flag* lookupShort(char c);
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

struct ArgRule {
  enum Kind { Any, None, Exact, AtMost, AtLeast };
  Kind kind = Any;
  int n = 0;
  static ArgRule any() { return {Any, 0}; }
  static ArgRule none() { return {None, 0}; }
  static ArgRule exact(int n) { return {Exact, n}; }
  static ArgRule atMost(int n) { return {AtMost, n}; }
  static ArgRule atLeast(int n) { return {AtLeast, n}; }
};

class Command;
using Handler = std::function<Status(Command&, const std::vector<std::string>&)>;
using UsageFunc = std::function<void(Command&, std::ostream&)>;

class Command {
 public:
  // `use` is the usage line; its first word is the command's name unless
  // `fixedName` is set.
  explicit Command(std::string use, std::string shortHelp = {}, std::string longHelp = {});

  std::string use;
  // The name where it is not the first word of `use`: a program started
  // under a name that holds a blank is named by all of it.
  std::string fixedName;
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  ArgRule args;
  Handler run;          // empty: the command prints its help when selected
  Handler preRun;       // checked after the argument rule, before flag groups
  UsageFunc usageFunc;  // empty: inherited from the parent, else the default
  bool hidden = false;

  std::string name() const;
  std::string commandPath() const;  // names from the root, joined by blanks
  Command* parent() const { return parent_; }
  Command* root();
  const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
  Command& add(std::unique_ptr<Command> child);
  Command& add(std::string use, std::string shortHelp, std::string longHelp = {});
  // First child whose name or alias is `word` (the first registered wins).
  Command* find(std::string_view word) const;

  FlagSet& flags() { return local_; }                 // this command only
  FlagSet& persistentFlags() { return persistent_; }  // this command and below
  // Looks a flag up among the local, own persistent and inherited persistent flags.
  Flag* flag(std::string_view name);
  Flag* flagShort(char c);  // the same, by one-letter short name
  // Adds -h/--help unless a help flag exists. Done when a command is selected
  // or described, so that building a large tree stays cheap.
  void initHelpFlag();
  bool changed(std::string_view name);  // given on the command line
  // Every distinct flag that applies here and was given on the command line.
  int changedCount();

  void markRequired(std::string_view name);
  void markMutuallyExclusive(std::vector<std::string> names);
  void markOneRequired(std::vector<std::string> names);

  // Help (long text, then usage) and usage text.
  void printHelp(std::ostream& out);
  void printUsage(std::ostream& out);
  std::string usageString();
  // The usage function in effect: own, else the nearest ancestor's, else the
  // default layout. A custom usage function may delegate to its parent's.
  UsageFunc effectiveUsageFunc() const;
  void printDefaultUsage(std::ostream& out);

  // Listed under "Available Commands": not hidden, and runnable or holding
  // available subcommands (the help command is listed but never suggested).
  bool available() const;
  // A topic without handler whose subcommands are all topics as well.
  bool additionalHelpTopic() const;

 private:
  friend class App;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_, persistent_;
  std::vector<std::string> required_;
  std::vector<std::vector<std::string>> exclusive_, oneRequired_;
  bool helpFlag_ = false;
  bool helpCommand_ = false;  // the `help` command added by App
};

// Runs a command tree over an argument list.
class App {
 public:
  explicit App(Command& root);

  std::ostream* out;          // help and normal output (default std::cout)
  std::ostream* err;          // error lines (default std::cerr)
  bool silenceUsage = false;  // no usage text after an error line
  // Runs after parsing, for a command with a handler, before the argument rule.
  std::function<void()> postParse;
  // The form in which an error line shows its message (the message itself
  // when unset), e.g. one whose control characters cannot drive a terminal.
  std::function<std::string(std::string_view message)> shownMessage;

  // Parses `args` (without the program name), runs the selected command and
  // reports an error as "Error: <text>\n" on `err`, followed by the usage text.
  // Returns the exit status: 0 success or help, 1 failure.
  int execute(const std::vector<std::string>& args);
  // The command that the last execute selected.
  Command* selected() const { return selected_; }

  // Adds the `help [command...]` and `completion [bash|zsh|fish]` commands.
  // Their handlers write to this App's streams, so it must outlive the tree's use.
  void addHelpAndCompletionCommands();

 private:
  Command& root_;
  Command* selected_ = nullptr;
};

// Generators over the whole tree below `root`.
Status genBashCompletionFile(Command& root, const std::string& path);
void genBashCompletion(Command& root, std::ostream& out);
void genZshCompletion(Command& root, std::ostream& out);
void genFishCompletion(Command& root, std::ostream& out);
// One Markdown page per command into an existing directory.
Status genMarkdownTree(Command& root, const std::string& dir);

// Shortest edit distance between two words (for "Did you mean this?").
int levenshtein(std::string_view a, std::string_view b);

}  // namespace cmdline
