// The geolocation routes end to end: the --geolocation grammar and the CSV
// file as sent, the subdecision left alone on reject routes, the tag check
// of a route leaving the reject state, the mapping column, and the two
// location queries with their tables and empty answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;

// Runs the client against the fake controller and compares the bodies it sends, or the text it
// prints, with literals. The two builders below write the controller's answers, a third helper
// cuts a sent body down to short rows, and the fixture's case checker ties a table of flags to the
// add command. Its routes cover plain adding and listing; a test that needs other answers
// registers them before its run. Recorded requests pile up between runs, so a test that counts
// them clears them first or relies on the earlier run having sent none.
Json entry(const std::string& name, int geonameId, int tag, int weight) {
  return {{"geolocationRouteId", 3},
          {"locationName", name},
          {"locationType", 1},
          {"geonameId", geonameId},
          {"tagId", tag},
          {"weight", weight},
          {"tag", {{"id", tag}, {"name", "eu"}}}};
}

Json route(int id, bool reject, int subdecision, Json entries) {
  return {{"id", id},
          {"name", "geo"},
          {"reject", reject},
          {"subdecision", subdecision},
          {"geolocationTags", std::move(entries)}};
}

// [name, geonameId, tagId, weight] of every entry of a sent body.
Json entries(const Json& body) {
  // A default Json is null and would not equal an empty array, so a body without entries has to
  // start from one.
  Json out = Json::array();
  // at() throws on a missing key, so a body without the list fails the test and does not pass as
  // an empty one.
  for (const auto& e : body.at("geolocationTags")) {
    // Sent entries carry type 0, while the stored ones built by entry() carry 1, so an entry
    // passed back unchanged would fail here.
    EXPECT_EQ(e.at("locationType"), 0);
    out.push_back({e.at("locationName"), e.at("geonameId"), e.at("tagId"), e.at("weight")});
  }
  return out;
}

class GeolocationRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // The answer has no entries on purpose: these tests judge the request, not what comes back.
    fc.on("POST", "/api/v1/geolocationroutes", 200, route(5, false, 0, Json::array()).dump());
    // Registered without a query, so it answers a listing with or without one until a test adds a
    // more exact route.
    fc.on("GET", "/api/v1/geolocationroutes", 200, harness::listBody({route(5, false, 0, Json::array())}));
  }
  void checkAdds(const std::vector<harness::SendCase>& cases) {
    // A case holds extra flags, the expected rows and the expected error text; the cases with an
    // error text expect no rows.
    checkSends({"geolocationroutes", "add", "geo", "--csv"}, "POST", cases, entries);
  }
};

TEST_F(GeolocationRouteTest, FlagValuesAsSent) {
  // Two fields are name and tag, three add the geoname ID between them, and ~ adds a weight:
  // "United States:2~3" gives tag 2, weight 3, geoname ID 0. With --reject there is no tag, so the
  // second field of "Stockholm:2673730" is the geoname ID. A middle field that is no number
  // refuses the whole value.
  checkAdds({
      {{"--geolocation=Stockholm:2673730:1,Helsinki:2"},
       {{"Stockholm", 2673730, 1, 0}, {"Helsinki", 0, 2, 0}},
       ""},
      {{"--geolocation=United States:2~3"}, {{"United States", 0, 2, 3}}, ""},
      {{"--geolocation=City:Stockholm:1"},
       {},
       "input: City:Stockholm:1 does not follow expected format: "
       "Stockholm:2673730:1,Sweden:2(location_name:geoname_id:tag_id~weight(optional),...)"},
      {{"--reject", "--geolocation=Sweden,Stockholm:2673730"},
       {{"Sweden", 0, 0, 0}, {"Stockholm", 2673730, 0, 0}},
       ""},
  });
}

TEST_F(GeolocationRouteTest, SubdecisionOnlyForOrdinaryRoutes) {
  // Checked before the mapping on an ordinary route; neither checked nor
  // applied on a reject route, which keeps Healthy.
  checkAdds({{{"--subdecision", "fast", "--geolocation=bad"},
              {},
              "Subdecision type: fast, is not a valid subdecision type"}});
  // One invalid and one valid word: both must succeed and both must still send 0.
  for (std::string word : {"fast", "weight"}) {
    fc.clearRecords();
    auto res =
        run({"geolocationroutes", "add", "geo", "--reject", "--subdecision", word, "--geolocation=Sweden"});
    EXPECT_EQ(res.status, 0) << res;
    ASSERT_EQ(sent("POST").size(), 1u);
    EXPECT_EQ(Json::parse(sent("POST")[0].body).at("subdecision"), 0);
  }
  fc.clearRecords();
  // Blanks around the word and its case do not matter: " Weight " is sent as 3.
  run({"geolocationroutes", "add", "geo", "--subdecision", " Weight ", "--geolocation=A:1"});
  ASSERT_EQ(sent("POST").size(), 1u);
  EXPECT_EQ(Json::parse(sent("POST")[0].body).at("subdecision"), 3);
}

