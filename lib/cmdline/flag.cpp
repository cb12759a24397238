/*
 * Flags here point at caller-owned variables: the add functions write the default into the
 * variable, keep its text form in defValue and store the pointer, and Flag::set later parses a
 * word into that same variable. Parsers return nullopt on success and a message on refusal. Map
 * values without a parser of their own go through parseKeyValue, which hands text with several
 * equals signs to a small comma-separated record reader. As only the pointer is kept, the variable
 * must outlive the use of the flag.
 */
#include <algorithm>
#include <charconv>

#include "lib/cmdline/cmdline.h"
#include "lib/cmdline/detail.h"

namespace cmdline {
namespace {

constexpr std::string_view kNotKeyValue = " must be formatted as key=value";

std::string parseFailure(std::string_view value, std::string_view reason) {
  return "parsing " + detail::quote(value) + ": " + std::string(reason);
}

// Takes exactly these twelve spellings, so "yes" or "tRUE" is refused; out keeps its old value on
// failure.
std::optional<std::string> parseBool(std::string_view s, bool& out) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "false", "FALSE", "False"};
  if (std::find(std::begin(yes), std::end(yes), s) != std::end(yes)) {
    out = true;
  } else if (std::find(std::begin(no), std::end(no), s) != std::end(no)) {
    out = false;
  } else {
    return parseFailure(s, "invalid syntax");
  }
  return std::nullopt;
}

// One field in comma-separated form, quoted only where a reader needs it.
std::string csvField(const std::string& f) {
  bool quoteIt = f.find_first_of(",\"\r\n") != std::string::npos || f == "\\." ||
                 (!f.empty() && (f[0] == ' ' || f[0] == '\t'));
  if (!quoteIt) return f;
  std::string out = "\"";
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string bracketed(const std::vector<std::string>& fields) {
  std::string out = "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csvField(fields[i]);
  }
  return out + "]";
}

std::string csvError(int startLine, int line, size_t column, std::string_view what) {
  std::string where =
      "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  // A quoted field can span lines, so an error may sit below the line its record began on; only
  // then are both lines named.
  if (startLine != line) where = "record on line " + std::to_string(startLine) + "; " + where;
  return where + std::string(what);
}

// Reads the first record of comma-separated text with standard quoting:
// a quoted field may hold commas, doubled quotes and line breaks; a quote
// inside an unquoted field or text after a closing quote is refused.
// Positions in messages are 1-based lines and byte columns.
class RecordReader {
 public:
  explicit RecordReader(std::string_view in) : in_(in) {}

