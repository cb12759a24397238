// Deeply nested answers end to end, on a small stack: whatever stage a
// nested value passes through (reading, reading over, key-filtered reading,
// free values built, copied, printed back and sent), an answer nested as
// deep as the reader allows is decoded, and a deeper one fails with the
// reader's error, never with a signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace {

// A small stack for a main thread: the reader's 10000 levels must fit in
// far less.
constexpr std::size_t kSmallStack = 512 * 1024;

// `n` arrays, one inside the other.
std::string arrays(int n) {
  return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
}

// `n` objects, each the member "a" of the one around it.
std::string objects(int n) {
  std::string s;
  for (int i = 1; i < n; ++i) s += R"({"a":)";
  return s + "{}" + std::string(static_cast<std::size_t>(n - 1), '}');
}

// arrays(n) as inspect prints it, one blank per level, the first inner
// line `indent` + 1 blanks deep.
std::string shownArrays(int n, int indent) {
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += "[\n" + std::string(static_cast<std::size_t>(indent + i + 1), ' ');
  s += "[]";
  for (int i = n - 2; i >= 0; --i) s += "\n" + std::string(static_cast<std::size_t>(indent + i), ' ') + "]";
  return s;
}

const std::string kUnknown = "Error: request failed with unknown error, ";
const std::string kTooDeep = "invalid JSON: nested deeper than 10000 levels\n";
const std::string kNoErrorMsg = "json: cannot decode array into value of type ErrorMsg\n";

// An agent list of one agent with one member more.
std::string agents(const std::string& member) {
  return R"([{"id":1,"name":"a","config":{"morvaneHost":"h","morvanePort":80},)" + member + "}]";
}
const std::string kAgentRows =
    "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
    "1,a,unknown,Unknown,h,80,,,\n";

// A routing plugin whose service record is `plugin`, as the controller
// gives it and as inspect prints it (`shown`: the record as printed).
std::string plugin(const std::string& plugin) {
  return R"({"id":3,"name":"p","pluginId":1,"pluginType":"grpc","plugin":)" + plugin + "}";
}
std::string shownPlugin(const std::string& shown) {
  return "[\n {\n  \"id\": 3,\n  \"name\": \"p\",\n  \"pluginId\": 1,\n  \"pluginType\": \"grpc\",\n"
         "  \"reject\": false,\n  \"createdAt\": null,\n  \"updatedAt\": null,\n  \"plugin\": " +
         shown + "\n }\n]\n";
}

TEST(Nesting, DeepAnswersOnASmallStack) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string path;  // of the GET that answers `body`
    std::string body;
    std::string out;    // on success (status 0)
    std::string err{};  // the error line (status 1), which the command's usage follows
    std::string put{};  // the body of the one PUT, when one is sent
    int status = 200;   // of the answer
  };
  const std::string list = "/api/v1/agents";
  const std::string agent = "/api/v1/agents/1";
  const std::string plugin3 = "/api/v1/routingplugins/3";
  // Each answer as deep as the reader reads, or far deeper.
  const Case cases[] = {
      // A list's elements are read as records: an array is none, and the
      // body is then read as an error record.
      {"a list 9999 arrays deep", {"agent", "list"}, list, arrays(9999), "", kUnknown + kNoErrorMsg},
      {"a list 200000 arrays deep", {"agent", "list"}, list, arrays(200000), "", kUnknown + kTooDeep},
      // The listing reads over what it does not show, to the last level.
      {"an unshown member 9998 arrays deep",
       {"agent", "list", "--csv"},
       list,
       agents(R"("extra":)" + arrays(9998)),
       kAgentRows},
      {"an unshown member 9999 objects deep",
       {"agent", "list", "--csv"},
       list,
       agents(R"("extra":)" + objects(9999)),
       "",
       kUnknown + kTooDeep},
      // A shown field is read with its record's plan at every level.
      {"a shown member 9998 arrays deep",
       {"agent", "list", "--csv"},
       list,
       agents(R"("tags":)" + arrays(9998)),
       "",
       kUnknown + kNoErrorMsg},
      {"a record 9999 arrays deep",
       {"agent", "inspect", "1"},
       agent,
       arrays(9999),
       "",
       "Error: json: cannot decode array into value of type Agent\n"},
      {"a record 200000 arrays deep",
       {"agent", "inspect", "1"},
       agent,
       arrays(200000),
       "",
       "Error: " + kTooDeep},
      // A free value is built, printed back, copied and sent as it came.
      {"a free value 9999 arrays deep",
       {"routingplugin", "inspect", "3"},
       plugin3,
       plugin(arrays(9999)),
       shownPlugin(shownArrays(9999, 2))},
      {"a free value 200000 arrays deep",
       {"routingplugin", "inspect", "3"},
       plugin3,
       plugin(arrays(200000)),
       "",
       "Error: " + kTooDeep},
      {"a free value 9999 objects deep sent back",
       {"routingplugin", "update", "3", "-y", "--csv"},
       plugin3,
       plugin(objects(9999)),
       "ID,Name,Reject,Plugin Type,Plugin ID\n3,p,false,grpc,1\n",
       "",
       R"({"id":3,"name":"p","pluginId":1,"pluginType":"grpc","reject":false,"createdAt":null,)"
       R"("updatedAt":null,"plugin":)" +
           objects(9999) + "}"},
      // A member of a free value in its plain text.
      {"a component's name 9996 arrays deep",
       {"configsets", "list", "-v", "--csv"},
       "/api/v1/configsets",
       R"([{"id":2,"name":"r","type":"router","components":[{"name":)" + arrays(9996) + R"(,"id":12}]}])",
       "ID,Name,Type,Values,Tags,Weight,Matching,Created,Updated\n2,r,router,,,0," + arrays(9996) +
           "(12),,\n"},
      // The details of an error record are free values.
      {"an error's details 9998 arrays deep",
       {"agent", "inspect", "1"},
       agent,
       R"({"traceId":"t","errorMsg":"no","details":{"x":)" + arrays(9998) + "}}",
       "",
       "Error: no (TraceID: t) ()\n",
       "",
       500},
  };
  harness::Runner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::FakeController fc;
    harness::writeSession(runner, fc);
    fc.on("GET", c.path, c.status, c.body);
    fc.on("GET", "/api/v1/routingplugins", 200, "[" + plugin("null") + "]");  // the list after an update
    fc.on("PUT", c.path, 200, "{}");
    const auto res = runner.run(c.args, {.timeout = std::chrono::seconds(90), .stackLimit = kSmallStack});
    EXPECT_EQ(res.status, c.err.empty() ? 0 : 1) << res.err.substr(0, 300);
    // Some outputs are 100 MB: no dump of them.
    EXPECT_TRUE(res.out == c.out) << res.out.size() << " bytes out, want " << c.out.size() << ":\n"
                                  << res.out.substr(0, 300);
    if (c.err.empty()) {
      EXPECT_EQ(res.err, "");
    } else {
      const std::string first = res.err.substr(0, res.err.find('\n') + 1);
      EXPECT_EQ(first, c.err);
      EXPECT_TRUE(res.err.substr(first.size()).starts_with("Usage:\n  zelk " + c.args[0] + " " + c.args[1]))
          << res.err;
    }
    std::vector<std::string> puts;
    for (const auto& q : fc.requests("PUT", c.path)) puts.push_back(q.body);
    EXPECT_EQ(puts.size(), c.put.empty() ? 0u : 1u);
    if (!puts.empty()) {
      EXPECT_TRUE(puts[0] == c.put) << puts[0].size() << " bytes sent, want " << c.put.size();
    }
  }
}

}  // namespace
