/*
 * Implements the command tree, the help text drawn from it and the escaping of words for messages.
 * Subcommands are searched downwards among a command's children, flags upwards from the command
 * through its ancestors' persistent sets. The default usage text is put together from flag lists
 * that the detail helpers gather, sort and align under the same shadowing rules as the flag
 * lookup. A parent owns its children, and add sets the back pointer on which paths, inherited
 * flags and usage functions depend.
 */
#include <algorithm>
#include <sstream>

#include "lib/cmdline/cmdline.h"
#include "lib/cmdline/detail.h"
#include "lib/term/utf8.h"

namespace cmdline {
namespace {

// Without a blank, find returns npos and the whole text is the word.
std::string_view firstWord(std::string_view use) {
  return use.substr(0, use.find(' '));
}

// The view points into the command's own strings, so it must not be kept across a change to them.
std::string_view nameOf(const Command& c) {
  return c.fixedName.empty() ? firstWord(c.use) : std::string_view(c.fixedName);
}

std::string_view trimRight(std::string_view s) {
  size_t end = s.find_last_not_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Counts bytes, not display columns, and leaves text that is already wide enough unchanged.
std::string padRight(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

const char* typeWord(FlagKind k) {
  switch (k) {
    case FlagKind::Text:
      return "string";
    case FlagKind::Int:
      return "int";
    case FlagKind::Bool:
      // An empty word makes flagUsages print no type, as a boolean flag needs no value.
      return "";
    case FlagKind::List:
      return "stringArray";
    case FlagKind::Map:
      return "stringToString";
  }
  return "";
}

// Compares the default's text with the spelling of "nothing set" for its kind; flagUsages prints a
// default only when they differ.
bool zeroDefault(const Flag& f) {
  switch (f.kind) {
    case FlagKind::Text:
      return f.defValue.empty();
    case FlagKind::Int:
      return f.defValue == "0";
    case FlagKind::Bool:
      return f.defValue == "false";
    case FlagKind::List:
    case FlagKind::Map:
      return f.defValue == "[]";
  }
  return true;
}

bool anyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

// Names in `seen` or already in `into` are skipped, so the first set added wins and the order of
// calls decides which flag shadows another.
void addUnseen(std::vector<Flag*>& into, const FlagSet& set, const std::vector<Flag*>& seen) {
  for (const auto& f : set.all()) {
    auto same = [&](const Flag* g) { return g->name == f->name; };
    if (std::none_of(seen.begin(), seen.end(), same) && std::none_of(into.begin(), into.end(), same))
      into.push_back(f.get());
  }
}

void sortByName(std::vector<Flag*>& flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

constexpr char kHex[] = "0123456789abcdef";

// Taking an unsigned char keeps both indexes within 0 to 15 for high bytes too.
void appendHex(std::string& out, const char* prefix, unsigned char c) {
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// A C0 control character or DEL in its escaped form.
void appendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      appendHex(out, "\\x", c);
  }
}

// Appends the character at s[i] as `quote` shows it (`quoted`) or as
// `escapeControls` does; returns the bytes it took.
size_t appendEscaped(std::string& out, std::string_view s, size_t i, bool quoted) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) {
    // escapeControls keeps line feeds so that multi-line messages keep their lines; quote shows
    // them as \n.
    if (c == '\n' && !quoted) {
      out += '\n';
    } else {
      appendControl(out, c);
    }
    return 1;
  }
  if (c < 0x80) {
    // Only quoted text has delimiters, so only there do the quote and the backslash need escaping.
    if (quoted && (c == '"' || c == '\\')) out += '\\';
    out += static_cast<char>(c);
    return 1;
  }
  char32_t cp = 0;
  const size_t len = term::decodeUTF8(s, i, cp);
  // Not well-formed here: just one byte is consumed, and decoding resumes at the next. Byte 0xff
  // becomes \xff in quote but stays raw in escapeControls.
  if (len == 0) {
    // A stray byte 0x80-0x9f is a C1 control to a terminal in 8-bit mode.
    if (quoted || c < 0xa0) {
      appendHex(out, "\\x", c);
    } else {
      out += static_cast<char>(c);
    }
    return 1;
  }
  if (cp < 0xa0) {
    appendHex(out, "\\u00", static_cast<unsigned char>(cp));  // U+0080-U+009F, the C1 controls
  } else {
    out.append(s.substr(i, len));
  }
  return len;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  // Each step takes at least one byte, so the loop ends on malformed input as well.
  for (size_t i = 0; i < s.size();) i += appendEscaped(out, s, i, true);
  return out + '"';
}

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) i += appendEscaped(out, s, i, false);
  return out;
}

