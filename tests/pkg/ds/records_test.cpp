// JSON forms of the session, error, log, command and identity records.
#include <gtest/gtest.h>

#include "pkg/ds/account.h"
#include "pkg/ds/command.h"
#include "pkg/ds/errors.h"
#include "pkg/ds/idp.h"
#include "pkg/ds/logentry.h"
#include "pkg/ds/org.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/role.h"
#include "pkg/ds/session.h"
#include "pkg/log/log.h"

namespace zelk::ds {
namespace {

// Optional keys disappear when unset (totpCode when empty, accountId when 0), while the required
// ones are written even when empty.
TEST(SessionBodies, KeysAsTheControllerReadsThem) {
  EXPECT_EQ(encode(Credentials{}), R"({"org":"","label":""})");
  EXPECT_EQ(encode(Credentials{"acme", "ci", "123456"}),
            R"({"org":"acme","label":"ci","totpCode":"123456"})");
  EXPECT_EQ(encode(MFACodeRequest{}), R"({"code":""})");
  EXPECT_EQ(encode(MFACodeRequest{"1", 7}), R"({"code":"1","accountId":7})");
  EXPECT_EQ(encode(SelectOrgRequest{12}), R"({"orgId":12})");
  EXPECT_EQ(decode<MFASetupResponse>(R"({"qrCodeUrl":"q","otpauthUrl":"otpauth://x"})").otpauthUrl,
            "otpauth://x");
  EXPECT_TRUE(decode<MFAVerifyResponse>(R"({"enabled":true})").enabled);
}

// An answer without "org" still decodes; the org keeps its default ID 0, which callers can test
// for.
TEST(WhoAmI, MissingOrgMeansNone) {
  const auto w =
      decode<WhoAmI>(R"({"account":{"id":3,"name":"alice","accountType":1,"role":{"id":2,"name":"admin"}},)"
                     R"("attachedOrgs":[{"id":1,"name":"a","accessTTL":"5m0s","refreshTTL":"24h0m0s"}],)"
                     R"("impersonation":{"active":true,"homeOrgId":9}})");
  EXPECT_EQ(w.org.id, 0);
  EXPECT_EQ(w.account.accountType, AccountType::SystemAdmin);
  EXPECT_EQ(w.account.role.name, "admin");
  ASSERT_EQ(w.attachedOrgs.size(), 1u);
  EXPECT_EQ(w.attachedOrgs[0].refreshTTL.ns, 24 * Duration::Hour);
  EXPECT_TRUE(w.impersonation.active);
  EXPECT_EQ(w.impersonation.homeOrgId, 9);
  // An optional key that the answer did not hold must not appear when the record is written again.
  EXPECT_EQ(encode(w).find("intermediateLogin"), std::string::npos);
}

// Detail values keep their JSON type: the text "7" stays a string and 3 stays a number.
TEST(ErrorMsg, DecodesDetailsAndWritesOnlyWhatIsSet) {
  const auto e = decode<ErrorMsg>(R"({"errorMsg":"not found","traceId":"t1","details":{"id":"7","n":3}})");
  EXPECT_EQ(e.errorMsg, "not found");
  EXPECT_TRUE(e.details.at("id").is_string());
  EXPECT_TRUE(e.details.at("n").is_number());
  ErrorMsg plain;
  plain.errorMsg = "boom";
  plain.traceId = "t";
  EXPECT_EQ(plain.ToJSON(), R"({"traceId":"t","errorMsg":"boom"})");
  // Setting the OAuth key switches ToJSON to the two-key OAuth form: errorMsg moves to
  // error_description and the trace ID is dropped.
  plain.oAuthErrorKey = "invalid_grant";
  EXPECT_EQ(plain.ToJSON(), R"({"error":"invalid_grant","error_description":"boom"})");
  EXPECT_EQ((OAuthError{"e", "why"}).Error(), "why");
  // An empty body is an error, not an empty record.
  EXPECT_THROW(decode<ErrorMsg>(""), DecodeError);
}

// Stands in for a real connection. The body is stored before failWith is returned, so a test can
// check the bytes even when the write is reported as failed.
struct FakeWriter : ResponseWriter {
  int status = 0;
  std::string body;
  std::string failWith;
  void writeHeader(int s) override { status = s; }
  std::string write(std::string_view b) override {
    body = b;
    return failWith;
  }
};

// Respond changes the record it is given: errorCode goes out as the HTTP status, then it and data
// are cleared and so stay out of the body. Details are still sent. A caller that needs the code
// afterwards must save it first.
TEST(ErrorMsg, RespondClearsCodeAndDataAndLogsAFailedWrite) {
  ErrorMsg e;
  e.errorCode = 404;
  e.errorMsg = "gone";
  e.data["x"] = 1;
  e.details["k"] = "v";
  FakeWriter w;
  Respond(e, w);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, R"({"errorMsg":"gone","details":{"k":"v"}})");
  EXPECT_EQ(e.errorCode, 0);
  EXPECT_TRUE(e.data.empty());

  ErrorMsg o;
  o.errorCode = 401;
  o.oAuthErrorKey = "invalid_token";
  o.errorMsg = "expired";
  FakeWriter broken;
  broken.failWith = "broken pipe";
  // Takes out earlier warnings, so that the single one counted below comes from this call.
  log::TakeQueued(log::Warning);
  Respond(o, broken);
  EXPECT_EQ(broken.body, R"({"error":"invalid_token","error_description":"expired"})");
  const auto queued = log::TakeQueued(log::Warning);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find("failed to write response, broken pipe ["), std::string::npos);
}

TEST(LogEntry, CreatedAtLeftOutWhenAbsentAndNestedNamesRead) {
  const auto l = decode<LogEntry>(
      R"({"id":1,"severity":2,"keyType":"agent","keyId":4,"account":{"id":3,"name":"bob"},"org":{"id":5,"name":"o"}})");
  EXPECT_EQ(SeverityText(l.severity), "Warning");
  EXPECT_EQ(l.account.name, "bob");
  EXPECT_EQ(l.org.id, 5);
  // The flat accountId stays 0 although the nested account has ID 3; reading one does not fill the
  // other. The 160 characters compared end inside the nested account's third key.
  const std::string out = encode(l);
  EXPECT_EQ(
      out.substr(0, 160),
      R"({"id":1,"traceId":"","keyType":"agent","keyId":4,"msg":"","accountId":0,"orgId":0,"clientIP":"",)"
      R"("severity":2,"sessionId":0,"account":{"id":3,"name":"bob","accou)");
}

// SetKey takes the type name from the argument's static type and the ID from the object, if there
// is one. Where no ID can be read, keyId keeps its former value, so the steps below build on each
// other.
TEST(LogEntry, SetKey) {
  LogEntry l;
  l.keyId = 99;
  l.SetKey(nullptr);
  EXPECT_EQ(l.keyType, "");
  EXPECT_EQ(l.keyId, 99);

  Account a;
  a.id = 7;
  l.SetKey(&a);
  EXPECT_EQ(l.keyType, "account");
  EXPECT_EQ(l.keyId, 7);

  // A null pointer still has a type, so keyType becomes "org" while the 7 from the account stays.
  const Org* none = nullptr;
  l.SetKey(none);
  EXPECT_EQ(l.keyType, "org");
  EXPECT_EQ(l.keyId, 7);

  // A string has a type name but no ID to copy.
  l.SetKey(std::string("x"));
  EXPECT_EQ(l.keyType, "string");
  EXPECT_EQ(l.keyId, 7);

  Role r;
  r.id = 2;
  l.SetKey(r);
  EXPECT_EQ(l.keyType, "role");
  EXPECT_EQ(l.keyId, 2);
}

// A request carries its answer fields too, at their defaults, and an absent error is written as
// null. Reading is looser: the second result lacks command, traceID and result and still decodes.
TEST(Command, RequestBodyHoldsEveryKey) {
  EXPECT_EQ(encode(Command{"ban req.url ~ .", "", 0, "", 0, std::nullopt}),
            R"({"command":"ban req.url ~ .","traceID":"","agentId":0,"result":"","status":0,"error":null})");
  const auto results = decode<List<Command>>(
      R"([{"command":"c","traceID":"t","agentId":1,"result":"ok","status":200,"error":null},)"
      R"({"agentId":2,"status":1,"error":"timeout"}])");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].error);
  EXPECT_EQ(results[1].error.value_or(""), "timeout");
}

