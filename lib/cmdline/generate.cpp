/*
 * Turns a command tree into shell completion scripts and Markdown pages. The script generators
 * walk the tree and write lookup tables keyed by command path, followed by shell code that steps
 * through the typed words with those tables. That code starts from the root's name while the keys
 * come from commandPath(), so the two must agree for the root. The Markdown side recurses over the
 * tree and writes one page per command it visits. Output to files ends in detail::writeFile; the
 * other generators write to the caller's stream.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "lib/cmdline/cmdline.h"
#include "lib/cmdline/detail.h"

namespace cmdline {
namespace {

// Lowers the first letter so the reason reads on after the path, unless a second capital suggests
// an abbreviation: "No such file" becomes "no such file", "RPC error" stays.
std::string systemReason(int err) {
  std::string r = std::strerror(err);
  if (!r.empty() && r[0] >= 'A' && r[0] <= 'Z' && (r.size() < 2 || !(r[1] >= 'A' && r[1] <= 'Z')))
    r[0] = static_cast<char>(r[0] - 'A' + 'a');
  return r;
}

// Words in single quotes for sh-like shells.
std::string shQuote(std::string_view s) {
  // Nothing can be escaped inside sh single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Text in single quotes for fish, where \ and ' are escaped inside.
std::string fishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

std::string firstLine(std::string_view s) {
  return std::string(s.substr(0, s.find('\n')));
}

// Every command below and including `root`, parents before children.
void walk(Command& c, const std::function<void(Command&)>& visit) {
  visit(c);
  for (const auto& child : c.commands()) walk(*child, visit);
}

std::vector<Flag*> allFlags(Command& c) {
  c.initHelpFlag();
  std::vector<Flag*> out = detail::localFlags(c);
  for (Flag* f : detail::inheritedFlags(c)) out.push_back(f);
  return out;
}

// The flag words that take the following word as their value.
std::string valueFlagWords(Command& c) {
  std::string out;
  for (const Flag* f : allFlags(c)) {
    // A bool flag does not claim the next word. Hidden flags stay in, since a user may still type
    // them and their value must be skipped.
    if (f->kind == FlagKind::Bool) continue;
    out += (out.empty() ? "--" : " --") + f->name;
    if (!f->shorthand.empty()) out += " -" + f->shorthand;
  }
  return out;
}

std::string completionWords(Command& c) {
  std::string out;
  auto add = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
  for (const Command* child : detail::sortedChildren(c))
    if (!child->hidden) add(child->name());
  for (const Flag* f : allFlags(c)) {
    if (f->hidden) continue;
    add("--" + f->name);
    if (!f->shorthand.empty()) add("-" + f->shorthand);
  }
  return out;
}

void markdownPage(Command& c, std::ostream& out) {
  c.initHelpFlag();
  const std::string path = c.commandPath();
  out << "## " << path << "\n\n" << c.shortHelp << "\n\n";
  if (!c.longHelp.empty()) out << "### Synopsis\n\n" << c.longHelp << "\n\n";
  if (c.run) {
    std::string line = c.parent() ? c.parent()->commandPath() + " " + c.use : c.use;
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    out << "```\n" << line << "\n```\n\n";
  }
  if (!c.aliases.empty()) {
    out << "### Aliases\n\n" << c.name();
    for (const auto& a : c.aliases) out << ", " << a;
    out << "\n\n";
  }
  if (!c.example.empty()) out << "### Examples\n\n```\n" << c.example << "\n```\n\n";
  std::string local = detail::flagUsages(detail::localFlags(c));
  if (!local.empty()) out << "### Options\n\n```\n" << local << "```\n\n";
  std::string inherited = detail::flagUsages(detail::inheritedFlags(c));
  if (!inherited.empty())
    out << "### Options inherited from parent commands\n\n```\n" << inherited << "```\n\n";

  std::vector<Command*> children;
  for (Command* child : detail::sortedChildren(c))
    if (child->available() && !child->additionalHelpTopic()) children.push_back(child);
  if (!c.parent() && children.empty()) return;
  out << "### SEE ALSO\n\n";
  // File names must match those markdownTree writes, so both turn blanks into underscores: "app
  // run" links to app_run.md.
  auto link = [&](const Command& target) {
    std::string p = target.commandPath(), file = p + ".md";
    for (char& ch : file)
      if (ch == ' ') ch = '_';
    out << "* [" << p << "](" << file << ")\t - " << target.shortHelp << "\n";
  };
  if (c.parent()) link(*c.parent());
  for (const Command* child : children) link(*child);
  out << "\n";
}

// Children are written before their parent, and the first error stops the walk with the pages
// written so far left in place. A skipped child takes its whole subtree with it. dir must exist
// already, as nothing here creates it.
Status markdownTree(Command& c, const std::string& dir) {
  for (Command* child : detail::sortedChildren(c)) {
    if (!child->available() || child->additionalHelpTopic()) continue;
    if (auto err = markdownTree(*child, dir)) return err;
  }
  std::string file = c.commandPath() + ".md";
  for (char& ch : file)
    if (ch == ' ') ch = '_';
  std::string target = dir;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  target = target.empty() ? file : target == "/" ? "/" + file : target + "/" + file;
  std::ostringstream page;
  markdownPage(c, page);
  return detail::writeFile(target, page.str());
}

}  // namespace

Status detail::writeFile(const std::string& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return Error{"open " + path + ": " + systemReason(errno)};
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // errno is saved before fclose can overwrite it. fclose writes out buffered data, so its failure
  // counts as a failed write, but an earlier write error keeps its own reason.
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Error{"write " + path + ": " + systemReason(err)};
  return std::nullopt;
}

void genBashCompletion(Command& root, std::ostream& out) {
  const std::string prog = root.name(), id = identifier(prog);
  std::string s = "# bash completion for " + prog + "\n\n";

  // The table functions answer in REPLY, which the completion function declares local; bash's
  // dynamic scope lets them set it without a subshell. An empty REPLY means no match.
  s += "__" + id + "_child()\n{\n    case \"$1/$2\" in\n";
  walk(root, [&](Command& c) {
    // The root has no parent to be looked up under. For run with the alias r below app, the entry
    // is 'app/run'|'app/r') REPLY='app run' ;; so an alias leads to the same path.
    if (!c.parent()) return;
    const std::string parent = c.parent()->commandPath();
    std::string patterns = shQuote(parent + "/" + c.name());
    for (const auto& a : c.aliases) patterns += "|" + shQuote(parent + "/" + a);
    s += "        " + patterns + ") REPLY=" + shQuote(c.commandPath()) + " ;;\n";
  });
  s += "        *) REPLY= ;;\n    esac\n}\n\n";

  s += "__" + id + "_value_flags()\n{\n    case \"$1\" in\n";
  walk(root, [&](Command& c) {
    std::string words = valueFlagWords(c);
    if (!words.empty()) s += "        " + shQuote(c.commandPath()) + ") REPLY=" + shQuote(words) + " ;;\n";
  });
  s += "        *) REPLY= ;;\n    esac\n}\n\n";

  s += "__" + id + "_words()\n{\n    case \"$1\" in\n";
  walk(root, [&](Command& c) {
    s += "        " + shQuote(c.commandPath()) + ") REPLY=" + shQuote(completionWords(c)) + " ;;\n";
  });
  s += "        *) REPLY= ;;\n    esac\n}\n\n";

  // bash splits words at the characters of COMP_WORDBREAKS, "=" and ":" among
  // them, so "--config=/tmp/x" arrives as three words. The pieces are joined
  // again where the line has no blank between them and one side is a run of
  // "=" or ":". zsh's layer passes whole words with blanks between them in
  // its line, so they stay apart; so do all words when COMP_LINE is unset.
  // (The array is not called "words": zsh's completion owns that name.)
  s += "__" + id + "_complete()\n{\n";
  // typed holds the joined words, n the index of the last one and cword the cursor's index among
  // them. For "app --config=/tmp/x" the four pieces become two words, and COMP_CWORD 3 becomes
  // cword 1.
  s += "    local typed=() cword=0 line=${COMP_LINE-} piece rest n=-1 i\n";
  s += "    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do\n";
  s += "        piece=${COMP_WORDS[i]}\n";
  s += "        rest=${line#\"${line%%[![:space:]]*}\"}\n";
  s += "        if ((n >= 0)) && [[ -n $rest && $rest == \"$line\" && $rest == \"$piece\"* ]] &&\n";
  s += "            [[ $piece == [=:]* || ${typed[n]} == *[=:] ]]; then\n";
  s += "            typed[n]+=$piece\n";
  s += "        else\n";
  s += "            typed[++n]=$piece\n";
  s += "        fi\n";
  s += "        [[ $rest == \"$piece\"* ]] && line=${rest#\"$piece\"}\n";
  s += "        ((i == COMP_CWORD)) && cword=$n\n";
  s += "    done\n";
  // Walks the words before the cursor to the command they name, skipping flags
  // and flag values; after the first argument no more subcommands follow. A
  // word holding "=" or ":" matches no command or flag, so every reply is a
  // whole word that bash puts in place of the one at the cursor; a flag's
  // value after "=" is left to bash's file name completion, which works on
  // the text after the "=".
  s += "    local cur=${typed[cword]} path=" + shQuote(prog) + " word skip=0 args=0 REPLY\n";
  s += "    COMPREPLY=()\n";
  s += "    for ((i = 1; i < cword; i++)); do\n";
  s += "        word=${typed[i]}\n";
  // Comes first so that a flag's value is passed over even when it looks like a flag or a
  // subcommand.
  s += "        if ((skip)); then skip=0; continue; fi\n";
  s += "        case $word in\n";
  s += "            --) return 0 ;;\n";
  // The value is in the same word, so the next one is not skipped. This case has to stand before
  // the general flag case.
  s += "            -*=*) continue ;;\n";
  s += "            -*)\n";
  s += "                __" + id + "_value_flags \"$path\"\n";
  // The blanks on both sides make this a whole-word test, so -c is not found inside --config.
  s += "                case \" $REPLY \" in *\" $word \"*) skip=1 ;; esac\n";
  s += "                continue ;;\n";
  s += "        esac\n";
  s += "        ((args)) && continue\n";
  s += "        __" + id + "_child \"$path\" \"$word\"\n";
  s += "        if [[ -n $REPLY ]]; then path=$REPLY; else args=1; fi\n";
  s += "    done\n";
  // The cursor is on a flag's value: no words are offered, and "-o default" below falls back to
  // file names.
  s += "    ((skip)) && return 0\n";
  s += "    __" + id + "_words \"$path\"\n";
  s += "    COMPREPLY=($(compgen -W \"$REPLY\" -- \"$cur\"))\n";
  s += "}\n\n";
  s += "complete -o default -F __" + id + "_complete " + shQuote(prog) + "\n";
  out << s;
}

// The #compdef tag must be the script's first line for zsh's completion system to pick it up, so
// the header goes out before the bash script.
void genZshCompletion(Command& root, std::ostream& out) {
  // zsh runs the bash script through its bash completion layer.
  out << "#compdef " << root.name() << "\n\nautoload -U +X bashcompinit && bashcompinit\n\n";
  genBashCompletion(root, out);
}

void genFishCompletion(Command& root, std::ostream& out) {
  const std::string prog = root.name(), id = identifier(prog);
  std::string s = "# fish completion for " + prog + "\n\n";

  s += "function __" + id + "_child\n    switch $argv[1]\n";
  walk(root, [&](Command& c) {
    if (!c.parent()) return;
    const std::string parent = c.parent()->commandPath();
    s += "        case " + fishQuote(parent + "/" + c.name());
    for (const auto& a : c.aliases) s += " " + fishQuote(parent + "/" + a);
    s += "\n            echo " + fishQuote(c.commandPath()) + "\n";
  });
  s += "    end\nend\n\n";

  s += "function __" + id + "_value_flags\n    switch $argv[1]\n";
  walk(root, [&](Command& c) {
    std::string words = valueFlagWords(c);
    if (words.empty()) return;
    // string split prints one word per line, which makes each a list element that contains can
    // compare; "--" keeps the words from being read as options.
    s += "        case " + fishQuote(c.commandPath()) + "\n            string split ' ' -- " +
         fishQuote(words) + "\n";
  });
  s += "    end\nend\n\n";

  s += "function __" + id + "_path\n";
  s += "    set -l path " + fishQuote(prog) + "\n";
  s += "    set -l skip 0\n";
  // -opc gives the tokens before the cursor without the one being typed, so the path does not
  // depend on a half-written word; the program name is then removed.
  s += "    set -l words (commandline -opc)\n";
  s += "    set -e words[1]\n";
  s += "    for word in $words\n";
  s += "        if test $skip = 1\n            set skip 0\n            continue\n        end\n";
  s += "        switch $word\n";
  s += "            case '--'\n                break\n";
  s += "            case '-*=*'\n                continue\n";
  s += "            case '-*'\n";
  s += "                if contains -- $word (__" + id +
       "_value_flags $path)\n                    set skip 1\n";
  s += "                end\n                continue\n";
  s += "        end\n";
  s += "        set -l next (__" + id + "_child \"$path/$word\")\n";
  // The first word that names no child is an argument, so the walk stops and the path so far
  // stands.
  s += "        test -z \"$next\"; and break\n";
  s += "        set path $next\n";
  s += "    end\n";
  s += "    echo $path\nend\n\n";

  s += "function __" + id + "_at\n    test (__" + id + "_path) = \"$argv[1]\"\nend\n\n";

  walk(root, [&](Command& c) {
    // Quoted twice, because the condition is itself fish code passed as one argument: for app run
    // it is '__app_at \'app run\''.
    const std::string cond = fishQuote("__" + id + "_at " + fishQuote(c.commandPath()));
    for (const Command* child : detail::sortedChildren(c))
      if (!child->hidden)
        s += "complete -c " + prog + " -f -n " + cond + " -a " + fishQuote(child->name()) + " -d " +
             fishQuote(firstLine(child->shortHelp)) + "\n";
    for (const Flag* f : allFlags(c)) {
      if (f->hidden) continue;
      s += "complete -c " + prog + " -n " + cond + " -l " + fishQuote(f->name);
      if (!f->shorthand.empty()) s += " -s " + fishQuote(f->shorthand);
      if (f->kind != FlagKind::Bool) s += " -r";
      s += " -d " + fishQuote(firstLine(f->usage)) + "\n";
    }
  });
  out << s;
}

Status genBashCompletionFile(Command& root, const std::string& path) {
  // The script is built in memory first, so the file is opened only once its full text exists.
  std::ostringstream script;
  genBashCompletion(root, script);
  return detail::writeFile(path, script.str());
}

Status genMarkdownTree(Command& root, const std::string& dir) {
  return markdownTree(root, dir);
}

}  // namespace cmdline
