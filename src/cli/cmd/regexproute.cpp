// The regular-expression routes: routing targets that map a request header,
// the method or the request URI, matched by an expression, to tags, on the
// tag-mapping route template.
#include "src/cli/cmd/regexproute.h"

#include <fmt/format.h>

#include "src/cli/cmd/families.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

namespace {

// The length of the UTF-8 character at the start of `s` (not empty); 1 for
// a byte that starts no well-formed character.
std::size_t characterLength(std::string_view s) {
  // Read as unsigned because plain char may be signed: a byte such as 0xc3 would then be negative,
  // and the shifts below would not produce the lead patterns they are compared with.
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte alone gives the expected length: 0xc3 >> 5 is 0x6, so 2 bytes. A continuation
  // byte (0x80 to 0xbf) or 0xf8 and above matches no pattern and gives 0.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  // A character cut off by the end of the text counts as a single byte. This test has to come
  // before the loop, which reads s[1] to s[n - 1].
  if (n == 0 || n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 1;
  // Joins the payload bits to get the code point: 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9. The
  // value serves only the range checks below; 0xc0 0x80, for instance, gives 0 and is turned down
  // as overlong.
  const unsigned cp =
      n == 2   ? ((b & 0x1fu) << 6) | (s[1] & 0x3fu)
      : n == 3 ? ((b & 0x0fu) << 12) | ((s[1] & 0x3fu) << 6) | (s[2] & 0x3fu)
      : n == 4 ? ((b & 0x07u) << 18) | ((s[1] & 0x3fu) << 12) | ((s[2] & 0x3fu) << 6) | (s[3] & 0x3fu)
               : b;
  // Overlong forms, surrogates and values beyond the code space are stray bytes.
  if ((n == 2 && cp < 0x80) || (n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10ffff)))
    return 1;
  // The result lies between 1 and the size of the text, so callers can step by it without stalling
  // or running past the end.
  return n;
}

// The characters of a text, counted as the scanner counts them.
std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  // Each stray byte counts as one character, so the count is defined for malformed input too; an
  // empty text gives 0.
  for (; !s.empty(); ++n) s.remove_prefix(characterLength(s));
  return n;
}

// The last character of a text (not empty).
std::string_view lastCharacter(std::string_view s) {
  std::size_t at = 0, len = 0;
  // Walks from the front, with the same steps as characterCount, so that both agree on where a
  // character starts when the text holds stray bytes.
  for (std::size_t i = 0; i < s.size(); i += len) {
    at = i;
    len = characterLength(s.substr(i));
  }
  return s.substr(at);
}

}  // namespace

std::string quoteCharacter(std::string_view ch) {
  if (ch.empty()) return "''";
  // Several bytes are shown as they are only if they form exactly one well-formed character;
  // otherwise the replacement character (U+FFFD, spelled here as its UTF-8 bytes) stands for all
  // of them.
  if (ch.size() > 1) return characterLength(ch) == ch.size() ? fmt::format("'{}'", ch) : "'\xef\xbf\xbd'";
  const auto c = static_cast<unsigned char>(ch[0]);
  switch (c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\a':
      return "'\\a'";
    case '\b':
      return "'\\b'";
    case '\f':
      return "'\\f'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\v':
      return "'\\v'";
    default:
      break;
  }
  // A single byte from 0x80 up is never a whole UTF-8 character, so printing it raw would make the
  // message malformed.
  if (c >= 0x80) return "'\xef\xbf\xbd'";
  // Control characters without a short escape, and DEL, become two hex digits: 0x1b is shown as
  // '\x1b'. The named escapes have already returned from the switch.
  if (c < 0x20 || c == 0x7f) return fmt::format("'\\x{:02x}'", c);
  return fmt::format("'{}'", ch);
}

