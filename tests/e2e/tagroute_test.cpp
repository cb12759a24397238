// The tag routes end to end: the subdecision an add sends without the flag,
// the words it takes, an update that changes only what is given, and the
// list columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

class TagRouteTest : public harness::FamilyTest {
 protected:
  // The base sets the fixture up before replies are added to its controller. The collection holds
  // subdecision 1 whatever an add sent, so the tests judge other words by the POST body, not by
  // the table.
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/tagroutes", 200, record(5).dump());
    fc.on("GET", "/api/v1/tagroutes", 200, listBody({record(5, {{"name", "t"}, {"subdecision", 1}})}));
  }
};

TEST_F(TagRouteTest, AddSubdecision) {
  auto res = run({"tagroutes", "add", "t", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Subdecision\n5,t,Leastutilized\n");
  // Without the flag the add sends 1, which the table shows as Leastutilized.
  ASSERT_EQ(sent("POST").size(), 1u);
  EXPECT_EQ(sent("POST")[0].body, R"({"id":0,"name":"t","subdecision":1,"createdAt":null,"updatedAt":null})");

  // " Random " and "SCORE" show that surrounding spaces and case do not matter. "healthy" maps to
  // 0, so a chosen 0 has to be sent as such and not replaced by the default of 1.
  const struct {
    std::string word;
    int want;
  } words[] = {{" Random ", 2}, {"weight", 3}, {"n/a", 4}, {"healthy", 0}, {"SCORE", 5}};
  for (const auto& w : words) {
    // Without this, element 0 below would still be the first add's request.
    fc.clearRecords();
    run({"tagroutes", "add", "t", "--subdecision", w.word});
    ASSERT_EQ(sent("POST").size(), 1u) << w.word;
    EXPECT_EQ(Json::parse(sent("POST")[0].body)["subdecision"], w.want) << w.word;
  }

  fc.clearRecords();
  auto bad = run({"tagroutes", "add", "t", "--subdecision", "fast"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err), "Error: Subdecision type: fast, is not a valid subdecision type");
  EXPECT_TRUE(sent("POST").empty());
}

TEST_F(TagRouteTest, UpdateKeepsWhatIsNotGiven) {
  // The current subdecision is 0, unlike the default of an add, so a kept value cannot be mistaken
  // for a default of 1.
  fc.on("GET", "/api/v1/tagroutes/3", 200, record(3, {{"name", "old"}, {"subdecision", 0}}).dump());
  fc.on("PUT", "/api/v1/tagroutes/3", 200, "{}");
  auto res = run({"tagroutes", "update", "3", "-n", "new", "-y"});
  EXPECT_EQ(res.status, 0) << res;
  ASSERT_EQ(sent("PUT").size(), 1u);
  EXPECT_EQ(sent("PUT")[0].body,
            R"({"id":3,"name":"new","subdecision":0,"createdAt":null,"updatedAt":null})");

  fc.clearRecords();
  auto bad = run({"tagroutes", "update", "3", "--subdecision", "fast", "-y"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err), "Error: Subdecision type: fast, is not a valid subdecision type");
  // The word is checked before the update is sent, so a mistyped one leaves the route as it was.
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(TagRouteTest, Columns) {
  // 9 is no known subdecision and shows as Unknown instead of failing the list. In the verbose
  // form the year 1 time gives N/A and an absent time an empty cell.
  fc.on("GET", "/api/v1/tagroutes?", 200,
        listBody({record(1, {{"name", "a"}, {"subdecision", 5}, {"createdAt", "0001-01-01T00:00:00Z"}}),
                  record(2, {{"name", "b"}, {"subdecision", 9}})}));
  auto res = run({"tagroutes", "list", "--csv"});
  EXPECT_EQ(res.out, "ID,Name,Subdecision\n1,a,Score\n2,b,Unknown\n");
  auto verbose = run({"tr", "ls", "-v", "--csv"});
  EXPECT_EQ(verbose.out, "ID,Name,Subdecision,Created,Updated\n1,a,Score,N/A,\n2,b,Unknown,,\n");
}

}  // namespace
