/*
 * Turns CSV text into records of owned strings and reads the numbers held in mapping entries. A
 * file is first read whole into memory, then handed out line by line; the record parser shares
 * that line source, so a quoted field can pull further lines before the outer loop asks for the
 * next record. The number helpers work on single fields or entry texts and keep no state. Failures
 * to open, read or convert surface as Error, while malformed quoting is absorbed into the field.
 */
#include "src/cli/core/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "src/cli/core/core.h"

namespace zelk::cmd {

namespace {

// Hands out the lines of a text, each with its "\n" (if any), "\r\n" read as
// "\n" and a "\r" at the very end of the text dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // False when the text is used up.
  bool next(std::string& line) {
    if (rest_.empty()) return false;
    auto nl = rest_.find('\n');
    std::size_t len = nl == std::string_view::npos ? rest_.size() : nl + 1;
    line.assign(rest_.substr(0, len));
    rest_.remove_prefix(len);
    if (line.ends_with("\r\n")) {
      // Only the "\r" goes and the "\n" stays, because the record parser needs the line break to
      // recognise the end of a record.
      line.erase(line.size() - 2, 1);
    } else if (nl == std::string_view::npos && line.ends_with('\r')) {
      line.pop_back();
    }
    return true;
  }

 private:
  std::string_view rest_;
};

std::size_t lengthNL(std::string_view s) {
  // Also serves as an end-of-record test: the result equals the size of `s` exactly when `s` is
  // empty or a lone "\n".
  return s.ends_with('\n') ? 1 : 0;
}

// One record starting with `first`; a quoted field that runs past its line
// takes the following lines (and its line breaks) until its closing quote or
// the end of the text.
CSVRecord readRecord(std::string first, LineReader& lines) {
  CSVRecord fields;
  std::string current = std::move(first);
  // A view into `current`, so it must be set again whenever `current` is refilled.
  std::string_view line = current;
  for (;;) {
    if (line.empty() || line.front() != '"') {
      auto comma = line.find(',');
      if (comma == std::string_view::npos) {
        fields.emplace_back(line.substr(0, line.size() - lengthNL(line)));
        return fields;
      }
      fields.emplace_back(line.substr(0, comma));
      // After a trailing comma the rest is empty or "\n", which the next pass turns into a last
      // empty field: "a," gives "a" and "".
      line.remove_prefix(comma + 1);
      continue;
    }
    line.remove_prefix(1);
    std::string field;
    for (;;) {
      auto quote = line.find('"');
      if (quote != std::string_view::npos) {
        field.append(line.substr(0, quote));
        line.remove_prefix(quote + 1);
        if (line.starts_with('"')) {
          field.push_back('"');
          line.remove_prefix(1);
        } else if (line.starts_with(',')) {
          line.remove_prefix(1);
          break;
        } else if (lengthNL(line) == line.size()) {
          fields.push_back(std::move(field));
          return fields;
        } else {
          // For example, "a"b",c gives the fields a"b and c: the second quote is followed by b, so
          // it neither closes the field nor ends the record.
          field.push_back('"');  // a bare quote stays a character
        }
      } else if (!line.empty()) {
        field.append(line);
        // With no line left, the emptied buffer sends the next pass to the branch that ends the
        // record; keeping the old text would append it again forever.
        if (!lines.next(current)) current.clear();
        line = current;
      } else {
        fields.push_back(std::move(field));  // the text ended inside the field
        return fields;
      }
    }
    fields.push_back(std::move(field));
  }
}

std::vector<CSVRecord> parseCSV(std::string_view text) {
  std::vector<CSVRecord> records;
  LineReader lines(text);
  std::string line;
  while (lines.next(line)) {
    // Blank lines inside a quoted field never get here, since readRecord consumes them. A line of
    // spaces is not blank and gives a record with one field.
    if (line.empty() || line == "\n") continue;
    records.push_back(readRecord(std::move(line), lines));
  }
  return records;
}

std::string readWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(fmt::format("path: {} could not be reached", path));
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      close(fd);
      throw Error(fmt::format("read {}: {}", path, std::strerror(err)));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal integer with an optional sign and nothing else.
bool parseDecimal(std::string_view s, std::int64_t& out) {
  std::string number;
  // from_chars accepts a minus but no plus, so "-" is copied and "+" dropped. Only one sign is
  // removed, so "+-5" fails the digit check.
  if (s.starts_with('-')) number.push_back('-');
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
  number.append(s);
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  return ec == std::errc() && end == number.data() + number.size();
}

}  // namespace

std::vector<CSVRecord> getLinesFromCSV(const std::string& path) {
  // The records copy their fields, so they outlive the temporary text.
  return parseCSV(readWhole(path));
}

WeightedValue separateWeight(std::string_view text) {
  auto tilde = text.find('~');
  if (tilde == std::string_view::npos) return {std::string(text), 0};
  // Checked before the weight is parsed, so "7~1~2" gets the misuse message. "7~ 5 " gives "7" and
  // 5, while "7~" throws because an empty weight is no integer.
  if (text.find('~', tilde + 1) != std::string_view::npos)
    throw Error(fmt::format(
        "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: {}", text));
  WeightedValue out{std::string(text.substr(0, tilde)), 0};
  if (!readInteger(text.substr(tilde + 1), out.weight))
    throw Error(
        fmt::format("Could not parse weight from input: {}. Format should be: ...:<tag_id>~<weight>", text));
  return out;
}

std::vector<std::string_view> splitAll(std::string_view text, char sep) {
  // The pieces are views into the caller's text, which must outlive them.
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(sep);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool readInteger(std::string_view text, std::int64_t& out) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  // On failure `out` keeps its earlier value. Blanks between sign and digits are refused.
  return parseDecimal(text, out);
}

void readTagAndWeight(const CSVRecord& fields, std::size_t at, std::int64_t& tagId, std::int64_t& weight) {
  if (!readInteger(fields[at], tagId)) throw Error(fmt::format("Could not read: {} as Tag ID", fields[at]));
  // Covers a missing or empty weight field; one holding only blanks is not empty and throws. By
  // then `tagId` is already set.
  weight = 0;
  if (fields.size() > at + 1 && !fields[at + 1].empty() && !readInteger(fields[at + 1], weight))
    throw Error(fmt::format("Could not read: {} as weight", fields[at + 1]));
}

}  // namespace zelk::cmd
