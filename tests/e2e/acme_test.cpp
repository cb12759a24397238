// The ACME account family end to end: the list with its agent lookup, add
// with the directory check, the terms question and the EAB rule, update,
// delete, inspect and the DNS-01 host lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// An account as the controller gives it; `fields` adds or replaces members.
json account(int id, const std::string& name, int agentId, const json& fields = json::object()) {
  // Sets the common members first and then lets `fields` override them. update merges at the top
  // level: a key already present gets the new value, a new one is added.
  json a = harness::record(id, {{"name", name},
                                {"agentId", agentId},
                                {"dirUrl", "https://ca.example/dir"},
                                {"contact", "ops@example.com"}});
  a.update(fields);
  return a;
}

// Agents 1 and 2 exist; a test that uses another ID, such as 7, checks what the table prints when
// the lookup finds nothing.
const std::string kAgents = R"([{"id":1,"name":"edge1"},{"id":2,"name":"edge2"}])";
// The directory that add sends when no -u is given, checked in the bodies of both the validation
// and the creation request.
const std::string kDirectory = "https://acme-v02.api.letsencrypt.org/directory";

class AcmeTest : public harness::FamilyTest {};

TEST_F(AcmeTest, ListCellsAndAgentLookup) {
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  // The accounts arrive as 4, 1, 2, 3 and have to come out sorted by ID. Agent IDs 0 and -3 both
  // print Random, so a negative ID is not reported as unknown; 2 becomes edge2(2) and 7, absent
  // from kAgents, Unknown(7).
  fc.on("GET", "/api/v1/acme", 200,
        harness::listBody({account(4, "unknown", 7), account(1, "random", 0, {{"caaCheck", true}}),
                           account(2, "negative", -3),
                           account(3, "bound", 2,
                                   {{"tosUrl", "https://ca.example/tos"},
                                    {"caStatus", "valid"},
                                    {"caaIdent", "ca.example"},
                                    {"kid", "k1"},
                                    {"keyPair", "SECRET"},
                                    {"createdAt", "2024-03-01T10:00:00Z"}})}));
  auto res = run({"acme", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Directory URL,Agent,Contact Info,Check CAA\n"
            "1,random,https://ca.example/dir,Random,ops@example.com,true\n"
            "2,negative,https://ca.example/dir,Random,ops@example.com,false\n"
            "3,bound,https://ca.example/dir,edge2(2),ops@example.com,false\n"
            "4,unknown,https://ca.example/dir,Unknown(7),ops@example.com,false\n");

  auto verbose = run({"acme", "ls", "-v", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  EXPECT_NE(verbose.out.find(",Check CAA,TOS URL,CA status,Check CAA CA Name,Key ID,Created,Updated\n"),
            std::string::npos)
      << verbose.out;
  // The leading line break ties the match to the start of a row. No update time was given, so the
  // row ends in a comma and an empty last cell.
  EXPECT_NE(verbose.out.find(
                "\n3,bound,https://ca.example/dir,edge2(2),ops@example.com,false,https://ca.example/tos,"
                "valid,ca.example,k1,2024-03-01 10:00:00,\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_EQ(verbose.out.find("SECRET"), std::string::npos);
}

TEST_F(AcmeTest, AgentLookupFirstWithTheSameFilter) {
  // No agent comes back, so agent 2 cannot be resolved and its cell falls back to Unknown(2)
  // instead of failing the list.
  fc.on("GET", "/api/v1/agents", 200, "[]");
  fc.on("GET", "/api/v1/acme?name=b", 200, harness::listBody({account(3, "b", 2)}));
  fc.on("GET", "/api/v1/acme?name=zz", 200, "[]");

  auto filtered = run({"acme", "list", "-f", "name=b", "--csv"});
  EXPECT_EQ(filtered.status, 0) << filtered;
  EXPECT_NE(filtered.out.find("\n3,b,https://ca.example/dir,Unknown(2),"), std::string::npos) << filtered.out;
  // The agents come first, with the same filter query, then the accounts.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/agents?name=b", "GET /api/v1/acme?name=b"}));

  // So in the list that closes a change, there without the filter.
  fc.on("GET", "/api/v1/acme/3", 200, account(3, "b", 2).dump());
  fc.on("PUT", "/api/v1/acme/3", 200, account(3, "b", 2).dump());
  fc.on("GET", "/api/v1/acme", 200, harness::listBody({account(3, "b", 2)}));
  fc.clearRecords();
  // The filter travels with the read and the write of the account, but both reads of the closing
  // table drop it.
  auto changed = run({"acme", "update", "3", "--contact", "a@example.com", "-f", "name=b", "-y", "--csv"});
  EXPECT_EQ(changed.status, 0) << changed;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/acme/3?name=b", "PUT /api/v1/acme/3?name=b",
                                                 "GET /api/v1/agents", "GET /api/v1/acme"}));
}

TEST_F(AcmeTest, AddTermsQuestion) {
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  fc.on("POST", "/api/v1/acme", 200, account(9, "le", 1).dump());
  fc.on("GET", "/api/v1/acme", 200, harness::listBody({account(9, "le", 1), account(1, "other", 0)}));

  // Each case gives the terms URL of the validation answer and what follows from it. No URL means
  // no question; an https scheme, in upper case as well, puts the URL into the question; ftp still
  // asks but leaves the URL out; -y agrees without asking.
  struct Case {
    std::string tosUrl;
    std::vector<std::string> extra;
    std::string input;
    std::string question;  // empty: none is asked
    bool created;
  } cases[] = {
      {"", {}, "", "", true},
      {"HTTPS://ca.example/tos",
       {},
       "y\n",
       "Do you agree to the terms of service? URL: HTTPS://ca.example/tos (y/N): ",
       true},
      {"ftp://ca.example/tos", {}, "n\n", "Do you agree to the terms of service? (y/N): ", false},
      {"https://ca.example/tos", {"-y"}, "", "", true},
  };
  // One validation reply per case, registered before the first run: the test counts on them being
  // handed out in this order, so that case and reply stay in step.
  for (const auto& c : cases)
    fc.on("POST", "/api/v1/acme/validate", 200, R"({"valid":true,"tosUrl":")" + c.tosUrl + "\"}");
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"acme", "add", "le", "--agent", "1", "--csv"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto res = run(args, c.input);
    EXPECT_EQ(res.status, 0) << res;
    const std::string table =
        "ID,Name,Directory URL,Agent,Contact Info,Check CAA\n"
        "9,le,https://ca.example/dir,edge1(1),ops@example.com,false\n";
    // Declining is not an error: the status is 0, the output ends with the question and no account
    // is posted. After a yes the table follows on the question's line, with the new account 9 but
    // not account 1.
    EXPECT_EQ(res.out, c.question + (c.created ? table : "")) << c.tosUrl;
    auto validate = fc.requests("POST", "/api/v1/acme/validate");
    ASSERT_EQ(validate.size(), 1u);
    EXPECT_EQ(validate[0].body, R"({"agentId":1,"dirUrl":")" + kDirectory + "\"}");
    EXPECT_EQ(fc.requests("POST", "/api/v1/acme").size(), c.created ? 1u : 0u) << c.tosUrl;
  }
  // Records are cleared at the start of each pass, so this is the POST of the last case. Its
  // validation answer named a terms URL, yet the account goes out with tosUrl empty. No eabHmac
  // member appears when none was given.
  auto posts = fc.requests("POST", "/api/v1/acme");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(
      posts[0].body,
      R"({"id":0,"agentId":1,"name":"le","dirUrl":")" + kDirectory +
          R"(","contact":"","tosUrl":"","eabRequired":false,"eabKey":"","caStatus":"","caaCheck":false,)"
          R"("caaIdent":"","kid":"","keyPair":""})");
}

