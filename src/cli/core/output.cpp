#include "src/cli/core/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "lib/term/term.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/table.h"

namespace zelk::cmd {

namespace {

// Every form is built whole and leaves in one write.
void writeOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void appendCSVCell(std::string& out, std::string_view cell) {
  bool quote = false, separator = false;
  for (char c : cell) {
    quote |= c == '"';
    separator |= c == ',' || c == '\n';
  }
  if (quote) {
    out += '"';
    for (char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  } else if (separator) {
    out += '"';
    out += cell;
    out += '"';
  } else {
    out += cell;
  }
}

void appendCSVLine(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    appendCSVCell(out, cells[i]);
  }
  out += '\n';
}

bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}

// A table without rows repeats its last line (the closing border).
void repeatLastLine(std::string& text) {
  auto last = text.rfind('\n');
  if (last == std::string::npos || last == 0) return;
  auto prev = text.rfind('\n', last - 1);
  if (prev == std::string::npos) return;
  text.append(text, prev + 1, last - prev);
}

}  // namespace

ColoredTable ppColoredTable(const std::vector<std::string>& headers, const TableRows& rows) {
  ColoredTable out{headers, rows};
  if (!term::colorAllowed(STDOUT_FILENO)) return out;
  const ConfigStore& cfg = config();
  const int header = static_cast<int>(cfg.getInt("color.header"));
  const int odd = static_cast<int>(cfg.getInt("color.odd"));
  const int even = static_cast<int>(cfg.getInt("color.even"));
  for (auto& h : out.headers) h = term::colorize(h, header);
  for (std::size_t r = 0; r < out.rows.size(); ++r) {
    // Rows count from 1: the first row is odd.
    const int code = r % 2 == 0 ? odd : even;
    for (auto& cell : out.rows[r]) cell = term::colorize(cell, code);
  }
  return out;
}

std::string guarded(int fd, std::string text) {
  if (!term::isTerminal(fd)) return text;
  return cmdline::escapeControls(text);
}

std::string guardedJSON(int fd, std::string json) {
  if (!term::isTerminal(fd)) return json;
  return ds::escapeC1Controls(std::move(json));
}

void writeShown(std::FILE* stream, std::string text) {
  // Standard output goes through a stream of the client's own, which has
  // no descriptor of its own.
  const int fd = stream == stdout ? STDOUT_FILENO : fileno(stream);
  const std::string shown = guarded(fd, std::move(text));
  std::fwrite(shown.data(), 1, shown.size(), stream);
}

void ppTable(const std::vector<std::string>& headers, const TableRows& rows) {
  const State& s = state();
  if (s.jsonOutput) return ppJSON(headers, rows);
  if (s.csvOutput) return ppCSV(headers, rows);
  std::string text;
  if (!term::isTerminal(STDOUT_FILENO)) {
    // Byte for byte, and never coloured: colour needs a terminal too.
    text = renderBoxedTable(headers, rows);
  } else {
    // The guard of `guarded`, decided once for all cells: before the colours,
    // which are ours, and before measuring, so that the frame fits the
    // escaped forms shown.
    TableRows shown;
    shown.reserve(rows.size());
    for (const auto& row : rows) {
      TableRow& cells = shown.emplace_back();
      cells.reserve(row.size());
      for (const auto& cell : row) cells.push_back(cmdline::escapeControls(cell));
    }
    if (config().getBool("color.enabled")) {
      ColoredTable colored = ppColoredTable(headers, shown);
      text = renderBoxedTable(colored.headers, colored.rows);
    } else {
      text = renderBoxedTable(headers, shown);
    }
  }
  if (rows.empty()) repeatLastLine(text);
  writeOut(text);
}

std::string csvParseLine(std::string_view cell) {
  std::string out;
  out.reserve(cell.size() + 3);
  appendCSVCell(out, cell);
  out += ',';
  return out;
}

std::string renderCSV(const std::vector<std::string>& headers, const TableRows& rows) {
  std::size_t size = 0;
  for (const auto& row : rows)
    for (const auto& cell : row) size += cell.size() + 1;
  std::string out;
  out.reserve(size + rows.size() + 64 * headers.size());
  appendCSVLine(out, headers);
  for (const auto& row : rows) appendCSVLine(out, row);
  return out;
}