std::vector<ds::RegExpTag> formatRegExpToTagsCLIInput(std::string_view value, const ds::RegExpRoute& route) {
  // Built only when thrown. It names the whole value, not the piece that failed, and is shared by
  // the three failures below that have no message of their own.
  const auto generic = [&] {
    return Error(fmt::format(
        "input: {} does not follow expected format: ('<header>:\"<regexp>\"[:tag_id~weight(optional)]'",
        value));
  };
  std::vector<ds::RegExpTag> entries;
  for (std::string_view piece : splitAll(value, ',')) {
    // The first colon ends the header, so later ones may belong to the expression. For
    // Host:"^a:b$":7~3 the header is Host and the rest starts at the opening quote.
    const auto colon = piece.find(':');
    if (colon == std::string_view::npos) throw generic();
    ds::RegExpTag e;
    e.regExpRouteId = route.id;
    e.header = std::string(piece.substr(0, colon));
    const std::string_view rest = piece.substr(colon + 1);

    // The expression: from the opening quote to the first quote that does
    // not directly follow a backslash.
    std::string_view tail;
    // With nothing after the colon the tail stays empty, and both branches further down refuse an
    // empty tail, so a bare "Host:" ends in an error on either kind of route.
    if (!rest.empty()) {
      if (rest[0] != '"')
        throw Error(fmt::format("Expected RegExp to start with '\"', started with {}",
                                quoteCharacter(rest.substr(0, characterLength(rest)))));
      std::size_t end = std::string_view::npos;
      // Starts behind the opening quote, so rest[i - 1] exists. In "a\"b" the quote at index 3
      // follows a backslash and is passed over; the one at index 5 ends the expression, leaving
      // a\"b.
      for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '"' && rest[i - 1] != '\\') {
          end = i;
          break;
        }
      }
      if (end == std::string_view::npos) {
        // Without a closing quote the expression takes everything left, and the tail is only the
        // last character. On a tag route that one character then fails the length test below.
        e.regExp = std::string(rest.substr(1));
        tail = lastCharacter(rest);
      } else {
        // The length is end - 1 because the copy starts at 1: for "abc" the closing quote is at 4
        // and three bytes are taken. The tail keeps the closing quote, which the checks below
        // count on.
        e.regExp = std::string(rest.substr(1, end - 1));
        tail = rest.substr(end);
      }
    }

    if (route.reject) {
      if (tail != "\"") throw Error(fmt::format("got {} after regexp, expected end of regexp", quote(tail)));
    } else {
      // One check covers an empty tail, an unclosed expression and a closing quote with nothing
      // behind it. It also guarantees that characterLength below gets a text that is not empty.
      if (characterCount(tail) <= 1)
        throw Error(fmt::format("Expected tag after regexp, but got {}", quote(tail)));
      // More than one character: the ending quote was found and starts the tail.
      const std::string_view next = tail.substr(1, characterLength(tail.substr(1)));
      if (next != ":")
        throw Error(fmt::format("Expected ':' after regexp, but got {}", quoteCharacter(next)));
      WeightedValue w;
      try {
        // Errors of the weight parser are replaced by the generic message, so the user sees the
        // expected format and the full value.
        w = separateWeight(tail);
      } catch (const Error&) {
        throw generic();
      }
      e.weight = w.weight;
      const std::string_view tagged = w.value;
      // The tag ID is what follows the last colon: from ":7 (closing quote included) the colon is
      // found at 1 and 7 is read.
      if (!readInteger(tagged.substr(tagged.rfind(':') + 1), e.tagId)) throw generic();
    }
    // Entries are returned only when every piece has parsed; a throw on a later piece discards
    // those collected before it.
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<ds::RegExpTag> formatRegExpToTagsCSV(const std::vector<CSVRecord>& records,
                                                 const ds::RegExpRoute& route) {
  std::vector<ds::RegExpTag> entries;
  // Messages carry this index, so the first record is number 0.
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CSVRecord& fields = records[n];
    if (route.reject && fields.size() != 2)
      throw Error(
          fmt::format("csv line: {} does not comply with expected reject format of: Header, RegExp", n));
    // Column 2 must exist before readTagAndWeight is told to start there; the weight may be
    // absent, hence a minimum here and an exact count for reject routes.
    if (!route.reject && fields.size() < 3)
      throw Error(fmt::format(
          "csv line: {} does not comply with expected format of: Header,RegExp,tag ID,weight(optional)", n));
    ds::RegExpTag e;
    e.regExpRouteId = route.id;
    e.header = fields[0];
    e.regExp = fields[1];
    // On a reject route the tag ID and weight keep the defaults of a new entry.
    if (!route.reject) readTagAndWeight(fields, 2, e.tagId, e.weight);
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// The flag definitions below hold the addresses of these two strings, so they need static storage
// to stay valid for as long as the flags do.
std::string regexpValue;
std::string regexpCSV;

const flagType<std::string> kRegExp{
    "", "regexp", "Header and a regular expression (<Header>:\"<RegExp>\"[:<tag_id>])", "", &regexpValue};
const flagType<std::string> kRegExpCSV{"", "regexp-csv", "Regular expressions via CSV", "", &regexpCSV};

MappingRoute<ds::RegExpRoute, ds::RegExpTag>& regexpRoutes() {
  // Built on the first call and shared afterwards. The path lambda asks calls() each time it runs,
  // not when the table is built. Both parsers plug in here with the same result type, so entries
  // from a value and from a CSV file fill the same regExpTags member.
  static MappingRoute<ds::RegExpRoute, ds::RegExpTag> m{
      .command = "regexproutes",
      .family =
          {
              .path = [](std::string_view id) { return calls().RegExpRoutes(id); },
              .word = "RegExpRoute",
              .missingTarget = "need at least a filter or a regExp ID",
              .noMatch = "no matching RegExp routes found",
              .updateQuestion =
                  "Update %d RegExp route(s)? This will have an immediate effect on active RegExp routes",
              .deleteQuestion = "Delete %d RegExp route(s)?",
              .ownerType = "regexproute",
          },
      .column = "RegExps",
      .entries = &ds::RegExpRoute::regExpTags,
      .valueFlag = &kRegExp,
      .csvFlag = &kRegExpCSV,
      .fromValue = formatRegExpToTagsCLIInput,
      .fromCSV = formatRegExpToTagsCSV,
      // The expression without its quotes.
      .shown = [](const ds::RegExpTag& e) { return e.header + ":" + e.regExp; },
      .named = [](const ds::RegExpTag& e) { return e.regExp; },
      .entryWord = "RegExp",
      // A bad --regexp is reported before a bad --subdecision.
      .subdecisionStep = SubdecisionStep::AfterMapping,
      .help =
          {
              .list = VerbText{.shortHelp = "List regexp routes",
                               .longHelp = "List regular expression routes configurations in the system."},
              .add = VerbText{.shortHelp = "Add new regexp route",
                              .longHelp = "Add a new regular expression route to the system."},
              .update =
                  VerbText{.shortHelp = "Update one or more regexp routes",
                           .longHelp = "Update existing regular expression routes. Use flags to specify "
                                       "what should be updated."},
              .del =
                  VerbText{.shortHelp = "Remove an regexp route",
                           .longHelp = "Remove one or more regular expression routes that are not in use."},
              .inspect = VerbText{.shortHelp = "Inspect one or more regexp routes details",
                                  .longHelp = "Show all related information for an regular expression route. "
                                              "(JSON output)."},
          },
  };
  return m;
}

}  // namespace

// The parameter stays unnamed because the table alone is handed over for registration.
void registerRegExpRoute(cmdline::Command&) {
  registerMappingRoute(regexpRoutes());
}

}  // namespace zelk::cmd