namespace detail {

// Local flags go in first, so they hide a persistent flag of the same name, as in Command::flag.
std::vector<Flag*> localFlags(Command& c) {
  std::vector<Flag*> out;
  addUnseen(out, c.flags(), {});
  addUnseen(out, c.persistentFlags(), {});
  sortByName(out);
  return out;
}

// Walks from the parent upwards, so the nearest ancestor's flag wins, and names the command
// defines itself are left out.
std::vector<Flag*> inheritedFlags(Command& c) {
  std::vector<Flag*> local = localFlags(c), out;
  for (Command* p = c.parent(); p; p = p->parent()) addUnseen(out, p->persistentFlags(), local);
  sortByName(out);
  return out;
}

// Works in two passes: the first builds the heads and finds the widest, the second pads them and
// adds the texts. "  -o, --out string" is 18 characters, so if it is the widest the texts start
// after 21.
std::string flagUsages(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, const Flag*>> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    // Six blanks stand in for the short form, so long names line up with or without one.
    std::string head = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    if (const char* t = typeWord(f->kind); *t) head += std::string(" ") + t;
    width = std::max(width, head.size());
    lines.emplace_back(std::move(head), f);
  }
  const std::string indent = "\n" + std::string(width + 3, ' ');
  std::string out;
  for (auto& [head, f] : lines) {
    std::string text = f->usage;
    if (!zeroDefault(*f))
      text += " (default " + (f->kind == FlagKind::Text ? quote(f->defValue) : f->defValue) + ")";
    out += padRight(std::move(head), width + 3);
    // Further lines of a usage text are indented to the text column; indent brings its own line
    // feed.
    for (size_t nl; (nl = text.find('\n')) != std::string::npos;) {
      out.append(text, 0, nl);
      out += indent;
      text.erase(0, nl + 1);
    }
    out += text;
    out += '\n';
  }
  return out;
}

// Sorts a list of borrowed pointers and leaves the children in registration order, on which find
// depends.
std::vector<Command*> sortedChildren(const Command& c) {
  std::vector<Command*> out;
  out.reserve(c.commands().size());
  for (const auto& child : c.commands()) out.push_back(child.get());
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return nameOf(*a) < nameOf(*b); });
  return out;
}

}  // namespace detail

Command::Command(std::string use, std::string shortHelp, std::string longHelp)
    : use(std::move(use)), shortHelp(std::move(shortHelp)), longHelp(std::move(longHelp)) {}

std::string Command::name() const {
  return std::string(nameOf(*this));
}

std::string Command::commandPath() const {
  return parent_ ? parent_->commandPath() + " " + name() : name();
}

Command* Command::root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

// Children live on the heap, so the returned reference stays valid when the vector grows. The
// child must not be null.
Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::add(std::string use, std::string shortHelp, std::string longHelp) {
  return add(std::make_unique<Command>(std::move(use), std::move(shortHelp), std::move(longHelp)));
}

// Children are tried in turn with name and aliases together, so an earlier child's alias beats a
// later child's name.
Command* Command::find(std::string_view word) const {
  for (const auto& c : children_) {
    if (nameOf(*c) == word) return c.get();
    for (const auto& a : c->aliases)
      if (a == word) return c.get();
  }
  return nullptr;
}

// The command's local flags come first, then its own persistent flags, then those of each
// ancestor, nearest first.
Flag* Command::flag(std::string_view name) {
  if (Flag* f = local_.lookup(name)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_.lookup(name)) return f;
  return nullptr;
}

Flag* Command::flagShort(char ch) {
  if (Flag* f = local_.lookupShort(ch)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_.lookupShort(ch)) return f;
  return nullptr;
}

void Command::initHelpFlag() {
  // Repeated calls add nothing, so both App::execute and the usage text can make them.
  if (flag("help")) return;
  // The short form is left out when -h already belongs to another flag in reach.
  local_.addBool("help", flagShort('h') ? "" : "h", &helpFlag_, false, "help for " + name());
}

bool Command::changed(std::string_view name) {
  Flag* f = flag(name);
  return f && f->changed;
}

int Command::changedCount() {
  int n = 0;
  // Only the flag in effect for a name counts, so a shadowed one is skipped.
  auto count = [&](FlagSet& set) {
    // Comparing addresses tells a flag from another of the same name that hides it.
    for (const auto& f : set.all())
      if (f->changed && flag(f->name) == f.get()) ++n;
  };
  count(local_);
  for (Command* c = this; c; c = c->parent_) count(c->persistent_);
  return n;
}