TEST_F(AcmeTest, AddRefusalsAndEAB) {
  fc.on("POST", "/api/v1/acme", 200, account(9, "ca", 0).dump());
  fc.on("GET", "/api/v1/acme", 200, harness::listBody({account(9, "ca", 0)}));
  fc.on("GET", "/api/v1/agents", 200, "[]");

  fc.on("POST", "/api/v1/acme/validate", 200, R"({"valid":false,"error":"no directory here"})");
  // The reply above serves the first run; this one has to serve the four runs after it, so the
  // test relies on the last reply being repeated.
  fc.on("POST", "/api/v1/acme/validate", 200, R"({"valid":true,"eabRequired":true})");
  auto invalid = run({"acme", "add", "ca", "-u", "https://x.example"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(firstLine(invalid.err), "Error: ACME directory URL not valid: no directory here");

  // Nothing, the key alone and the HMAC alone are refused alike: the rule asks for both halves. -y
  // answers questions but does not lift it.
  for (const auto& given :
       std::vector<std::vector<std::string>>{{}, {"--eab-key", "k"}, {"--eab-hmac", "h"}}) {
    std::vector<std::string> args{"acme", "add", "ca", "-y"};
    args.insert(args.end(), given.begin(), given.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), "Error: EAB credentials required but none are provided.");
  }
  EXPECT_TRUE(fc.requests("POST", "/api/v1/acme").empty());

  // No -y and no input are needed, since the validation reply carries no terms URL. -a 0 asks for
  // the agent that the table shows as Random.
  auto withEAB = run({"acme", "add", "ca", "--eab-key", "kid-1", "--eab-hmac", "hmac-1", "--contact", "me@x",
                      "--caa-check", "--caa-check-ident", "ca.example", "-a", "0", "--csv"});
  EXPECT_EQ(withEAB.status, 0) << withEAB;
  auto posts = fc.requests("POST", "/api/v1/acme");
  ASSERT_EQ(posts.size(), 1u);
  auto body = json::parse(posts[0].body);
  EXPECT_EQ(body["eabKey"], "kid-1");
  EXPECT_EQ(body["eabHmac"], "hmac-1");
  EXPECT_EQ(body["contact"], "me@x");
  EXPECT_EQ(body["caaCheck"], true);
  EXPECT_EQ(body["caaIdent"], "ca.example");
  EXPECT_EQ(withEAB.out.find("hmac-1"), std::string::npos);
}

TEST_F(AcmeTest, Update) {
  // Members that no flag below touches, such as kid and caStatus, are set here so that the PUT can
  // show they survive the round trip.
  const json stored = account(
      5, "old", 1,
      {{"caaCheck", true}, {"caStatus", "valid"}, {"kid", "k5"}, {"createdAt", "2024-03-01T10:00:00Z"}});
  fc.on("GET", "/api/v1/acme/5", 200, stored.dump());
  fc.on("PUT", "/api/v1/acme/5", 200, stored.dump());
  fc.on("GET", "/api/v1/acme?", 200, harness::listBody({stored, account(6, "other", 0)}));
  fc.on("GET", "/api/v1/agents", 200, kAgents);

  // Arguments are checked before the network is touched. A filter alone does not count as a
  // change, so -f name=x still ends in "no flags provided", and --eab-key is known to add but not
  // to update.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"acme", "update", "0", "-y"}, "Error: ID must not be smaller than 1"},
      {{"acme", "update", "x", "-y"}, "Error: parsing \"x\": invalid syntax"},
      {{"acme", "update", "5"}, "Error: no flags provided"},
      {{"acme", "update", "5", "-f", "name=x"}, "Error: no flags provided"},
      {{"acme", "update", "5", "--eab-key", "k"}, "Error: unknown flag: --eab-key"},
  };
  for (const auto& c : refused) {
    auto res = run(c.args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), c.err);
  }
  EXPECT_TRUE(fc.requests().empty());

  // -y alone passes the check and sends the account back as read.
  auto unchanged = run({"acme", "update", "5", "-y", "--csv"});
  EXPECT_EQ(unchanged.status, 0) << unchanged;
  EXPECT_EQ(unchanged.out,
            "ID,Name,Directory URL,Agent,Contact Info,Check CAA\n"
            "5,old,https://ca.example/dir,edge1(1),ops@example.com,true\n");
  auto puts = fc.requests("PUT", "/api/v1/acme/5");
  ASSERT_EQ(puts.size(), 1u);
  // Both sides are parsed, so member order does not matter, but the set of members does: tosUrl
  // and eabRequired, for instance, go out with empty values, while an unset updatedAt is left out.
  EXPECT_EQ(json::parse(puts[0].body),
            json::parse(R"({"id":5,"agentId":1,"name":"old","dirUrl":"https://ca.example/dir",
      "contact":"ops@example.com","tosUrl":"","eabRequired":false,"eabKey":"","caStatus":"valid","caaCheck":true,
      "caaIdent":"","kid":"k5","keyPair":"","createdAt":"2024-03-01T10:00:00Z"})"));

  // Flags given replace their fields, defaults included; the closing list
  // is fetched without the filter.
  fc.clearRecords();
  auto changed = run({"acme", "u", "5", "-f", "name=old", "-n", "new", "--contact", "c@x", "-a", "2",
                      "--caa-check=false", "--caa-check-ident", "id", "--csv"},
                     "y\n");
  EXPECT_EQ(changed.status, 0) << changed;
  // Only the first line is compared: the list reply stays the stored account, so the row would
  // show the old values whatever was sent.
  EXPECT_EQ(changed.out.substr(0, changed.out.find('\n')),
            "Update ACME account? (y/N): ID,Name,Directory URL,Agent,"
            "Contact Info,Check CAA");
  puts = fc.requests("PUT", "/api/v1/acme/5");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].query, "name=old");
  auto body = json::parse(puts[0].body);
  EXPECT_EQ(body["name"], "new");
  EXPECT_EQ(body["contact"], "c@x");
  EXPECT_EQ(body["agentId"], 2);
  // The stored value is true, so this shows that an explicit false is taken as a given flag and
  // not mistaken for an absent one.
  EXPECT_EQ(body["caaCheck"], false);
  EXPECT_EQ(body["caaIdent"], "id");
  auto lists = fc.requests("GET", "/api/v1/acme");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].query, "");

  fc.clearRecords();
  auto declined = run({"acme", "update", "5", "--contact", "c@x"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Update ACME account? (y/N): ");
  EXPECT_TRUE(fc.requests("PUT", "/api/v1/acme/5").empty());
}

// The answer to the PUT is decoded into the account: an answer without an
// ID keeps the account's, so the closing list shows it.
TEST_F(AcmeTest, UpdateAnswerWithoutIDKeepsTheAccount) {
  fc.on("GET", "/api/v1/acme/5", 200, account(5, "a", 1).dump());
  // If this answer reset the ID to 0, the closing table would find no row for account 5. Keeping
  // the 5 from the GET prints it and still leaves out account 6.
  fc.on("PUT", "/api/v1/acme/5", 200, R"({"name":"b"})");
  fc.on("GET", "/api/v1/acme?", 200, harness::listBody({account(5, "b", 1), account(6, "other", 0)}));
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  for (const std::vector<std::string>& filter : {std::vector<std::string>{}, {"-f", "name=a"}}) {
    std::vector<std::string> args{"acme", "update", "5", "-n", "b", "-y", "--csv"};
    args.insert(args.end(), filter.begin(), filter.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out,
              "ID,Name,Directory URL,Agent,Contact Info,Check CAA\n"
              "5,b,https://ca.example/dir,edge1(1),ops@example.com,false\n");
  }
}

// Inspect masks the account's secrets.
TEST_F(AcmeTest, InspectMasksSecrets) {
  fc.on("GET", "/api/v1/acme/3", 200, account(3, "c", 0, {{"eabKey", "EABSECRET"}}).dump());
  auto insp = run({"acme", "inspect", "3"});
  EXPECT_EQ(insp.status, 0) << insp;
  // The output is a JSON array even for a single ID, indented by one space per level, with the ID
  // as the first member.
  EXPECT_EQ(insp.out.substr(0, 12), "[\n {\n  \"id\":");
  EXPECT_EQ(insp.out.find("EABSECRET"), std::string::npos) << insp.out;
}

TEST_F(AcmeTest, LookupDNS) {
  fc.on("POST", "/api/v1/acme/dns-record", 200, R"({"dnsRecord":"_acme-challenge.example.com"})");
  auto res = run({"acme", "lookup-dns", "Example.COM", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The first cell repeats the domain as typed, which is also how it is sent. The lower-case host
  // comes from the controller's answer, not from the command.
  EXPECT_EQ(res.out, "Domain,DNS-01 Challenge Host\nExample.COM,_acme-challenge.example.com\n");
  auto posts = fc.requests("POST", "/api/v1/acme/dns-record");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"domain":"Example.COM"})");
}

}  // namespace