// Plain encoding writes secrets as they are; masking has to be asked for. The mask has eight stars
// for one, two or six characters, so it does not show the length, and an empty salt stays empty.
TEST(Identity, AccountAddBodyAndMaskedSecrets) {
  Account a;
  a.name = "alice";
  EXPECT_EQ(encode(a),
            R"({"id":0,"name":"alice","accountType":0,"email":"","uid":"","password":"","salt":"",)"
            R"("locked":false,"mfaEnabled":false,"attributes":null,"createdAt":null,"updatedAt":null,)"
            R"("role":{"id":0,"name":"","orgId":0,"description":"","accessRights":null}})");
  a.password = "s3cret";
  EXPECT_NE(encode(a).find(R"("password":"s3cret","salt":"")"), std::string::npos);
  EXPECT_NE(encode(a, Layout::Compact, Secrets::Mask).find(R"("password":"********","salt":"")"),
            std::string::npos);

  Session s;
  s.idpRefreshToken = "r";
  s.stateToken = "st";
  const std::string shown = encode(s, Layout::Compact, Secrets::Mask);
  EXPECT_NE(shown.find(R"("stateToken":"********","idpRefreshToken":"********")"), std::string::npos);
  // An unset expiry is written as the zero time, not as null.
  EXPECT_NE(shown.find(R"("expire":"0001-01-01T00:00:00Z")"), std::string::npos);

  IDP idp;
  idp.clientSecret = "cs";
  EXPECT_NE(encode(idp, Layout::Compact, Secrets::Mask).find(R"("clientSecret":"********")"),
            std::string::npos);
}

// Custom session keys start with a capital, unlike those of the other records here. An org's
// lifetimes can be read from text ("5m") or from nanoseconds (86400000000000, which is 24 h).
TEST(Identity, CustomSessionAndMembership) {
  EXPECT_EQ(encode(CustomSession{Duration(Duration::Hour).toString(), "", 0}),
            R"({"Expire":"1h0m0s","Label":"","RoleID":0})");
  const auto o = decode<Org>(R"({"id":1,"accounts":null,"accessTTL":"5m","refreshTTL":86400000000000})");
  // With a null account list nobody is a member, not even ID 0.
  EXPECT_FALSE(o.IsMember(0));
  EXPECT_EQ(o.accessTTL.toString(), "5m0s");
  const auto m = decode<Org>(R"({"accounts":[{"id":4}]})");
  EXPECT_TRUE(m.IsMember(4));
  EXPECT_FALSE(m.IsMember(5));
  // Perm's ID is left out when 0, its times when absent.
  EXPECT_EQ(encode(Perm{}).substr(0, 40), R"({"resourceType":"","accountId":0,"orgId")");
}

}  // namespace
}  // namespace zelk::ds