TEST_F(GeolocationRouteTest, CSVFile) {
  // The columns are name, tag, weight, geoname ID, not the flag's order: "Stockholm,1,2,2673730"
  // gives tag 1 and weight 2. An empty weight is 0, a blank line is skipped and a repeated
  // location stays a second entry. Flag entries come before file entries. Reject files hold only
  // name and geoname ID. Line numbers in errors count from 0, and " x" keeps its blank in the
  // message.
  checkAdds({
      {{"--geolocation-csv",
        writeFile("ok.csv", "Stockholm,1,2,2673730\nStockholm,1,,2673730\n\nYorkshire,1\n")},
       {{"Stockholm", 2673730, 1, 2}, {"Stockholm", 2673730, 1, 0}, {"Yorkshire", 0, 1, 0}},
       ""},
      {{"--geolocation=Europe:2", "--geolocation-csv", writeFile("one.csv", "Asia,3\n")},
       {{"Europe", 0, 2, 0}, {"Asia", 0, 3, 0}},
       ""},
      {{"--geolocation-csv", writeFile("geo.csv", "Stockholm,1,2,x\n")},
       {},
       "Could not read: x as Geoname ID"},
      {{"--geolocation-csv", writeFile("short.csv", "Stockholm\n")},
       {},
       "csv line: 0 does not comply with expected format of: Location name,tag ID,weight(optional),Geoname "
       "ID(if location name isn't unique)"},
      {{"--reject", "--geolocation-csv", writeFile("r.csv", "Stockholm\nStockholm,2673730\nSweden,\n")},
       {{"Stockholm", 0, 0, 0}, {"Stockholm", 2673730, 0, 0}, {"Sweden", 0, 0, 0}},
       ""},
      {{"--reject", "--geolocation-csv", writeFile("r3.csv", "Sweden\nStockholm,2673730,1\n")},
       {},
       "csv line: 1 does not comply with expected reject format of: Location name, Geoname ID(if location "
       "name "
       "isn't unique)"},
      {{"--reject", "--geolocation-csv", writeFile("rx.csv", "Stockholm, x\n")},
       {},
       "Could not read:  x as Geoname ID"},
  });
}

