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

}  // namespace zelk::cmd
