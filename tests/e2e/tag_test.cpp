// The tags family end to end: the list's columns and owner forms, the pre-run
// checks, add, rename, delete, inspect and the per-tag statistics.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;

// Pastes name and extra into the text without escaping, so name must hold no quote or backslash
// and extra must bring its own leading comma: tagJSON(5, "eu", ",\"orgId\":3") gives
// {"id":5,"name":"eu","orgId":3}. Without extra, static and orgId are absent, which the tables
// show as false and System.
std::string tagJSON(int id, const std::string& name, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"" + extra + "}";
}

class TagTest : public harness::FamilyTest {};

TEST_F(TagTest, ListCellsAndOwnerColumn) {
  // The reply names tag 5 before tag 2 while the expected rows run 2, 5, so the test also fixes
  // the order by ID. Owner follows orgId: 3 gives Organization, and the member missing from tag 2
  // gives System.
  fc.on("GET", "/api/v1/tags", 200,
        "[" + tagJSON(5, "eu", ",\"static\":true,\"orgId\":3") + "," + tagJSON(2, "us") + "]");
  auto res = run({"tags", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Static,Owner\n2,us,false,System\n5,eu,true,Organization\n");
  // An assertion that stops the test, because the next line reads element 0 and an empty vector
  // has none.
  ASSERT_EQ(fc.requests().size(), 1u);
  EXPECT_EQ(fc.requests()[0].query, "");

  // Each column is as wide as its longest cell plus a space on either side, so Organization with
  // its 12 letters makes a rule of 14 dashes. Headings are centred with the odd space on the
  // right, cells are aligned left.
  auto boxed = run({"t", "ls"});
  EXPECT_EQ(boxed.out,
            "+----+------+--------+--------------+\n"
            "| ID | Name | Static |    Owner     |\n"
            "+----+------+--------+--------------+\n"
            "| 2  | us   | false  | System       |\n"
            "| 5  | eu   | true   | Organization |\n"
            "+----+------+--------+--------------+\n");
}

TEST_F(TagTest, ListIgnoresAnyNumberOfAMemberNoFieldReads) {
  // 1e400 lies beyond the largest double, about 1.8e308, so converting it can fail or give
  // infinity. No column uses weight, hence the row must come out whole and standard error must
  // stay empty.
  fc.on("GET", "/api/v1/tags", 200, R"([{"id":1,"name":"a","static":true,"weight":1e400}])");
  auto res = run({"tags", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Static,Owner\n1,a,true,System\n");
  EXPECT_EQ(res.err, "");
}

TEST_F(TagTest, VerboseListsEveryAgentOfEveryTag) {
  // Tag 1 carries a real time and the year 1 time, tag 2 carries neither member. The verbose list
  // tells them apart: the year 1 time prints as N/A, an absent one as an empty cell.
  fc.on(
      "GET", "/api/v1/tags", 200,
      "[" +
          tagJSON(1, "a", ",\"createdAt\":\"2024-03-01T10:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\"") +
          "," + tagJSON(2, "b") + "]");
  // Twelve agents make a cell long enough to show that the list is not cut short, and the IDs 10
  // to 12 that it keeps the reply's order instead of sorting as text.
  std::string many = "[";
  // The std::string around the second piece is needed: two character pointers cannot be added, so
  // without it the line does not compile.
  for (int i = 1; i <= 12; ++i)
    many += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"ag" +
            std::to_string(i) + "\"}";
  many += "]";
  // The query is part of the key, so each tag's lookup gets its own reply: twelve agents for tag 1
  // and an empty array, shown as an empty cell, for tag 2.
  fc.on("GET", "/api/v1/agents?tags.id=1", 200, many);
  fc.on("GET", "/api/v1/agents?tags.id=2", 200, "[]");
  auto res = run({"tags", "list", "-v", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  std::string lines;
  // The agents of a cell are separated by line breaks, with none after the last. Those breaks are
  // why the CSV cell below stands in quotes.
  for (int i = 1; i <= 12; ++i)
    lines += (i > 1 ? "\n" : "") + std::string("(") + std::to_string(i) + ")ag" + std::to_string(i);
  EXPECT_EQ(res.out,
            "ID,Name,Static,Agents,Created,Updated,Owner\n"
            "1,a,false,\"" +
                lines +
                "\",2024-03-01 10:00:00,N/A,System\n"
                "2,b,false,,,,System\n");
  // The user's filter goes with the tag list, while the agent lookups are keyed by tag ID, one for
  // each of the two tags.
  EXPECT_EQ(fc.requests("GET", "/api/v1/tags")[0].query, "name=*");
  EXPECT_EQ(fc.requests("GET", "/api/v1/agents").size(), 2u);
  EXPECT_TRUE(fc.missing().empty());
}

TEST_F(TagTest, OwnerColumnsOfSystemAdministrators) {
  struct Case {
    int status;
    std::string ownerships;
    std::string want;
  };
  // The ownership record names resource 2, so only tag 2 gets acme(4) and bob(9), while tag 1
  // keeps its row with empty cells.
  const Case cases[] = {
      {200, R"([{"resourceId":2,"org":{"id":4,"name":"acme"},"account":{"id":9,"name":"bob"}}])",
       "ID,Name,Static,Organization,Creator\n1,a,false,,\n2,b,false,acme(4),bob(9)\n"},
      // A lookup that finds nothing keeps the two columns, with empty cells.
      {200, "[]", "ID,Name,Static,Organization,Creator\n1,a,false,,\n2,b,false,,\n"},
      // A failed lookup falls back to the Owner column.
      {500, harness::errorBody("down"), "ID,Name,Static,Owner\n1,a,false,System\n2,b,false,Organization\n"},
  };
  for (const auto& c : cases) {
    // A controller of its own for each case keeps the scripted replies apart and starts the
    // records empty, so the count of one ownership request below holds each time round.
    // writeSession must follow, since it points the runner at this controller instead of the
    // fixture's.
    FakeController own;
    harness::writeSession(runner, own, {{"accountType", "1"}});
    // The orgId of tag 2 shows only in the last case, where the Owner column is back and has to
    // say Organization.
    own.on("GET", "/api/v1/tags", 200, "[" + tagJSON(1, "a") + "," + tagJSON(2, "b", ",\"orgId\":4") + "]");
    own.on("GET", "/api/v1/ownerships", c.status, c.ownerships);
    auto res = run({"tags", "list", "--csv", "-f", "name=*"});
    // Success is expected for the 500 as well: losing the ownerships costs columns, not the
    // command.
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, c.want) << c.ownerships;
    auto req = own.requests("GET", "/api/v1/ownerships");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].query, "resource_type=tag");
  }
}

// The tags family checks its targets before anything else: update also
// passes with a flag alone (and then takes every tag).
TEST_F(TagTest, PreRunChecks) {
  // The third form shows that -y is no target, and the last that update with neither a target nor
  // a flag is refused like the others.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"tags", "delete"}, {"tags", "inspect"}, {"tags", "delete", "-y"}, {"tags", "update"}}) {
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << args[1];
    EXPECT_EQ(firstLine(res.err), "Error: need at least a filter or Tag ID") << args[1];
  }
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(TagTest, AddSeveralAndStopAtTheFirstFailure) {
  // Captured by reference, so the IDs count successful adds: a gets 10 and b gets 11. A body
  // naming "bad" is answered with 400 before the counter moves.
  int next = 10;
  fc.on("POST", "/api/v1/tags", [&](const harness::Request& q) {
    if (q.body.find("\"bad\"") != std::string::npos)
      return harness::Reply{400, harness::errorBody("name taken")};
    return harness::Reply{200, "{\"id\":" + std::to_string(next++) + "}"};
  });
  // Tag 1 is in the collection but not in the expected table: after an add, the list is narrowed
  // to the IDs just created.
  fc.on("GET", "/api/v1/tags", 200,
        "[" + tagJSON(1, "old") + "," + tagJSON(10, "a") + "," + tagJSON(11, "b") + "]");
  auto res = run({"tags", "add", "a", "b", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Static,Owner\n10,a,false,System\n11,b,false,System\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body,
            R"({"id":0,"name":"a","static":false,"orgId":0,"createdAt":null,"updatedAt":null})");

  fc.clearRecords();
  auto failed = run({"tags", "add", "c", "bad", "d"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(firstLine(failed.err), "Error: name taken (TraceID: trace-test)");
  // Two requests, for c and for bad: d is not tried after the failure. The c that was already
  // added is not reported, as there is no closing list and standard output stays empty.
  EXPECT_EQ(sent("POST").size(), 2u);
  EXPECT_TRUE(sent("GET").empty());
}

TEST_F(TagTest, UpdateOneTag) {
  fc.on("GET", "/api/v1/tags/3", 200, tagJSON(3, "cur"));
  fc.on("PUT", "/api/v1/tags/3", 200, "{}");
  // The collection says "new" whatever the update sent, so one expected table serves every case
  // and the sent name is judged by the PUT body alone. Tag 4 checks that the closing list holds
  // the updated tag only.
  fc.on("GET", "/api/v1/tags", 200, "[" + tagJSON(3, "new") + "," + tagJSON(4, "other") + "]");
  struct Case {
    std::vector<std::string> args;
    // Typed at the question. Empty exactly in the cases with -y, so it also decides below whether
    // the question is expected in the output.
    std::string input;
    std::string name;  // sent in the PUT body
  };
  const Case cases[] = {
      {{"3"}, "y\n", "cur"},                // no flag: asks and keeps the current name
      {{"3", "--name", "", "-y"}, "", ""},  // an empty name is sent
      {{"3", "-n", "new", "-y"}, "", "new"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"tags", "update", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args, c.input);
    EXPECT_EQ(res.status, 0) << res;
    std::string table = "ID,Name,Static,Owner\n3,new,false,System\n";
    // The question ends without a line break and the input is not echoed, so the table starts on
    // the same line.
    EXPECT_EQ(res.out, c.input.empty() ? table : "Updating tag name, are you sure? (y/N): " + table);
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The body's id stays 0, as the path already names the tag.
    EXPECT_EQ(puts[0].body, "{\"id\":0,\"name\":\"" + c.name +
                                "\",\"static\":false,\"orgId\":0,\"createdAt\":null,\"updatedAt\":null}");
  }

  // Declining is not an error: the status is 0, the output ends with the question and nothing is
  // changed.
  fc.clearRecords();
  auto declined = run({"tags", "update", "3", "-n", "x"}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out, "Updating tag name, are you sure? (y/N): ");
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(TagTest, UpdateWithoutTargetTakesEveryTag) {
  // With a single tag in the collection, "every tag" is one tag and the update goes through.
  FakeController one;
  harness::writeSession(runner, one);
  one.on("GET", "/api/v1/tags", 200, "[" + tagJSON(7, "only") + "]");
  one.on("PUT", "/api/v1/tags/7", 200, "{}");
  auto res = run({"tags", "update", "-n", "x", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(one.requests("PUT", "/api/v1/tags/7").size(), 1u);

  // Points the session back at the fixture's controller, which sent() reads. Two tags now match,
  // and the command has to refuse before the first PUT rather than rename one of them.
  harness::writeSession(runner, fc);
  fc.on("GET", "/api/v1/tags", 200, "[" + tagJSON(7, "a") + "," + tagJSON(8, "b") + "]");
  auto two = run({"tags", "update", "-n", "x", "-y"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(firstLine(two.err), "Error: update only one tag at a time");
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(TagTest, StatsPerTagSortedWithTheFilterOnlyOnStatistics) {
  // Tag 5 comes first here, yet the statistics of tag 2 are both requested and printed first, so
  // the sorting happens before the requests go out.
  fc.on("GET", "/api/v1/tags?", 200, "[" + tagJSON(5, "eu") + "," + tagJSON(2, "us") + "]");
  fc.on(
      "GET", "/api/v1/tags/2/stats", 200,
      R"([{"agentId":1,"routerId":0,"zemGroupId":3,"name":"hits","descr":"d","flag":"c",)"
      R"("values":[{"value":1.5,"timestamp":"2024-03-01T10:00:00Z"},{"value":2,"timestamp":"0001-01-01T00:00:00Z"}]}])");
  // A sparse record: the missing router and group IDs print as 0, the missing description as an
  // empty cell and the missing timestamp as N/A, just as the year 1 timestamp does above.
  fc.on("GET", "/api/v1/tags/5/stats", 200,
        R"([{"agentId":4,"name":"up","flag":"q","values":[{"value":1}]}])");
  auto res = run({"tags", "stats", "-f", "name=x", "-v", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Tag ID,Tag Name,Agent ID,Router ID,ZEMGroup ID,Name,Value,Flag,Timestamp,Description\n"
            "2,us,1,0,3,hits,1.500000,Counter,2024-03-01 10:00:00,d\n"
            "2,us,1,0,3,hits,2.000000,Counter,N/A,d\n"
            "5,eu,4,0,0,up,1.000000,Boolean,N/A,\n");
  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target(), "/api/v1/tags");
  EXPECT_EQ(reqs[1].target(), "/api/v1/tags/2/stats?name=x");
  EXPECT_EQ(reqs[2].target(), "/api/v1/tags/5/stats?name=x");

  // With an ID the tag is read by itself instead of from the collection, and the aggregation
  // becomes the last path segment. The raw form prints the body as received plus a line break.
  fc.clearRecords();
  fc.on("GET", "/api/v1/tags/5", 200, tagJSON(5, "eu"));
  fc.on("GET", "/api/v1/tags/5/stats/1h", 200, "[]");
  auto one = run({"tags", "stats", "5", "-a", "1h", "--raw"});
  EXPECT_EQ(one.status, 0) << one;
  EXPECT_EQ(one.out, "[]\n");
  EXPECT_TRUE(fc.missing().empty());

  // An empty collection is an error here, not an empty table.
  FakeController empty;
  harness::writeSession(runner, empty);
  empty.on("GET", "/api/v1/tags", 200, "[]");
  auto none = run({"tags", "stats"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: requested item(s) does not exists");
}

// Compares member by member because a termios may hold padding, whose bytes mean nothing. c_cc is
// a plain array of characters, so memcmp is exact for it. The line speeds are not compared.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The delete question on a terminal whose echo is off on purpose: a program driving the client, or a
// shell in a text editor's buffer (output processing off as well), where the editor shows the typed
// line itself. The answer is read without echo and the modes stay exactly as they were set, during
// the read and after it.
TEST_F(TagTest, DeleteQuestionLeavesEchoOffAsItWasSet) {
  fc.on("GET", "/api/v1/tags/2", 200, tagJSON(2, "us"));
  for (const std::string modes : {"-echo", "-echo -onlcr"}) {
    SCOPED_TRACE(modes);
    fc.clearRecords();
    // The shell sets the modes, reports "set" and blocks in read, so the modes can be captured
    // before the client runs. exec then replaces the shell, which makes the exit status the
    // client's own. The words after the script become $0, the binary, and $1, the configuration
    // path.
    harness::Runner sh("/bin/sh");
    auto p = sh.start({"-c", "stty " + modes + "; echo set; read go; exec \"$0\" -c \"$1\" tags delete 2",
                       harness::zelkBinary(), runner.configPath()});
    ASSERT_TRUE(p.expect("set"));
    const termios set = p.modes();
    // An empty line releases the shell's read and lets the client start, which is why it must come
    // after the modes are captured.
    p.sendLine("");
    ASSERT_TRUE(p.expect("Delete 1 tag(s)? (y/N): "));
    // Taken while the question is still waiting for its answer; the same check after the exit
    // covers the restoring.
    EXPECT_TRUE(sameModes(p.modes(), set));
    p.sendLine("n");
    const auto res = p.wait();
    EXPECT_EQ(res.status, 0) << res;
    // Nothing after the question: the answer did not come back.
    EXPECT_TRUE(res.out.ends_with("(y/N): ")) << res;
    EXPECT_TRUE(sameModes(p.modes(), set));
    EXPECT_TRUE(fc.requests("DELETE", "/api/v1/tags/2").empty());
  }
}

}  // namespace
