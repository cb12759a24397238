// The reject routes end to end: the bodies of add and update (only the
// flags given, the decision, the DNS lists, the header map), the failing
// decision that sends nothing, and the list and -v columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// Adds and their lists are answered with record 5 throughout; the update and column tests bring
// their own stored routes. Most checks read the body that was sent, as parsed JSON where single
// fields matter and as raw text where the whole body does.
class RejectRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/rejectroutes", 200, record(5).dump());
    fc.on("GET", "/api/v1/rejectroutes", 200, listBody({record(5)}));
  }
  // The body of an add with the flags, or null when nothing was sent.
  Json added(std::vector<std::string> flags, harness::Result* out = nullptr) {
    // Clearing first makes posts[0] the request of this run. The status is not checked here,
    // because the failing decisions use this helper too and look at the result through out.
    fc.clearRecords();
    std::vector<std::string> args{"rejectroutes", "add", "r", "--csv"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto res = run(args);
    if (out) *out = res;
    auto posts = sent("POST");
    return posts.empty() ? Json() : Json::parse(posts[0].body);
  }
};

TEST_F(RejectRouteTest, AddSendsOnlyWhatIsGiven) {
  auto body = added({});
  // A fatal check is needed, since the next one indexes the first POST.
  ASSERT_FALSE(body.is_null());
  // Flags left out are sent as zero values: no decision is type 0 with ID 0, the DNS lists are
  // null and the header map is an empty object.
  EXPECT_EQ(
      sent("POST")[0].body,
      R"({"id":0,"name":"r","decisionID":0,"decisionType":0,"httpRejectAll":false,"httpRespURL":"",)"
      R"("httpRespCode":0,"httpRespBody":"","httpRespHeaders":{},"dnsRejectAll":false,"dnsRespIPv4s":null,)"
      R"("dnsRespIPv6s":null,"dnsRespCNAME":"","pluginResp":false,"createdAt":null,"updatedAt":null})");

  body = added({"--decision=CIDR:1", "--http-resp-code", "302", "--http-resp-url", "https://example.com/",
                "--http-resp-body", "go", "--http-resp-headers", "a=1", "--http-resp-headers", "b=2",
                "--dns-ipv4=1.2.3.4,,5.6.7.8,", "--dns-ipv6=", "--dns-cname=c.example.com",
                "--http-reject-all", "--dns-reject-all", "--plugin-response"});
  EXPECT_EQ(body["decisionType"], 9);
  EXPECT_EQ(body["decisionID"], 1);
  EXPECT_EQ(body["httpRespCode"], 302);
  EXPECT_EQ(body["httpRespURL"], "https://example.com/");
  EXPECT_EQ(body["httpRespBody"], "go");
  EXPECT_EQ(body["httpRespHeaders"], (Json{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(body["dnsRespIPv4s"], (Json{"1.2.3.4", "5.6.7.8"}));
  // The flag given with an empty value sends an empty list, whereas leaving it out sends null, as
  // in the first add.
  EXPECT_EQ(body["dnsRespIPv6s"], Json::array());
  EXPECT_EQ(body["dnsRespCNAME"], "c.example.com");
  EXPECT_EQ(body["httpRejectAll"], true);
  EXPECT_EQ(body["dnsRejectAll"], true);
  EXPECT_EQ(body["pluginResp"], true);

  // The pieces stay as typed, a blank after the comma included.
  EXPECT_EQ(added({"--dns-ipv4=1.2.3.4, 5.6.7.8"})["dnsRespIPv4s"], (Json{"1.2.3.4", " 5.6.7.8"}));
}

TEST_F(RejectRouteTest, DecisionMessagesSendNothing) {
  // Each case fails one step later than the one before: no colon, an unknown type name, then an ID
  // that is not a number. The lower-case cidr gets as far as the ID check, so the case of the type
  // name does not matter.
  const struct {
    std::string value, error;
  } cases[] = {
      {"cidr.1", "decision is not in format <decision-type>:<id>"},
      {"history:1", "history is not a valid decision type"},
      {"cidr:x", "x is not a valid decision type ID"},
  };
  for (const auto& c : cases) {
    harness::Result res;
    EXPECT_TRUE(added({"--decision=" + c.value}, &res).is_null()) << c.value;
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
  }

  // An update of several routes fails on the first, before any request but the reads.
  fc.on("GET", "/api/v1/rejectroutes?name=r*", 200, listBody({record(1), record(2)}));
  // The value tags has no colon, so it fails on its format before the name is looked at.
  auto res = run({"rejectroutes", "update", "-f", "name=r*", "--decision=tags", "-y"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(firstLine(res.err), "Error: decision is not in format <decision-type>:<id>");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/v1/rejectroutes?name=r*"});
}

TEST_F(RejectRouteTest, UpdateChangesOnlyTheGivenFields) {
  // Apart from the name and the headers, which the first update replaces, the values stored here
  // must come back unchanged in its PUT.
  Json stored = record(3, {{"name", "old"},
                           {"decisionID", 4},
                           {"decisionType", 11},
                           {"httpRespCode", 418},
                           {"httpRespHeaders", {{"b", "2"}}},
                           {"dnsRespIPv4s", {"9.9.9.9"}}});
  fc.on("GET", "/api/v1/rejectroutes/3", 200, stored.dump());
  fc.on("PUT", "/api/v1/rejectroutes/3", 200, "{}");
  auto res = run({"rejectroutes", "update", "3", "-n", "new", "--http-resp-headers", "a=1", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  ASSERT_EQ(sent("PUT").size(), 1u);
  auto body = Json::parse(sent("PUT")[0].body);
  EXPECT_EQ(body["name"], "new");
  EXPECT_EQ(body["httpRespHeaders"], (Json{{"a", "1"}}));  // the old pairs are not kept
  EXPECT_EQ(body["httpRespCode"], 418);                    // the default 403 is not applied
  EXPECT_EQ(body["decisionType"], 11);
  // One value in braces makes a list with one element, not a plain string.
  EXPECT_EQ(body["dnsRespIPv4s"], Json{"9.9.9.9"});

  // Without this the first PUT in the records would still be the one from the update above.
  fc.clearRecords();
  // An empty decision is not a format error: it clears the stored type 11 and ID 4 to zero.
  run({"rejectroutes", "update", "3", "--decision=", "-y", "--csv"});
  body = Json::parse(sent("PUT")[0].body);
  EXPECT_EQ(body["decisionType"], 0);
  EXPECT_EQ(body["decisionID"], 0);
}

TEST_F(RejectRouteTest, Columns) {
  // The three routes cover a decision type with a name, 9 as CIDR, one without, 14 as unknown, and
  // no decision at all, which leaves the cell blank.
  const std::string routes =
      listBody({record(1, {{"name", "a"}, {"decisionType", 9}, {"decisionID", 1}, {"httpRejectAll", true}}),
                record(2, {{"name", "b"}, {"decisionType", 14}, {"decisionID", 5}}),
                record(3, {{"name", "c"},
                           {"pluginResp", true},
                           {"httpRespURL", "https://x/"},
                           {"httpRespBody", "no"},
                           {"httpRespCode", 302},
                           {"httpRespHeaders", {{"a", "1"}, {"b", "2"}}},
                           {"dnsRespIPv4s", {"1.2.3.4", "5.6.7.8"}},
                           {"dnsRespIPv6s", {"::1"}},
                           {"dnsRespCNAME", "c.example.com"},
                           {"createdAt", "0001-01-01T00:00:00Z"}})});
  fc.on("GET", "/api/v1/rejectroutes?", 200, routes);
  // The filtered list gets the same three routes, and the verbose table prints them all: the
  // command shows what it is given and leaves the filtering to the controller.
  fc.on("GET", "/api/v1/rejectroutes?name=c", 200, routes);
  auto res = run({"rejectroutes", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Reject All HTTP,Reject All DNS,Decision\n"
            "1,a,true,false,CIDR:1\n"
            "2,b,false,false,unknown:5\n"
            "3,c,false,false,\n");
  auto verbose = run({"rejectroutes", "list", "-v", "--csv", "-f", "name=c"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  // Several headers or addresses share one cell with a line break between them, which is why those
  // cells are quoted and the single ::1 is not. A missing response code is printed as 0. The year
  // 1 creation time becomes N/A, while the missing update time stays blank.
  EXPECT_EQ(
      verbose.out,
      "ID,Name,Reject All HTTP,Reject All DNS,Decision,Plugin Response,HTTP URL,HTTP Body,HTTP Code,"
      "HTTP Headers,DNS IPv4,DNS IPv6,DNS CNAME,Created,Updated\n"
      "1,a,true,false,CIDR:1,false,,,0,,,,,,\n"
      "2,b,false,false,unknown:5,false,,,0,,,,,,\n"
      "3,c,false,false,,true,https://x/,no,302,\"a=1\nb=2\",\"1.2.3.4\n5.6.7.8\",::1,c.example.com,N/A,\n");
}

}  // namespace