  std::optional<std::string> read(std::vector<std::string>& fields) {
    // Blank lines before the record are skipped; text that is empty or holds nothing but such
    // lines ends as "EOF".
    do {
      if (!nextLine()) return std::string("EOF");
    } while (line_ == "\n");
    const int startLine = lineNo_;
    size_t col = 1;
    // rest is a window into line_, so it dangles once nextLine refills line_ and must be set again
    // before use.
    std::string_view rest = line_;
    for (;;) {
      if (rest.empty() || rest[0] != '"') {
        size_t comma = rest.find(',');
        std::string_view field = comma == std::string_view::npos
                                     ? rest.substr(0, rest.size() - nlLength(rest))
                                     : rest.substr(0, comma);
        if (size_t q = field.find('"'); q != std::string_view::npos)
          return csvError(startLine, lineNo_, col + q, kBareQuote);
        fields.emplace_back(field);
        // Without a comma this was the last field. After a trailing comma rest is empty and comes
        // through here once more, so "a," yields a and an empty field.
        if (comma == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(comma + 1);
        col += comma + 1;
        continue;
      }
      rest.remove_prefix(1);
      ++col;
      std::string field;
      for (;;) {
        size_t q = rest.find('"');
        if (q != std::string_view::npos) {
          field.append(rest.substr(0, q));
          rest.remove_prefix(q + 1);
          col += q + 1;
          // The quote just passed is either half of a doubled quote, the end of a field before a
          // comma, or the end of the record; anything else is refused.
          if (!rest.empty() && rest[0] == '"') {
            field += '"';
            rest.remove_prefix(1);
            ++col;
          } else if (!rest.empty() && rest[0] == ',') {
            rest.remove_prefix(1);
            ++col;
            fields.push_back(std::move(field));
            break;
          } else if (nlLength(rest) == rest.size()) {
            fields.push_back(std::move(field));
            return std::nullopt;
          } else {
            // col already stands one past the quote, so stepping back names the quote itself: for
            // "a"b the message says column 3.
            return csvError(startLine, lineNo_, col - 1, kQuote);
          }
        } else if (!rest.empty()) {
          field.append(rest);
          col += rest.size();
          // The field goes on over the line break, which was appended with the rest of the line.
          // At the end of the input rest is emptied, and the next round reports the missing quote.
          if (nextLine()) {
            rest = line_;
            col = 1;
          } else {
            rest = {};
          }
        } else {
          return csvError(startLine, lineNo_, col, kQuote);
        }
      }
    }
  }

 private:
  static constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
  static constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

  static size_t nlLength(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

  // Next line with its "\n" (if any); "\r\n" counts as "\n".
  bool nextLine() {
    if (pos_ >= in_.size()) return false;
    size_t nl = in_.find('\n', pos_);
    size_t end = nl == std::string_view::npos ? in_.size() : nl + 1;
    line_.assign(in_.substr(pos_, end - pos_));
    pos_ = end;
    if (nl == std::string_view::npos) {
      if (line_.back() == '\r') line_.pop_back();
    } else if (line_.size() >= 2 && line_[line_.size() - 2] == '\r') {
      line_.erase(line_.size() - 2, 1);
    }
    ++lineNo_;
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  int lineNo_ = 0;
  std::string line_;
};

}  // namespace

// from_chars takes no leading plus, so one is removed first, and "+-5" is then refused rather than
// read as -5. Messages quote the whole input s, and out changes only on success.
std::optional<std::string> parseInt(std::string_view s, std::int64_t& out) {
  std::string_view digits = s;
  bool plus = !digits.empty() && digits[0] == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits[0] == '-')) return parseFailure(s, "invalid syntax");
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // This test precedes the range test: in 99999999999999999999x the digits overflow too, but the
  // trailing x makes it a syntax error.
  if (end != digits.data() + digits.size()) return parseFailure(s, "invalid syntax");
  if (ec == std::errc::result_out_of_range) return parseFailure(s, "value out of range");
  if (ec != std::errc()) return parseFailure(s, "invalid syntax");
  out = v;
  return std::nullopt;
}

// The number of equals signs picks the reading: "a=1,b=2" has two and becomes two pairs, while
// "a=1,b" has one and becomes the key a with the value "1,b".
std::optional<std::string> parseKeyValue(std::string_view value, std::map<std::string, std::string>& out) {
  std::vector<std::string> fields;
  switch (std::count(value.begin(), value.end(), '=')) {
    case 0:
      return std::string(value) + std::string(kNotKeyValue);
    case 1: {
      // One pair: commas belong to the value, so "tags.name=EU,US" stays whole.
      size_t b = value.find_first_not_of('"');
      // The equals sign counted above is no quote, so both searches succeed and e is not before b;
      // quotes are stripped from the ends only.
      size_t e = value.find_last_not_of('"');
      fields.emplace_back(value.substr(b, e - b + 1));
      break;
    }
    default:
      if (auto err = RecordReader(value).read(fields)) return err;
  }
  // Pairs are gathered apart so that a bad field leaves out untouched. A field splits at its first
  // equals sign, so "a=b=c" gives a the value "b=c"; for a repeated key the last value wins.
  std::map<std::string, std::string> pairs;
  for (const std::string& f : fields) {
    size_t eq = f.find('=');
    if (eq == std::string::npos) return f + std::string(kNotKeyValue);
    pairs.insert_or_assign(f.substr(0, eq), f.substr(eq + 1));
  }
  for (auto& [k, v] : pairs) out.insert_or_assign(k, std::move(v));
  return std::nullopt;
}

