// The CSV mapping files of the routing families and the "~weight" suffix of
// their entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::cmd {

using CSVRecord = std::vector<std::string>;

// Every record of the file, in file order. The reading is lenient: "," as
// separator, any number of fields per record, a quote inside an unquoted
// field is an ordinary character and one inside a quoted field need not be
// doubled, fields are not trimmed, blank lines give no record and a carriage
// return before a line end is dropped. A quoted field may span lines. Throws
// zelk::Error: "path: %s could not be reached" when the file cannot be
// opened, the system's error when it cannot be read.
std::vector<CSVRecord> getLinesFromCSV(const std::string& path);

struct WeightedValue {
  std::string value;
  std::int64_t weight = 0;
};

// Splits "value~weight": without "~" the text itself with weight 0; with one
// "~" the text before it (untrimmed) and the decimal integer after it (blanks
// around it ignored, a sign allowed). Throws zelk::Error with the parse
// message for a weight that is no integer, the misuse message for more than
// one "~".
WeightedValue separateWeight(std::string_view text);

// The pieces of a text split at every `sep`, empty ones kept ("" gives one
// empty piece).
std::vector<std::string_view> splitAll(std::string_view text, char sep);

// A decimal integer with an optional sign once blanks around it are
// removed, as the numbers of mapping values and files are read. False for
// anything else, an empty text and a number beyond 64 bits included.
bool readInteger(std::string_view text, std::int64_t& out);

// The tag ID in field `at` of a mapping record and the optional weight in
// the field after it (0 when that is missing or empty). Throws zelk::Error
// "Could not read: %s as Tag ID" or "Could not read: %s as weight" naming
// the field as written. The record must hold field `at`.
void readTagAndWeight(const CSVRecord& fields, std::size_t at, std::int64_t& tagId, std::int64_t& weight);

}  // namespace zelk::cmd
