// The roles family's rights vocabulary: the -p entry grammar with its two
// messages, the rights table's merge, and the template lookup by folded name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/cli/cmd/role.h"
#include "src/cli/core/core.h"

namespace {

using zelk::cmd::parsePermEntry;

// The letters r and w may come in either order, and "-" grants neither right while still giving an
// entry. The resource type may be empty.
TEST(ParsePermEntry, AccessWords) {
  struct Case {
    std::string entry, type;
    bool read, write;
  };
  const Case cases[] = {
      {"zemgroup:rw", "zemgroup", true, true},  {"zemgroup:wr", "zemgroup", true, true},
      {"zemgroup:r", "zemgroup", true, false},  {"zemgroup:w", "zemgroup", false, true},
      {"zemgroup:-", "zemgroup", false, false}, {":rw", "", true, true},
      {"AGENT:r", "AGENT", true, false},  // kept as typed, never checked
  };
  for (const auto& c : cases) {
    const auto r = parsePermEntry(c.entry);
    EXPECT_EQ(r.resourceType, c.type) << c.entry;
    EXPECT_EQ(r.read, c.read) << c.entry;
    EXPECT_EQ(r.write, c.write) << c.entry;
  }
}

// Two messages, chosen by the colon: without one the whole entry is quoted, with one just the text
// after the first colon, so "a:b:c" complains about "b:c". The access word is matched exactly, so
// capitals, a trailing blank or "r-" are refused. The line break before ", should be" is part of
// the expected text.
TEST(ParsePermEntry, Refusals) {
  struct Case {
    std::string entry, message;
  };
  const Case cases[] = {
      {"zemgroup", "Invalid format for permissions: zemgroup\n"},
      {"", "Invalid format for permissions: \n"},
      {"zemgroup:r-", "Invalid permission format: r-\n, should be rw/r/w/-"},
      {"a:b:c", "Invalid permission format: b:c\n, should be rw/r/w/-"},
      {"zemgroup:", "Invalid permission format: \n, should be rw/r/w/-"},
      {"zemgroup:RW", "Invalid permission format: RW\n, should be rw/r/w/-"},
      {"zemgroup:rw ", "Invalid permission format: rw \n, should be rw/r/w/-"},
  };
  for (const auto& c : cases) {
    try {
      parsePermEntry(c.entry);
      ADD_FAILURE() << c.entry << " was accepted";
    } catch (const zelk::Error& e) {
      // c.message is a std::string, so this compares the texts and not two pointers.
      EXPECT_EQ(e.what(), c.message) << c.entry;
    }
  }
}

// An empty table lists as "[]", not as null. "agent" is put twice and ends with write alone, since
// the later right replaces the earlier one instead of adding to it. "file:-" clears both rights
// but keeps the entry. The list comes out ordered by type, capitals first: "Agent", "agent",
// "file", whatever the order of the puts.
TEST(RightsTable, LaterRightWinsAndNothingIsRemoved) {
  zelk::cmd::RightsTable t;
  EXPECT_EQ(zelk::ds::encode(t.list()), "[]");
  t.putAll({{"agent", true, true}, {"file", true, false}, {"agent", false, true}});
  t.put(parsePermEntry("file:-"));
  t.put(parsePermEntry("Agent:r"));  // another type: exact, case-sensitive keys
  EXPECT_EQ(zelk::ds::encode(t.list()), R"([{"resourceType":"Agent","read":true,"write":false},)"
                                        R"({"resourceType":"agent","read":false,"write":true},)"
                                        R"({"resourceType":"file","read":false,"write":false}])");
}

// Elements 1 and 2 have the same folded name, and the earlier one must be returned. The result
// points into the vector passed in, so that vector has to outlive it. A name that is just a prefix
// finds nothing.
TEST(FindTemplate, FoldedNameFirstInAnswerOrder) {
  std::vector<zelk::ds::Role> templates(3);
  templates[0].name = "viewer";
  templates[1].name = "organizationAdmin";
  templates[2].name = "OrganizationADMIN";
  EXPECT_EQ(zelk::cmd::findTemplate(templates, "ORGANIZATIONADMIN"), &templates[1]);
  EXPECT_EQ(zelk::cmd::findTemplate(templates, "organizationadmi"), nullptr);
  EXPECT_EQ(zelk::cmd::findTemplate({}, "viewer"), nullptr);
  // The Turkish ı and İ have no simple folding: neither names "admin".
  std::vector<zelk::ds::Role> admin(1);
  admin[0].name = "admin";
  // The hex escape ends by itself here because "n" is no hex digit; a letter from a to f in that
  // place would be read into the escape.
  EXPECT_EQ(zelk::cmd::findTemplate(admin, "adm\xc4\xb1n"), nullptr);
  EXPECT_EQ(zelk::cmd::findTemplate(admin, "ADM\xc4\xb0N"), nullptr);
  // Shows that this entry can be found, so the two misses above come from the Turkish letters
  // alone.
  EXPECT_EQ(zelk::cmd::findTemplate(admin, "ADMIN"), &admin[0]);
}

}  // namespace
