/*
 * Builds the strings that tables and messages show from ids, names, lists and typed values. The
 * functions keep no state; quoting and the form of times are left to cmdline::quote and
 * formatTime.
 */
#include "src/cli/core/cells.h"

#include <fmt/format.h>

#include "lib/cmdline/cmdline.h"
#include "src/cli/core/output.h"

namespace zelk::cmd {

std::string quote(std::string_view s) {
  return cmdline::quote(s);
}

std::string idName(std::int64_t id, std::string_view name) {
  return fmt::format("({}){}", id, name);
}

std::string nameID(std::string_view name, std::int64_t id) {
  return fmt::format("{}({})", name, id);
}

std::string idParenName(std::int64_t id, std::string_view name) {
  return fmt::format("{}({})", id, name);
}

std::string joinLines(const std::vector<std::string>& entries) {
  // A cap equal to the size never leaves a rest, so no counting line is added.
  return joinCapped(entries, entries.size());
}

std::string joinCapped(const std::vector<std::string>& entries, std::size_t cap) {
  std::string out;
  for (std::size_t i = 0; i < entries.size() && i < cap; ++i) {
    if (i) out += '\n';
    out += entries[i];
  }
  // Five entries with a cap of 3 give three lines, then "...(2 more entries)".
  if (entries.size() > cap) out += fmt::format("\n...({} more entries)", entries.size() - cap);
  return out;
}

std::string cellText(const std::string& s) {
  return s;
}
std::string cellText(std::int64_t n) {
  return std::to_string(n);
}
std::string cellText(bool b) {
  return b ? "true" : "false";
}
std::string cellText(const std::optional<ds::Time>& t) {
  return formatTime(t);
}

}  // namespace zelk::cmd
