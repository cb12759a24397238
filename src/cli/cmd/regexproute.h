// The mapping grammar of the regular-expression routes: entries from a
// --regexp value and from the records of a --regexp-csv file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/regexp_route.h"
#include "src/cli/core/csv.h"

namespace zelk::cmd {

// `<header>:"<regexp>"[:tag_id[~weight]]` pieces joined by ",". The value is
// split at every "," before any quote is looked at, so an expression cannot
// hold one here (the CSV file can). The expression runs from the opening
// quote to the first quote that does not follow a backslash, backslashes
// kept; a reject route takes nothing after it. Throws zelk::Error: the
// generic message naming the whole value, or one naming the character or
// the tail concerned.
std::vector<ds::RegExpTag> formatRegExpToTagsCLIInput(std::string_view value, const ds::RegExpRoute& route);

// One entry per record: "Header,RegExp" on a reject route, "Header,RegExp,tag
// ID[,weight]" otherwise, the fields as the reader's quoting gives them.
// Throws zelk::Error naming the record's number or the field.
std::vector<ds::RegExpTag> formatRegExpToTagsCSV(const std::vector<CSVRecord>& records,
                                                 const ds::RegExpRoute& route);

// One character in single quotes with backslash escapes, as the scanner's
// messages show it: 'a', '\'', '\n', '\x01', a well-formed UTF-8 character
// as it is, a stray byte as the replacement character.
std::string quoteCharacter(std::string_view character);

}  // namespace zelk::cmd
