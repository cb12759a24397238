// The boxed text table: ASCII frame, centred headers, multi-line cells.
#pragma once

#include <string>
#include <vector>

namespace zelk::cmd {

// Renders the whole table as text ending in a line break:
//
//   +----+-------+
//   | ID | NAME  |      top border, header row,
//   +----+-------+      a line under the headers (only when there are rows),
//   | 1  | alpha |      the rows, without lines between them,
//   +----+-------+      and a bottom border.
//
// Every cell has one blank on each side; a column is as wide as its widest
// line, counted in display width (escape sequences zero, wide characters
// two). Headers are centred, the extra blank of an odd gap on the right;
// body cells are aligned left. A cell with line breaks makes its row several
// lines high. A row with fewer cells than there are columns is filled with
// empty cells; cells beyond the headers make columns with an empty header.
std::string renderBoxedTable(const std::vector<std::string>& headers,
                             const std::vector<std::vector<std::string>>& rows);

}  // namespace zelk::cmd
