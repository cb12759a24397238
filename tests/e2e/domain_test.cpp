// The domains family end to end: the list, add and update bodies with their
// certificate flags and messages, delete, inspect and the statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;

// The extra text is spliced in before the closing brace, so it must start with its own comma, as
// in ,"createdAt":"...". Nothing is escaped: the name has to be valid inside a JSON string as it
// stands.
std::string domainJSON(int id, const std::string& fqdn, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"fqdn\":\"" + fqdn + "\"" + extra + "}";
}

// The line break is included so that expected rows can be appended directly. It fits the plain
// table; verbose and owner listings have more columns and spell out their headers.
const std::string kHeader = "ID,FQDN,TLS Certificate\n";

class DomainTest : public harness::FamilyTest {};

TEST_F(DomainTest, ListCellsAndOwnerColumns) {
  // Domain 3 comes first here and last in the table, which shows the sorting by ID. One record has
  // a certificate and no dates, the other a date and no certificate, so both empty cells are
  // covered.
  const std::string all = "[" + domainJSON(3, "*.example.com", R"(,"certificate":{"id":2,"name":"wild"})") +
                          "," + domainJSON(1, "www.example.com", R"(,"createdAt":"2024-03-01T10:00:00Z")") +
                          "]";
  fc.on("GET", "/api/v1/domains", 200, all);
  auto res = run({"domains", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader + "1,www.example.com,\n3,*.example.com,wild(2)\n");
  auto verbose = run({"dom", "ls", "-v", "--csv"});
  EXPECT_EQ(verbose.out,
            "ID,FQDN,TLS Certificate,Created,Updated\n1,www.example.com,,2024-03-01 10:00:00,\n"
            "3,*.example.com,wild(2),,\n");
  // An ordinary session must not ask for ownerships at all; that lookup belongs to the session
  // with accountType 1 set up next.
  EXPECT_TRUE(fc.requests("GET", "/api/v1/ownerships").empty());

  FakeController admin;
  // Rewriting the session points the runner at the second controller, so the later run calls reach
  // admin and no longer fc.
  harness::writeSession(runner, admin, {{"accountType", "1"}});
  admin.on("GET", "/api/v1/domains", 200, all);
  // Ownerships are matched to domains by resourceId. Domain 3 gets its two cells from this record,
  // where an organization with ID 0 and no name prints as [System Admin]; domain 1 has no record
  // and its cells stay empty.
  admin.on("GET", "/api/v1/ownerships", 200,
           R"([{"resourceId":3,"org":{"id":0},"account":{"id":1,"name":"root"}}])");
  auto owners = run({"domains", "list", "--csv"});
  EXPECT_EQ(owners.out,
            "ID,FQDN,TLS Certificate,Organization,Creator\n1,www.example.com,,,\n"
            "3,*.example.com,wild(2),[System Admin],root(1)\n");
  EXPECT_EQ(admin.requests("GET", "/api/v1/ownerships")[0].query, "resource_type=domain");
}

// Inspect re-encodes the records: the domain's members in its own order.
TEST_F(DomainTest, InspectForm) {
  fc.on("GET", "/api/v1/domains/2", 200, domainJSON(2, "b.example.com"));
  auto inspect = run({"domains", "i", "2"});
  EXPECT_EQ(inspect.status, 0) << inspect;
  // Searching backwards from position 0 can match at the very start only, so a result of 0 means
  // "starts with"; the other rfind checks in this file work the same way. The single record is
  // wrapped in a list, and a certificate object appears although the answer had none.
  EXPECT_EQ(inspect.out.rfind("[\n {\n  \"id\": 2,\n  \"fqdn\": \"b.example.com\",\n  \"certificate\": {", 0),
            0u)
      << inspect.out;
}

TEST_F(DomainTest, AddBodyAndCertificateMessages) {
  fc.on("POST", "/api/v1/domains", 200, domainJSON(8, "*.example.com"));
  // Domain 1 is in the list as well, but the expected output has just the row of ID 8, the one the
  // POST reply named.
  fc.on("GET", "/api/v1/domains", 200,
        "[" + domainJSON(1, "a.example.com") + "," + domainJSON(8, "*.example.com") + "]");
  auto res = run({"domains", "add", "*.example.com", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader + "8,*.example.com,\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  // Without createdAt and updatedAt, which would come before the certificate.
  EXPECT_EQ(posts[0].body.rfind(R"({"id":0,"fqdn":"*.example.com","certificate":{"id":0,"name":"",)", 0), 0u)
      << posts[0].body;

  // Without this the index 0 used below would still be the POST of the previous add.
  fc.clearRecords();
  auto withCert = run({"domains", "a", "www.example.com", "--cert", "7", "--csv"});
  EXPECT_EQ(withCert.status, 0) << withCert;
  EXPECT_EQ(sent("POST")[0].body.rfind(R"({"id":0,"fqdn":"www.example.com","certificate":{"id":7,)", 0), 0u);

  fc.clearRecords();
  struct Case {
    std::string cert;
    std::string err;
  };
  // An empty value has its own message and is not reported as a number that fails to parse. The
  // second message carries the parse error inside the general hint.
  const Case cases[] = {
      {"", "Error: no certificate ID specified"},
      {"abc",
       "Error: Domains can only have one certificate, please specify certificate ID. Error: parsing \"abc\": "
       "invalid syntax"},
  };
  for (const auto& c : cases) {
    auto bad = run({"domains", "add", "www.example.com", "-C", c.cert});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(firstLine(bad.err), c.err);
  }
  // The records were cleared before the loop, so this shows that a bad certificate value ends the
  // add before anything is sent.
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(DomainTest, UpdateBodiesAndTheListAfterwards) {
  const std::string cert = R"(,"certificate":{"id":5,"name":"c5","serial":"s1"})";
  // The selection by filter finds one domain with a certificate and one without, so a single
  // rename exercises both forms of the PUT body.
  fc.on("GET", "/api/v1/domains?fqdn=old*", 200,
        "[" + domainJSON(1, "old1.example.com", cert) + "," + domainJSON(2, "old2.example.com") + "]");
  fc.on("GET", "/api/v1/domains/1", 200, domainJSON(1, "old1.example.com", cert));
  fc.on("PUT", "/api/v1/domains/1", 200, "{}");
  fc.on("PUT", "/api/v1/domains/2", 200, "{}");
  // Renamed domains no longer match the filter; the list is fetched without it.
  fc.on("GET", "/api/v1/domains?", 200,
        "[" + domainJSON(1, "new.example.com") + "," + domainJSON(2, "new.example.com") + "," +
            domainJSON(3, "x.example.com") + "]");

  auto res = run({"domains", "update", "-f", "fqdn=old*", "--fqdn", "new.example.com", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Domain 3 is part of the unfiltered list but not of the table: the listing is cut down to the
  // IDs that were updated.
  EXPECT_EQ(res.out, kHeader + "1,new.example.com,\n2,new.example.com,\n");
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 2u);
  // The filter of the selection is also passed on in the query of the PUT.
  EXPECT_EQ(puts[0].target(), "/api/v1/domains/1?fqdn=old*");
  // The rename must carry the stored certificate along, including its name and serial, because the
  // PUT sends the record and not just the changed member.
  EXPECT_EQ(puts[0].body.rfind(
                R"({"id":1,"fqdn":"new.example.com","certificate":{"id":5,"name":"c5","serial":"s1",)", 0),
            0u)
      << puts[0].body;
  EXPECT_EQ(puts[1].body.rfind(R"({"id":2,"fqdn":"new.example.com",)", 0), 0u);
  EXPECT_TRUE(fc.missing().empty());

  struct Case {
    std::vector<std::string> flags;
    std::string prefix;  // of the PUT body
  };
  // Both --clear and -C touch nothing but the ID inside the certificate: 5 becomes 0 or 9 while
  // the old name c5 stays. An empty --fqdn removes the member from the body instead of sending an
  // empty text.
  const Case cases[] = {
      {{"--clear"}, R"({"id":1,"fqdn":"old1.example.com","certificate":{"id":0,"name":"c5","serial":"s1",)"},
      {{"--fqdn", ""}, R"({"id":1,"certificate":{"id":5,)"},
      {{"-C", "9"}, R"({"id":1,"fqdn":"old1.example.com","certificate":{"id":9,"name":"c5",)"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"domains", "update", "1", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // There is no -y here, so the input has to confirm; the question then precedes the table on
    // standard output.
    auto upd = run(args, "y\n");
    EXPECT_EQ(upd.status, 0) << upd;
    EXPECT_EQ(upd.out.rfind("Update 1 domain(s)? (y/N): ID,FQDN", 0), 0u) << upd.out;
    puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body.rfind(c.prefix, 0), 0u) << puts[0].body;
  }
}

TEST_F(DomainTest, UpdateRefusals) {
  fc.on("GET", "/api/v1/domains/1", 200, domainJSON(1, "a.example.com"));
  // The filter would need a request to select domains, so the empty record below proves that
  // missing flags are noticed before the selection.
  auto noFlags = run({"domains", "update", "-f", "fqdn=a*"});
  EXPECT_EQ(noFlags.status, 1);
  EXPECT_EQ(firstLine(noFlags.err), "Error: no flags provided");
  EXPECT_TRUE(fc.requests().empty());

  // The combination is refused after the selection and the question, before anything is sent.
  auto both = run({"domains", "update", "1", "--clear", "--cert", "2"}, "y\n");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "Update 1 domain(s)? (y/N): ");
  EXPECT_EQ(firstLine(both.err), "Error: clear and cert cannot be used in combination");
  auto empty = run({"domains", "update", "1", "--cert", "", "-y"});
  EXPECT_EQ(firstLine(empty.err), "Error: no certificate ID specified");

  // An empty line takes the default N. Declining is not an error: the status is 0 and the output
  // ends with the question.
  auto declined = run({"domains", "update", "1", "--fqdn", "b.example.com"}, "\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out, "Update 1 domain(s)? (y/N): ");
  // The records are never cleared in this test, so this holds for all four runs above.
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(DomainTest, Stats) {
  const std::string answer =
      R"([{"domainId":4,"zemGroupId":3,"routerId":2,"agentId":1,"name":"hits","descr":"d","flag":"b",)"
      R"("values":[{"value":3,"timestamp":"2024-03-01T10:00:00Z"}]}])";
  fc.on("GET", "/api/v1/domains/stats", 200, answer);
  fc.on("GET", "/api/v1/domains/stats/1h", 200, "[]");
  auto res = run({"domains", "stats", "-v", "--csv", "-f", "fqdn=a*"});
  EXPECT_EQ(res.status, 0) << res;
  // The value 3 prints with six decimals and the flag b as Bitmap. The description is a column of
  // the verbose form; the aggregated run further down lacks it.
  EXPECT_EQ(res.out,
            "Domain ID,ZEMGroup ID,Router ID,Agent ID,Name,Value,Flag,Timestamp,Description\n"
            "4,3,2,1,hits,3.000000,Bitmap,2024-03-01 10:00:00,d\n");
  EXPECT_EQ(fc.requests()[0].query, "fqdn=a*");

  auto raw = run({"domains", "stats", "--raw"});
  EXPECT_EQ(raw.out, answer + "\n");
  // The aggregation becomes a path segment, /stats/1h. Its empty list yields the bare header,
  // unlike the other listings that report an empty result as an error.
  auto agg = run({"domains", "stats", "-a", "1h", "--csv"});
  EXPECT_EQ(agg.out, "Domain ID,ZEMGroup ID,Router ID,Agent ID,Name,Value,Flag,Timestamp\n");
  // An empty -a counts as not given: the output is the answer of the plain path.
  auto emptyAgg = run({"domains", "stats", "-a", "", "--raw"});
  EXPECT_EQ(emptyAgg.out, answer + "\n");

  // The answer must be a statistics list even under --raw.
  FakeController bad;
  harness::writeSession(runner, bad);
  bad.on("GET", "/api/v1/domains/stats", 200, R"({"not":"a list"})");
  auto undecodable = run({"domains", "stats", "--raw"});
  EXPECT_EQ(undecodable.status, 1);
  // Decoding comes before printing, so an answer of the wrong shape leaves nothing on standard
  // output.
  EXPECT_EQ(undecodable.out, "");
}

}  // namespace
