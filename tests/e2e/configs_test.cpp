// The configs family end to end: the listing's cells, the mandatory filter,
// the change previews and questions, and the one request per change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// A record with every key the client writes back, so that "sent unchanged"
// can be compared with what the controller gave.
json config(int id, const std::string& name, const std::string& flag, const std::string& value,
            json extra = {}) {
  // Every record starts from this baseline. It has no "overridable", "default" or "error" key, so
  // a listing shows false for the first and blank cells for the other two unless a test adds them.
  json j = {{"id", id},
            {"configSetID", 0},
            {"hasOverride", false},
            {"type", "agent"},
            {"name", name},
            {"flag", flag},
            {"override", ""},
            {"value", value},
            {"fallbackValue", "fb"},
            {"fallbackConfigSetID", 0},
            {"fallbackSetFrom", "default"},
            {"setFrom", "default"},
            {"detected", nullptr}};
  // The default argument is a null value, and update() throws on anything but an object, hence the
  // check. Keys in extra win over the baseline: {"setFrom", "configset"} replaces "default" and
  // leaves the rest alone.
  if (extra.is_object()) j.update(extra);
  return j;
}

const json kLog1 = config(1, "edge1", "log", "info");
// The set's id shows in the listing because the value comes from a set: these two keys print as
// configset(4), while kLog1 prints a bare default.
const json kLog2 = config(2, "edge2", "log", "warn", {{"setFrom", "configset"}, {"configSetID", 4}});
// Edge2 stands before edge1 on purpose. Listings print edge1 first, whereas previews and request
// bodies keep this order, so the tests can tell sorted output from the order received. The two
// records must be defined above this line, as it copies them during start-up.
const std::string kLogs = json::array({kLog2, kLog1}).dump();

// The scripted controller fc and the command runner come from the base class; what is added here
// is a way to look at one method's requests apart from the selections and listings around them.
class ConfigsTest : public harness::FamilyTest {
 protected:
  // The requests of one method for the configuration flags.
  std::vector<harness::Request> configRequests(const std::string& method) const {
    return fc.requests(method, "/api/v1/configs");
  }
};

