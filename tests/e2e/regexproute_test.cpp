// The regular-expression routes end to end: the scanner's entries and
// messages as a user meets them, the subdecision read after the mapping,
// the CSV file with the reader's quoting, and the column without quotes.
// The scanner's cases in full are unit tests of the parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;

// The nested tag is named eu whatever its ID, even for tag 0, so the list test can see when the
// name is printed and when it is left out.
Json entry(const std::string& header, const std::string& regexp, int tag, int weight) {
  return {{"regExpRouteId", 3}, {"regExp", regexp}, {"header", header},
          {"tagId", tag},       {"weight", weight}, {"tag", {{"id", tag}, {"name", "eu"}}}};
}

// The subdecision is the number the controller uses; the list test shows 0 as Healthy and 3 as
// Weight.
Json route(int id, bool reject, int subdecision, Json entries) {
  return {{"id", id},
          {"name", "rx"},
          {"reject", reject},
          {"subdecision", subdecision},
          {"regExpTags", std::move(entries)}};
}

// [header, regExp, tagId, weight] of every entry of a sent body.
Json entries(const Json& body) {
  // Starting from an empty array keeps the result a list even when the body has no entries. A body
  // or entry that lacks one of the fields makes at() throw, so the field cannot go missing
  // unnoticed.
  Json out = Json::array();
  for (const auto& e : body.at("regExpTags"))
    out.push_back({e.at("header"), e.at("regExp"), e.at("tagId"), e.at("weight")});
  return out;
}

// The answers to the add and to its list hold a route without entries, since the cases check what
// is sent rather than the table. Each case gives the flags, the entries expected in the body and
// the error message, which is empty where the add succeeds.
class RegExpRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/regexproutes", 200, route(5, false, 0, Json::array()).dump());
    fc.on("GET", "/api/v1/regexproutes", 200, harness::listBody({route(5, false, 0, Json::array())}));
  }
  void checkAdds(const std::vector<harness::SendCase>& cases) {
    checkSends({"regexproutes", "add", "rx", "--csv"}, "POST", cases, entries);
  }
};

TEST_F(RegExpRouteTest, FlagValuesAsSent) {
  // In Method:"GET":1~2 the tag is 1 and the weight 2, and the comma after them starts the next
  // entry. An escaped quote does not end the regexp, and its backslash is sent along. A tag
  // without a weight gets weight 0. With --reject the entry must end at the closing quote, and
  // both numbers are sent as 0; without it the tag is required.
  checkAdds({
      {{R"(--regexp=Method:"GET":1~2,RequestURI:"/test/*":1~3)", "--subdecision=weight"},
       {{"Method", "GET", 1, 2}, {"RequestURI", "/test/*", 1, 3}},
       ""},
      {{R"(--regexp=RequestURI:".*/\"x\"/ä.*":2)"}, {{"RequestURI", R"(.*/\"x\"/ä.*)", 2, 0}}, ""},
      {{"--reject", R"(--regexp=User-Agent:".*curl.*")"}, {{"User-Agent", ".*curl.*", 0, 0}}, ""},
      {{"--reject", R"(--regexp=User-Agent:".*curl.*":1)"},
       {},
       R"(got "\":1" after regexp, expected end of regexp)"},
      {{R"(--regexp=User-Agent:".*curl.*")"}, {}, R"(Expected tag after regexp, but got "\"")"},
      {{"--regexp=User-Agent:.*curl.*:1"}, {}, "Expected RegExp to start with '\"', started with '.'"},
      {{R"(--regexp=X:"a":1~2~3)"},
       {},
       R"(input: X:"a":1~2~3 does not follow expected format: ('<header>:"<regexp>"[:tag_id~weight(optional)]')"},
      // The mapping is read before the subdecision: its fault is the one shown.
      {{"--subdecision=fast", "--regexp=X"},
       {},
       R"(input: X does not follow expected format: ('<header>:"<regexp>"[:tag_id~weight(optional)]')"},
      {{"--subdecision=fast", R"(--regexp=X:"a":1)"},
       {},
       "Subdecision type: fast, is not a valid subdecision type"},
  });
}

TEST_F(RegExpRouteTest, CSVFileWithQuotedFields) {
  checkAdds({
      {{"--regexp-csv",
        writeFile("ok.csv",
                  "RequestURI,\".*/images/.*\",1,1\nRequestURI,\"/live/.*\",1\nX,\"a,\"\"b\"\"\",2,\n")},
       {{"RequestURI", ".*/images/.*", 1, 1}, {"RequestURI", "/live/.*", 1, 0}, {"X", "a,\"b\"", 2, 0}},
       ""},
      {{"--regexp-csv", writeFile("short.csv", "RequestURI,/x\n")},
       {},
       "csv line: 0 does not comply with expected format of: Header,RegExp,tag ID,weight(optional)"},
      {{"--regexp-csv", writeFile("tag.csv", "RequestURI,/x,y\n")}, {}, "Could not read: y as Tag ID"},
      {{"--reject", "--regexp-csv", writeFile("r.csv", "User-Agent,\".*curl,wget.*\"\n")},
       {{"User-Agent", ".*curl,wget.*", 0, 0}},
       ""},
      {{"--reject", "--regexp-csv", writeFile("r3.csv", "User-Agent,x\nUser-Agent,y,1\n")},
       {},
       "csv line: 1 does not comply with expected reject format of: Header, RegExp"},
  });
}

TEST_F(RegExpRouteTest, ColumnWithoutQuotesAndLeavingReject) {
  fc.on("GET", "/api/v1/regexproutes?", 200,
        harness::listBody({route(1, true, 0, {entry("User-Agent", ".*curl.*", 0, 0)}),
                           route(2, false, 3, {entry("User-Agent", ".*curl.*", 1, 2)})}));
  auto res = run({"regexproutes", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The regexps are printed without the quotes the flag asks for. The second route shows tag 1
  // with its name and weight 2, while the reject route shows neither tag nor weight although its
  // entry carries a nested tag.
  EXPECT_EQ(res.out,
            "ID,Name,Reject,RegExps,Subdecision\n"
            "1,rx,true,User-Agent:.*curl.*,Healthy\n"
            "2,rx,false,User-Agent:.*curl.*:1(eu)~2,Weight\n");

  // The stored entry has tag 0, which is fine only while the route rejects.
  fc.on("GET", "/api/v1/regexproutes/1", 200,
        route(1, true, 0, {entry("User-Agent", ".*curl.*", 0, 0)}).dump());
  // Turning reject off without giving new entries would leave the stored one without a tag, so the
  // update is refused after the read and before any PUT.
  auto leaving = run({"regexproutes", "update", "1", "--reject=false", "-y"});
  EXPECT_EQ(leaving.status, 1) << leaving;
  EXPECT_EQ(firstLine(leaving.err),
            "Error: .*curl.* requires a tag, please update all RegExp's with a tag ID");
  EXPECT_TRUE(sent("PUT").empty());
}

}  // namespace
