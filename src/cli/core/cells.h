// Small helpers for table cells and messages, shared by every family so that
// one form of each exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/json.h"

namespace zelk::cmd {

// Double-quoted with backslash escapes, the one way messages quote a word
// that may hold anything (see cmdline::quote).
std::string quote(std::string_view s);

// "(id)name".
std::string idName(std::int64_t id, std::string_view name);
// "name(id)".
std::string nameID(std::string_view name, std::int64_t id);
// "id(name)".
std::string idParenName(std::int64_t id, std::string_view name);
// The entries one per line.
std::string joinLines(const std::vector<std::string>& entries);
// Entries joined by line breaks, at most `cap` of them, then a line that
// counts the rest: "...(%d more entries)".
std::string joinCapped(const std::vector<std::string>& entries, std::size_t cap);

// The text of a record member in a cell: the text itself, the decimal
// integer, "true"/"false", or the point in time as `formatTime` gives it.
std::string cellText(const std::string& s);
std::string cellText(std::int64_t n);
std::string cellText(bool b);
std::string cellText(const std::optional<ds::Time>& t);

}  // namespace zelk::cmd