TEST_F(ConfigsTest, ListCells) {
  // A record that fills every column. Comma-separated text breaks after each comma inside its
  // cell, so "a,b,c" becomes three lines and is quoted in CSV; the detected array is joined by
  // line breaks alone.
  json rich = config(3, "edge3", "cache.hosts", "a,b,c",
                     {{"type", "router"},
                      {"setFrom", "configset"},
                      {"configSetID", 3},
                      {"override", "x,y"},
                      {"default", "1,2"},
                      {"overridable", true},
                      {"detected", {"env", "file"}},
                      {"error", "bad value"}});
  json plain = config(1, "edge1", "log", "info", {{"setFrom", "argument"}});
  // The router is served first but expected last, which shows that the client sorts when the
  // filter does not ask for an order.
  fc.on("GET", "/api/v1/configs", 200, json::array({rich, plain}).dump());
  auto res = runner.run({"configs", "list", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Type,Name,Flag,Value,Set From,Override,Overridable,Detected,Default,Error\n"
            "agent,edge1(1),log,info,argument,,false,,,\n"
            "router,edge3(3),cache.hosts,\"a,\nb,\nc\",configset(3),\"x,\ny\",true,\"env\nfile\",\"1,\n2\","
            "bad value\n");

  // The controller's order stays when the filter holds "sort"; -v adds four columns.
  auto verbose = runner.run({"configs", "ls", "-v", "-f", "sort=-id", "--csv"});
  ASSERT_EQ(verbose.status, 0) << verbose;
  EXPECT_EQ(firstLine(verbose.out),
            "Type,Name,Flag,Value,Set From,Override,Overridable,Detected,Default,Error,Data "
            "Type,Description,Created,"
            "Updated");
  // The text "router,edge3(3)" is 15 characters long, so this compares the start of the first row
  // after the header: the router now leads, as served.
  EXPECT_EQ(verbose.out.substr(verbose.out.find('\n') + 1, 15), "router,edge3(3)");
  EXPECT_EQ(fc.requests().back().query, "sort=-id");
}

TEST_F(ConfigsTest, ListVerboseCellsAndEmptyAnswers) {
  fc.on("GET", "/api/v1/configs?", 200,
        json::array({config(1, "e", "log", "info",
                            {{"dataType", "string"},
                             {"description", "Log level"},
                             {"createdAt", "2024-03-01T10:00:00Z"}})})
            .dump());
  auto verbose = runner.run({"c", "l", "-v", "--csv"});
  ASSERT_EQ(verbose.status, 0) << verbose;
  // The creation time loses its T and Z, and the row ends in a comma because the record has no
  // update time to fill the last column.
  EXPECT_EQ(verbose.out.substr(verbose.out.find('\n') + 1),
            "agent,e(1),log,info,default,,false,,,,string,Log level,2024-03-01 10:00:00,\n");

  fc.on("GET", "/api/v1/configs", 200, "[]");
  auto filtered = runner.run({"configs", "list", "-f", "type=agent"});
  // With a filter, an empty answer is an error unless --accept-empty is given; then the command
  // succeeds and prints the header alone.
  EXPECT_EQ(filtered.status, 1);
  EXPECT_EQ(firstLine(filtered.err), "Error: no matching configs found");
  auto accepted = runner.run({"configs", "list", "-f", "type=agent", "--accept-empty", "--csv"});
  ASSERT_EQ(accepted.status, 0) << accepted;
  EXPECT_EQ(accepted.out, "Type,Name,Flag,Value,Set From,Override,Overridable,Detected,Default,Error\n");
}

TEST_F(ConfigsTest, ListWithoutFilterPrintsTheEmptyTable) {
  // No filter is given here, so the same empty answer is no error and needs no --accept-empty.
  fc.on("GET", "/api/v1/configs", 200, "[]");
  auto res = runner.run({"configs", "list"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "+------+------+------+-------+----------+----------+-------------+----------+---------+-------+\n"
      "| Type | Name | Flag | Value | Set From | Override | Overridable | Detected | Default | Error |\n"
      "+------+------+------+-------+----------+----------+-------------+----------+---------+-------+\n"
      "+------+------+------+-------+----------+----------+-------------+----------+---------+-------+\n");
}

// After a change the Value cell reads Updating... instead of the record's info or warn. The rows
// are in listing order, edge1 first, not in the order of kLogs.
const std::string kUpdatingRows =
    "agent,edge1(1),log,Updating...,default,,false,,,\n"
    "agent,edge2(2),log,Updating...,configset(4),,false,,,\n";
const std::string kHeader = "Type,Name,Flag,Value,Set From,Override,Overridable,Detected,Default,Error\n";

TEST_F(ConfigsTest, UpdateWithoutOverrideSendsTheRecordsUnchanged) {
  // Keys the client does not know are not sent back.
  json withUnknown = kLog2;
  // The key is added to the copy that is served, while the expected body further down is built
  // from kLog2 itself, so the test fails if the key comes back.
  withUnknown["unknownKey"] = 1;
  fc.on("GET", "/api/v1/configs", 200, json::array({withUnknown, kLog1}).dump());
  fc.on("PUT", "/api/v1/configs", 200, "");
  auto res = runner.run({"configs", "update", "-f", "flag=log", "-y", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // With -y neither the preview nor the question is printed, so the output is the listing and
  // nothing else.
  EXPECT_EQ(res.out, kHeader + kUpdatingRows);
  auto put = configRequests("PUT");
  ASSERT_EQ(put.size(), 1u);
  // Comparing parsed values ignores the order of keys but not the order of records: edge2 must
  // still come first, as it was received.
  EXPECT_EQ(json::parse(put[0].body), json::array({kLog2, kLog1}));
  EXPECT_EQ(put[0].query, "flag=log");
  ASSERT_EQ(fc.requests().size(), 3u);  // select, change, list again
  EXPECT_EQ(fc.requests()[2].method, "GET");
  EXPECT_EQ(fc.requests()[2].query, "flag=log");
}

TEST_F(ConfigsTest, UpdateWithOverridePreviewAndQuestion) {
  json old = kLog1;
  // An override already in place does not change the preview, which shows the record's value: info
  // -> trace, not debug -> trace.
  old["override"] = "debug";
  fc.on("GET", "/api/v1/configs", 200, json::array({kLog2, old}).dump());
  fc.on("PUT", "/api/v1/configs", 200, "");
  const std::string preview =
      "Configuration change:\n"
      "\tagent: edge2(2) log: warn -> trace\n"
      "\tagent: edge1(1) log: info -> trace\n";
  const std::string ask = "Update 2 config flag(s)? (y/N): ";
  // One answer typed at the prompt: how many times the question must appear, and whether the
  // change request follows.
  struct Case {
    std::string input;
    int asked;
    bool sends;
  };
  // Case and surrounding blanks do not matter in a yes. An empty line, the end of the input and "y
  // y" all decline at once, while "maybe" brings the question again and the next line decides.
  const std::vector<Case> cases = {
      {"y\n", 1, true},    {"YES\n", 1, true}, {" yes \n", 1, true},
      {"n\n", 1, false},   {"No\n", 1, false}, {"\n", 1, false},
      {"y y\n", 1, false}, {"", 1, false},     {"maybe\ny\n", 2, true},
  };
  for (const auto& c : cases) {
    // Requests pile up across runs, so without this the count of PUTs below would include those of
    // earlier cases.
    fc.clearRecords();
    // Here -v carries the new override, unlike in the listing commands, where it adds columns.
    auto res = runner.run({"configs", "u", "-f", "flag=log", "-v", "trace", "--csv"}, {.input = c.input});
    ASSERT_EQ(res.status, 0) << res;
    std::string questions = preview;
    // The prompt ends without a line break and piped input is not echoed, so repeated questions
    // stand directly behind each other. For "maybe\ny\n" that is the preview once and the prompt
    // twice.
    for (int i = 0; i < c.asked; ++i) questions += ask;
    // The stand-in controller still answers the old override.
    const std::string relisted = kHeader +
                                 "agent,edge1(1),log,Updating...,default,debug,false,,,\n"
                                 "agent,edge2(2),log,Updating...,configset(4),,false,,,\n";
    // Declining is no failure: the status is still 0, and the output stops after the question with
    // no listing.
    EXPECT_EQ(res.out, c.sends ? questions + relisted : questions) << c.input;
    auto put = configRequests("PUT");
    ASSERT_EQ(put.size(), c.sends ? 1u : 0u) << c.input;
    if (c.sends) {
      json want = json::array({kLog2, kLog1});
      // Both records get the new override, whatever they held before; edge1's "debug" is replaced,
      // so starting from kLog1 gives the same result.
      for (auto& rec : want) rec["override"] = "trace";
      EXPECT_EQ(json::parse(put[0].body), want);
    }
  }

  // An empty override is a value: it is set, and the preview arrow points at nothing.
  fc.clearRecords();
  auto cleared = runner.run({"configs", "update", "-f", "flag=log", "--override="}, {.input = "y\n"});
  ASSERT_EQ(cleared.status, 0) << cleared;
  // Cutting at the first question mark leaves the preview and the start of the prompt, and drops
  // the table that follows.
  EXPECT_EQ(cleared.out.substr(0, cleared.out.find('?')),
            "Configuration change:\n"
            "\tagent: edge2(2) log: warn -> \n"
            "\tagent: edge1(1) log: info -> \n"
            "Update 2 config flag(s)");
  ASSERT_EQ(configRequests("PUT").size(), 1u);
  for (const auto& rec : json::parse(configRequests("PUT")[0].body)) EXPECT_EQ(rec["override"], "");
}

TEST_F(ConfigsTest, UpdateRefusals) {
  fc.on("GET", "/api/v1/configs", 200, "[]");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // Zero means the command was refused before it contacted the controller; one means that the
    // selection was made and came back empty.
    size_t requests;
  };
  // The first case has a filter but neither -y nor an override, which is refused; either of them
  // is enough to go on, as the tests above show.
  const std::vector<Case> cases = {
      {{"configs", "update", "-f", "flag=log"}, "Error: no flags provided", 0},
      {{"configs", "update", "-y"}, "Error: need at least a filter", 0},
      {{"configs", "update", "-f", "flag=none", "-v", "x"}, "Error: requested item(s) does not exists", 1},
      {{"configs", "delete", "-f", "flag=none"}, "Error: requested item(s) does not exists", 1},
      {{"configs", "delete", "-y"}, "Error: need at least a filter", 0},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    auto res = runner.run(c.args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), c.err) << res;
    EXPECT_EQ(fc.requests().size(), c.requests) << res;
  }

  // With --accept-empty an empty selection lists (an empty table) and changes nothing.
  for (const char* command : {"update", "delete"}) {
    fc.clearRecords();
    auto res = runner.run({"configs", command, "-f", "flag=none", "--accept-empty", "--csv"});
    ASSERT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, kHeader) << command;
    EXPECT_EQ(fc.requests().size(), 2u) << command;  // select and list
    EXPECT_TRUE(configRequests("PUT").empty() && configRequests("DELETE").empty()) << command;
  }
}

TEST_F(ConfigsTest, FailedChangeListsNothing) {
  fc.on("GET", "/api/v1/configs", 200, kLogs);
  fc.on("PUT", "/api/v1/configs", 400, harness::errorBody("flag is not overridable", "t-9"));
  fc.on("DELETE", "/api/v1/configs", 400, harness::errorBody("no override", "t-8"));
  auto put = runner.run({"configs", "update", "-f", "flag=log", "-y", "-v", "x"});
  EXPECT_EQ(put.status, 1);
  // Nothing on standard output means that the failed change printed neither a listing nor, for the
  // delete below, a removal line.
  EXPECT_EQ(put.out, "");
  EXPECT_EQ(firstLine(put.err), "Error: flag is not overridable (TraceID: t-9)");
  auto del = runner.run({"configs", "delete", "-f", "flag=log", "-y"});
  EXPECT_EQ(del.status, 1);
  EXPECT_EQ(del.out, "");
  EXPECT_EQ(firstLine(del.err), "Error: no override (TraceID: t-8)");
  EXPECT_EQ(fc.requests("GET", "/api/v1/configs").size(), 2u);  // one selection each
}

TEST_F(ConfigsTest, Delete) {
  fc.on("GET", "/api/v1/configs", 200, kLogs);
  fc.on("DELETE", "/api/v1/configs", 200, "");
  auto res = runner.run({"configs", "d", "-f", "flag=log", "-y"});
  ASSERT_EQ(res.status, 0) << res;
  // The first plus sign begins the table's border, so this isolates the line printed before the
  // table.
  EXPECT_EQ(res.out.substr(0, res.out.find('+')), "Removed 2 item(s)\n");
  EXPECT_NE(res.out.find("| Updating... |"), std::string::npos) << res.out;
  auto del = configRequests("DELETE");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(json::parse(del[0].body), json::array({kLog2, kLog1}));  // as received
  EXPECT_EQ(del[0].query, "flag=log");

  auto csv = runner.run({"configs", "delete", "-f", "flag=log", "-y", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv;
  EXPECT_EQ(csv.out, kHeader + kUpdatingRows);  // no removal line under --csv

  // The preview shows where each flag falls back to.
  fc.clearRecords();
  json fromSet = kLog2;
  // A fallback to a set is shown with the set's id, here configset(7). For edge1 the fallback is
  // the default, and its id of 0 is not printed.
  fromSet["fallbackSetFrom"] = "configset";
  fromSet["fallbackConfigSetID"] = 7;
  fc.on("GET", "/api/v1/configs?flag=one", 200, json::array({fromSet, kLog1}).dump());
  auto declined = runner.run({"configs", "delete", "-f", "flag=one"}, {.input = "n\n"});
  ASSERT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out,
            "Configuration change:\n"
            "\tagent: edge2(2) log: warn -> fb (configset(7))\n"
            "\tagent: edge1(1) log: info -> fb (default)\n"
            "Update 2 config flag(s)? (y/N): ");
  // The records were cleared before this run, so the two deletes confirmed earlier cannot be
  // counted here.
  EXPECT_TRUE(configRequests("DELETE").empty());
}

TEST_F(ConfigsTest, Inspect) {
  fc.on("GET", "/api/v1/configs", 200, json::array({kLog1}).dump());
  auto res = runner.run({"configs", "inspect", "99", "-f", "type=agent"});
  ASSERT_EQ(res.status, 0) << res;
  // These 12 characters also fix "id" as the first key, which the parsed comparison below cannot
  // see. The served text begins with "configSetID", as the JSON library sorts keys.
  EXPECT_EQ(res.out.substr(0, 12), "[\n {\n  \"id\":");  // indented by one blank per level
  EXPECT_EQ(json::parse(res.out), json::array({kLog1}));
  ASSERT_EQ(fc.requests().size(), 1u);  // the argument is ignored
  EXPECT_EQ(fc.requests()[0].target(), "/api/v1/configs?type=agent");

  auto noFilter = runner.run({"configs", "i", "99"});
  EXPECT_EQ(noFilter.status, 1);
  EXPECT_EQ(firstLine(noFilter.err), "Error: need at least a filter");
  // Still the one request from the first run: without a filter the command stops before asking the
  // controller.
  EXPECT_EQ(fc.requests().size(), 1u);

  // An empty selection prints an empty list, as in every family.
  fc.on("GET", "/api/v1/configs?type=zz", 200, "[]");
  auto none = runner.run({"configs", "inspect", "-f", "type=zz", "--accept-empty"});
  ASSERT_EQ(none.status, 0) << none;
  EXPECT_EQ(none.out, "[]\n");
}

}  // namespace