TEST_F(GeolocationRouteTest, LeavingRejectNeedsTags) {
  // The stored entry has tag 0, which is fine while the route rejects but not once it becomes an
  // ordinary one.
  fc.on("GET", "/api/v1/geolocationroutes/3", 200, route(3, true, 0, {entry("Sweden", 0, 0, 0)}).dump());
  fc.on("PUT", "/api/v1/geolocationroutes/3", 200, "{}");
  auto res = run({"geolocationroutes", "update", "3", "--reject=false", "-y"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(firstLine(res.err),
            "Error: Sweden requires a tag, please update all Geolocation's with a tag ID");
  // The check has to come before the update is sent, or the controller would hold a route without
  // a tag.
  EXPECT_TRUE(sent("PUT").empty());

  auto tagged = run({"geolocationroutes", "update", "3", "--reject=false", "--geolocation=Sweden:1", "-y"});
  EXPECT_EQ(tagged.status, 0) << tagged;
  // The refused run sent no PUT, so the count is right without clearing the records.
  ASSERT_EQ(sent("PUT").size(), 1u);
  // The outer braces make a list of one row: the given mapping replaces the fetched Sweden entry
  // and is not added to it.
  EXPECT_EQ(entries(Json::parse(sent("PUT")[0].body)), (Json{{"Sweden", 0, 1, 0}}));
}

TEST_F(GeolocationRouteTest, MappingColumn) {
  // The trailing "?" matches only a request without a query and wins over the route from SetUp.
  fc.on("GET", "/api/v1/geolocationroutes?", 200,
        harness::listBody({route(1, true, 0, {entry("Sweden", 0, 0, 0)}),
                           route(2, false, 0, {entry("Stockholm", 2673730, 1, 2)}),
                           route(3, false, 3, {entry("Europe", 0, 2, 5)})}));
  auto res = run({"geolocationroutes", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // A reject route shows no tag. The weight appears only under Weight: route 2 has weight 2 but
  // prints none, route 3 prints ~5.
  EXPECT_EQ(res.out,
            "ID,Name,Reject,Geolocation-To-Tags,Subdecision\n"
            "1,geo,true,Sweden(0),Healthy\n"
            "2,geo,false,Stockholm(2673730):1(eu),Healthy\n"
            "3,geo,false,Europe(0):2(eu)~5,Weight\n");
  auto verbose = run({"geolocationroutes", "list", "--csv", "-v"});
  EXPECT_EQ(firstLine(verbose.out), "ID,Name,Reject,Geolocation-To-Tags,Subdecision,Created,Updated");
  // With -v the weight is shown under Healthy as well.
  EXPECT_NE(verbose.out.find("Stockholm(2673730):1(eu)~2"), std::string::npos) << verbose.out;
}

// The query pairs of a request, in any order.
std::vector<std::string> pairs(const std::string& query) {
  std::vector<std::string> out;
  // The bound includes size(), so an empty query gives one empty pair. For "a=1&b=2" the cuts fall
  // at 3 and 7, and at = 8 ends the loop.
  for (std::size_t at = 0; at <= query.size();) {
    auto amp = query.find('&', at);
    // Without this, npos + 1 would wrap to 0 and the loop would start again.
    if (amp == std::string::npos) amp = query.size();
    out.push_back(query.substr(at, amp - at));
    at = amp + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(GeolocationRouteTest, Suggestions) {
  const std::string path = "/api/v1/geolocationroutes/location/suggestions";
  // Each record leaves out other fields, which must print as empty cells. The type picks the field
  // for the first column, so type 8 prints no name although a city is given.
  fc.on("GET", path, 200,
        Json::array({{{"city", "Stockholm"},
                      {"country", "Sweden"},
                      {"continent", "Europe"},
                      {"geonameId", 2673730},
                      {"subdivisionName", "Stockholm County"},
                      {"type", 1}},
                     {{"country", "Sweden"}, {"continent", "Europe"}, {"geonameId", 2661886}, {"type", 3}},
                     {{"subdivisionName", "Yorkshire"}, {"geonameId", 7}, {"type", 2}},
                     {{"continent", "Europe"}, {"geonameId", 6255148}, {"type", 4}},
                     {{"city", "x"}, {"geonameId", 9}, {"type", 8}}})
            .dump());
  auto res = run({"geolocationroutes", "suggestions", "New York", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Suggestions,Type,Subdivision,Country,Continent,Geoname ID\n"
            "Stockholm,City,Stockholm County,Sweden,Europe,2673730\n"
            "Sweden,Country,,Sweden,Europe,2661886\n"
            "Yorkshire,Subdivision,Yorkshire,,,7\n"
            "Europe,Continent,,,Europe,6255148\n"
            ",Unknown,,,,9\n");
  ASSERT_EQ(sent("GET").size(), 1u);
  // Without --max the client asks for 10, and the blank in the name is sent as "+".
  EXPECT_EQ(pairs(sent("GET")[0].query), (std::vector<std::string>{"max=10", "name=New+York"}));

  // --max as typed; the filter given is replaced.
  fc.clearRecords();
  run({"geo", "s", "Stockholm", "--max=-1", "--csv"});
  EXPECT_EQ(pairs(sent("GET")[0].query), (std::vector<std::string>{"max=-1", "name=Stockholm"}));

  // The query is matched as text, so max has to come before name here; otherwise the five records
  // above would answer.
  fc.on("GET", path + "?max=10&name=none", 200, "[]");
  auto none = run({"geolocationroutes", "suggestions", "none"});
  EXPECT_EQ(none.status, 1) << none;
  EXPECT_EQ(firstLine(none.err), "Error: no matching locations found");

  // An object where a list is expected must end as a decoding error, not as an empty result.
  fc.on("GET", path + "?max=10&name=bad", 200, "{\"city\":1}");
  auto bad = run({"geolocationroutes", "suggestions", "bad"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err).rfind("Error: json: cannot", 0), 0u) << bad.err;
}

TEST_F(GeolocationRouteTest, Lookup) {
  const std::string path = "/api/v1/geolocationroutes/location/lookup";
  // Without IDs the parameter is still sent, with an empty value, and the empty object that comes
  // back becomes an error.
  fc.on("GET", path + "?geoname_ids=", 200, "{}");
  auto none = run({"geolocationroutes", "geolocationlookup"});
  EXPECT_EQ(none.status, 1) << none;
  EXPECT_EQ(firstLine(none.err), "Error: no information found for requested identifier(s)");
  ASSERT_EQ(sent("GET").size(), 1u);
  EXPECT_EQ(sent("GET")[0].query, "geoname_ids=");

  // The answer is an object keyed by ID, not a list, and the comma between the IDs is sent
  // unescaped.
  fc.on(
      "GET", path + "?geoname_ids=2673730,2673731", 200,
      Json{{"2673731",
            {{"country", "Sweden"}, {"continent", "Europe"}, {"subdivisionName", "S"}, {"type", 2}}},
           {"2673730", {{"city", "Stockholm"}, {"country", "Sweden"}, {"continent", "Europe"}, {"type", 1}}}}
          .dump());
  auto res = run({"geo", "lookup", "--geoname-ids=2673730,2673731", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // This table has no name column, so the city Stockholm appears nowhere in its row.
  EXPECT_EQ(res.out,
            "Geoname ID,Type,Subdivision,Country,Continent\n"
            "2673730,City,,Sweden,Europe\n"
            "2673731,Subdivision,S,Sweden,Europe\n");

  // IDs are taken from the flag alone; a positional argument is refused.
  auto extra = run({"geolocationroutes", "geolocationlookup", "1"});
  EXPECT_EQ(extra.status, 1) << extra;
}

}  // namespace