void ppCSV(const std::vector<std::string>& headers, const TableRows& rows) {
  // The CSV framing adds no control character of its own but the line
  // feed, which the guard keeps: guarding the whole text guards the cells.
  writeOut(guarded(STDOUT_FILENO, renderCSV(headers, rows)));
}

std::string jsonKey(std::string_view header) {
  std::string key(header);
  if (std::none_of(key.begin(), key.end(), isLower)) {
    key = helpers::ToLowerASCII(key);
  } else {
    for (char& c : key) {
      if (isLower(c) || c == '_' || c == '-') break;
      c = helpers::ToLowerASCII(c);
    }
  }
  std::erase(key, ' ');
  return key;
}

std::string renderJSON(const std::vector<std::string>& headers, const TableRows& rows) {
  std::vector<std::string> keys;
  keys.reserve(headers.size());
  for (const auto& h : headers) keys.push_back(jsonKey(h));
  static const std::string kUnknown = "unknown";

  // The cells that an object of a row with n cells shows, in key order: for
  // each key the last cell that has it. Rows mostly share one length, so
  // each plan is made once per length.
  std::vector<std::optional<std::vector<std::size_t>>> plans;
  auto planFor = [&](std::size_t n) -> const std::vector<std::size_t>& {
    if (plans.size() <= n) plans.resize(n + 1);
    if (!plans[n]) {
      std::vector<std::size_t> cells(n);
      for (std::size_t k = 0; k < n; ++k) cells[k] = k;
      auto keyOf = [&](std::size_t k) -> const std::string& { return k < keys.size() ? keys[k] : kUnknown; };
      std::stable_sort(cells.begin(), cells.end(),
                       [&](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); });
      std::vector<std::size_t> plan;
      for (std::size_t i = 0; i < n; ++i)
        if (i + 1 == n || keyOf(cells[i + 1]) != keyOf(cells[i])) plan.push_back(cells[i]);
      plans[n] = std::move(plan);
    }
    return *plans[n];
  };

  ds::JsonWriter w(ds::Layout::Indent2);
  w.beginArray();
  for (const auto& row : rows) {
    w.beginObject();
    for (std::size_t k : planFor(row.size())) {
      w.key(k < keys.size() ? keys[k] : kUnknown);
      w.value(row[k]);
    }
    w.endObject();
  }
  w.endArray();
  return w.take();
}

void ppJSON(const std::vector<std::string>& headers, const TableRows& rows) {
  std::string text = renderJSON(headers, rows);
  text += '\n';
  writeOut(guardedJSON(STDOUT_FILENO, std::move(text)));
}

void ppInspectWith(const std::function<void(ds::JsonWriter&)>& encode) {
  std::string text;
  try {
    ds::JsonWriter w(ds::Layout::Indent1, ds::Secrets::Mask);
    encode(w);
    text = w.take();
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
  text += '\n';
  writeOut(guardedJSON(STDOUT_FILENO, std::move(text)));
}

cmdline::Status hideInspectFlags(cmdline::Command& cmd, std::ostream& out) {
  cmdline::Command* grandparent = cmd.parent() ? cmd.parent()->parent() : nullptr;
  if (!grandparent)
    return cmdline::Error{fmt::format("command \"{}\" has no grandparent", cmd.commandPath())};
  for (const char* name : {"csv", "json"}) {
    cmdline::Flag* f = grandparent->persistentFlags().lookup(name);
    if (!f) return cmdline::Error{fmt::format("flag \"{}\" does not exist", name)};
    f->hidden = true;
  }
  grandparent->effectiveUsageFunc()(cmd, out);
  return std::nullopt;
}

void useInspectUsage(cmdline::Command& cmd) {
  cmd.usageFunc = [](cmdline::Command& c, std::ostream& out) {
    if (auto err = hideInspectFlags(c, out)) out << "Error: " << err->message << '\n';
  };
}

std::string formatTime(const std::optional<ds::Time>& t) {
  if (!t) return {};
  if (t->isZero()) return "N/A";
  // TZ may change during the run (tests do); tzset reads it again.
  tzset();
  std::time_t secs = static_cast<std::time_t>(t->unixSec);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void printRemoved(std::int64_t count) {
  const State& s = state();
  if (s.jsonOutput || s.csvOutput) return;
  writeOut(fmt::format("Removed {} item(s)\n", count));
}

}  // namespace zelk::cmd