// The name is not checked here; App::execute looks it up on each run and ignores one that does not
// resolve. Flag groups are likewise resolved there.
void Command::markRequired(std::string_view name) {
  required_.emplace_back(name);
}
void Command::markMutuallyExclusive(std::vector<std::string> names) {
  exclusive_.push_back(std::move(names));
}
void Command::markOneRequired(std::vector<std::string> names) {
  oneRequired_.push_back(std::move(names));
}

bool Command::available() const {
  if (hidden || helpCommand_) return false;
  // A command without a handler counts only if some descendant can run, so empty groups are not
  // listed.
  if (run) return true;
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->available(); });
}

bool Command::additionalHelpTopic() const {
  if (run || hidden) return false;
  // True for a command without children, so a leaf with help text but no handler is a topic.
  return std::all_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->additionalHelpTopic(); });
}

UsageFunc Command::effectiveUsageFunc() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->usageFunc) return c->usageFunc;
  return [](Command& c, std::ostream& out) { c.printDefaultUsage(out); };
}

void Command::printUsage(std::ostream& out) {
  for (Command* c = this; c; c = c->parent_) {
    if (c->usageFunc) {
      // Passes this command, not the ancestor that owns the function, so an inherited layout
      // describes the command asked about.
      c->usageFunc(*this, out);
      return;
    }
  }
  printDefaultUsage(out);
}

std::string Command::usageString() {
  std::ostringstream s;
  printUsage(s);
  return s.str();
}

void Command::printHelp(std::ostream& out) {
  std::string_view text = trimRight(longHelp.empty() ? shortHelp : longHelp);
  if (!text.empty()) out << std::string(text) + "\n\n";
  // A pure topic, with no handler and no children, prints its text alone.
  if (run || !children_.empty()) printUsage(out);
}

void Command::printDefaultUsage(std::ostream& out) {
  // Must run before the flag lists are gathered, or the help flag would be absent from them.
  initHelpFlag();
  const std::string path = commandPath();
  const bool hasSubs =
      std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->available(); });
  const std::vector<Flag*> local = detail::localFlags(*this), inherited = detail::inheritedFlags(*this);
  const std::vector<Command*> children = detail::sortedChildren(*this);

  std::string s = "Usage:";
  // The plain line is also shown when nothing is listed below, so that the usage is not left
  // empty.
  if (run || !hasSubs) {
    // The parent's path is used because `use` already starts with this command's name: "get [id]"
    // under prog gives "prog get [id]", and "[flags]" follows if a flag is visible.
    std::string line = parent_ ? parent_->commandPath() + " " + use : use;
    if ((anyVisible(local) || anyVisible(inherited)) && line.find("[flags]") == std::string::npos)
      line += " [flags]";
    s += "\n  " + line;
  }
  if (hasSubs) s += "\n  " + path + " [command]";
  if (!aliases.empty()) {
    s += "\n\nAliases:\n  " + name();
    for (const auto& a : aliases) s += ", " + a;
  }
  if (!example.empty()) s += "\n\nExamples:\n" + example;
  if (hasSubs) {
    size_t width = 11;
    // Hidden children count towards the width too, so one with a long name widens the column.
    for (const auto& c : children_) width = std::max(width, nameOf(*c).size());
    s += "\n\nAvailable Commands:";
    // The help command is not available() by design of its mark, hence the test by name.
    for (const Command* c : children)
      if (c->available() || c->name() == "help")
        s += "\n  " + padRight(c->name(), width) + " " + c->shortHelp;
  }
  // Trimming drops the last line feed of the flag list, so the next section is set off by exactly
  // one blank line.
  if (anyVisible(local)) s += "\n\nFlags:\n" + std::string(trimRight(detail::flagUsages(local)));
  if (anyVisible(inherited))
    s += "\n\nGlobal Flags:\n" + std::string(trimRight(detail::flagUsages(inherited)));
  if (std::any_of(children.begin(), children.end(),
                  [](const Command* c) { return c->additionalHelpTopic(); })) {
    size_t width = 11;
    for (const Command* c : children) width = std::max(width, c->commandPath().size());
    s += "\n\nAdditional help topics:";
    for (const Command* c : children)
      if (c->additionalHelpTopic()) s += "\n  " + padRight(c->commandPath(), width) + " " + c->shortHelp;
  }
  if (hasSubs) s += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
  // The + binds tighter than <<, so the whole text reaches the stream in one insertion.
  out << s + "\n";
}

}  // namespace cmdline
