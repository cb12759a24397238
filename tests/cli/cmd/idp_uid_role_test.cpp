// The identity providers' UID-to-role grammar: every comma piece counts,
// split at its first colon, and the two refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/cli/cmd/idp.h"
#include "src/cli/core/core.h"

namespace {

using zelk::cmd::parseUIDToRoles;

// A repeated UID adds an entry instead of replacing the earlier one: "x-y-z:+1,x-y-z:-2" gives 1
// and then -2, in input order. An empty UID and a signed role number are accepted.
TEST(ParseUIDToRoles, Entries) {
  struct Case {
    std::string value;
    std::vector<std::pair<std::string, std::int64_t>> entries;
  };
  const Case cases[] = {
      {"alice:3,bob:4", {{"alice", 3}, {"bob", 4}}},
      {":5", {{"", 5}}},
      {"x-y-z:+1,x-y-z:-2", {{"x-y-z", 1}, {"x-y-z", -2}}},
      {" a :7", {{" a ", 7}}},  // the UID as typed
  };
  for (const auto& c : cases) {
    const auto list = parseUIDToRoles(c.value);
    EXPECT_FALSE(list.isNull());
    // Has to be an ASSERT: the loop below runs to the list's size and indexes c.entries with it,
    // so a longer list would read past its end.
    ASSERT_EQ(list.size(), c.entries.size()) << c.value;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].uid, c.entries[i].first) << c.value;
      EXPECT_EQ(list[i].roleID, c.entries[i].second) << c.value;
    }
  }
}

// A piece without a colon is quoted in brackets, and an empty piece counts as one, so "" and the
// end of "a:1," both give "[]". With a colon present, the rest must be a number as it stands:
// "a:1:2" fails on "1:2", "a: 1" on its blank.
TEST(ParseUIDToRoles, Refusals) {
  struct Case {
    std::string value, message;
  };
  const Case cases[] = {
      {"a:1,", "Invalid format for UID To Role: []\n"}, {"", "Invalid format for UID To Role: []\n"},
      {"a", "Invalid format for UID To Role: [a]\n"},   {"a:1,b", "Invalid format for UID To Role: [b]\n"},
      {"a:1:2", "parsing \"1:2\": invalid syntax"},     {"a: 1", "parsing \" 1\": invalid syntax"},
      {"a:", "parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    try {
      parseUIDToRoles(c.value);
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const zelk::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.value;
    }
  }
}

}  // namespace