// changed is set only after a value was accepted, so a refused one leaves both the flag's variable
// and changed as they were.
std::optional<std::string> Flag::set(std::string_view value) {
  switch (kind) {
    case FlagKind::Text:
      text->assign(value);
      break;
    case FlagKind::Int:
      if (auto err = parseInt(value, *integer)) return err;
      break;
    case FlagKind::Bool:
      if (auto err = parseBool(value, *boolean)) return err;
      break;
    case FlagKind::List:
      // The first occurrence replaces the default; later ones append.
      if (!changed) list->clear();
      list->emplace_back(value);
      break;
    case FlagKind::Map: {
      // A local map keeps a failed parse from clearing the default or earlier pairs. The first
      // accepted value replaces the default; later ones merge and overwrite equal keys.
      std::map<std::string, std::string> pairs;
      auto err = mapParser ? mapParser(value, pairs) : parseKeyValue(value, pairs);
      if (err) return err;
      if (!changed) map->clear();
      for (auto& [k, v] : pairs) map->insert_or_assign(k, std::move(v));
      break;
    }
  }
  changed = true;
  return std::nullopt;
}

// Each flag has its own heap object, so the returned reference stays valid when flags_ grows.
Flag& FlagSet::add(std::unique_ptr<Flag> f) {
  flags_.push_back(std::move(f));
  return *flags_.back();
}

namespace {
std::unique_ptr<Flag> newFlag(std::string name, std::string shorthand, std::string usage, FlagKind kind) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = std::move(shorthand);
  f->usage = std::move(usage);
  f->kind = kind;
  return f;
}
}  // namespace

Flag& FlagSet::addText(std::string name, std::string shorthand, std::string* var, std::string def,
                       std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagKind::Text);
  *var = def;
  f->text = var;
  f->defValue = std::move(def);
  return add(std::move(f));
}

Flag& FlagSet::addInt(std::string name, std::string shorthand, std::int64_t* var, std::int64_t def,
                      std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagKind::Int);
  *var = def;
  f->integer = var;
  f->defValue = std::to_string(def);
  return add(std::move(f));
}

Flag& FlagSet::addBool(std::string name, std::string shorthand, bool* var, bool def, std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagKind::Bool);
  *var = def;
  f->boolean = var;
  f->defValue = def ? "true" : "false";
  return add(std::move(f));
}

Flag& FlagSet::addList(std::string name, std::string shorthand, std::vector<std::string>* var,
                       std::vector<std::string> def, std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagKind::List);
  f->defValue = bracketed(def);
  *var = std::move(def);
  f->list = var;
  return add(std::move(f));
}

Flag& FlagSet::addMap(std::string name, std::string shorthand, std::map<std::string, std::string>* var,
                      std::map<std::string, std::string> def, std::string usage, MapParser parser) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagKind::Map);
  std::vector<std::string> pairs;
  // The map iterates in key order, so the default text has a fixed order: b=2 and a=1 print as
  // [a=1,b=2].
  for (const auto& [k, v] : def) pairs.push_back(k + "=" + v);
  f->defValue = bracketed(pairs);
  *var = std::move(def);
  f->map = var;
  f->mapParser = std::move(parser);
  return add(std::move(f));
}

Flag* FlagSet::lookup(std::string_view name) {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

// A flag with an empty shorthand can't match, whatever c is; a miss gives null.
Flag* FlagSet::lookupShort(char c) {
  for (auto& f : flags_)
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f.get();
  return nullptr;
}

}  // namespace cmdline
