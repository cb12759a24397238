#include "src/cli/core/table.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lib/term/term.h"

namespace zelk::cmd {

namespace {

using Cells = std::vector<std::string>;

// Takes the first line off `rest`; an exhausted cell keeps giving empty lines.
std::string_view nextLine(std::string_view& rest) {
  auto nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  return line;
}

// The display width of every line of a cell, and how many lines it has.
struct CellSize {
  std::size_t width = 0;
  std::size_t lines = 1;
};

CellSize measure(std::string_view cell) {
  CellSize size;
  for (;;) {
    auto nl = cell.find('\n');
    size.width = std::max(size.width, term::displayWidth(cell.substr(0, nl)));
    if (nl == std::string_view::npos) return size;
    cell.remove_prefix(nl + 1);
    ++size.lines;
  }
}

void appendBorder(std::string& out, const std::vector<std::size_t>& widths) {
  out += '+';
  for (std::size_t w : widths) {
    out.append(w + 2, '-');
    out += '+';
  }
  out += '\n';
}

void appendCell(std::string& out, std::string_view text, std::size_t gap, bool centred) {
  std::size_t left = centred ? gap / 2 : 0;
  out.append(left + 1, ' ');
  out += text;
  out.append(gap - left + 1, ' ');
  out += '|';
}

// A row as many lines high as its tallest cell. `rest` is scratch space of
// one view per column, reused from row to row.
void appendTallRow(std::string& out, const Cells& cells, const std::vector<std::size_t>& widths, bool centred,
                   std::size_t height, std::vector<std::string_view>& rest) {
  for (std::size_t c = 0; c < widths.size(); ++c)
    rest[c] = c < cells.size() ? std::string_view(cells[c]) : std::string_view{};
  for (std::size_t line = 0; line < height; ++line) {
    out += '|';
    for (std::size_t c = 0; c < widths.size(); ++c) {
      std::string_view text = nextLine(rest[c]);
      appendCell(out, text, widths[c] - term::displayWidth(text), centred);
    }
    out += '\n';
  }
}

}  // namespace

std::string renderBoxedTable(const std::vector<std::string>& headers,
                             const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = headers.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());

  // One pass measures every cell; the widths of one-line rows are kept so
  // that the second pass need not measure them again.
  std::vector<std::size_t> widths(columns, 0);
  std::size_t headerHeight = 1;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    CellSize size = measure(headers[c]);
    widths[c] = size.width;
    headerHeight = std::max(headerHeight, size.lines);
  }
  std::vector<std::uint32_t> cellWidths(rows.size() * columns, 0);
  std::vector<std::uint32_t> heights(rows.size(), 1);
  // Bytes beyond the display width (escape sequences, multi-byte
  // characters) and the lines of tall rows, for the size of the text.
  std::size_t extraBytes = 0, lines = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Cells& row = rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      CellSize size = measure(row[c]);
      cellWidths[r * columns + c] = static_cast<std::uint32_t>(size.width);
      widths[c] = std::max(widths[c], size.width);
      heights[r] = std::max(heights[r], static_cast<std::uint32_t>(size.lines));
      extraBytes += row[c].size() - size.width;
    }
    lines += heights[r] - 1;
  }

  std::size_t lineLength = 2;
  for (std::size_t w : widths) lineLength += w + 3;
  std::string out;
  out.reserve(lineLength * (lines + headerHeight + 3) + extraBytes);

  std::vector<std::string_view> rest(columns);
  appendBorder(out, widths);
  appendTallRow(out, headers, widths, true, headerHeight, rest);
  if (!rows.empty()) appendBorder(out, widths);
  static const std::string kEmpty;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Cells& row = rows[r];
    if (heights[r] > 1) {
      appendTallRow(out, row, widths, false, heights[r], rest);
      continue;
    }
    out += '|';
    for (std::size_t c = 0; c < columns; ++c)
      appendCell(out, c < row.size() ? row[c] : kEmpty, widths[c] - cellWidths[r * columns + c], false);
    out += '\n';
  }
  appendBorder(out, widths);
  return out;
}

}  // namespace zelk::cmd
