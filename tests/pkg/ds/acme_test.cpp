#include "pkg/ds/acme.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelk::ds {
namespace {

template <class T>
std::string roundTrip(std::string_view json) {
  return encode(decode<T>(json));
}

const char* const kAccount =
    R"({"id":3,"agentId":0,"name":"le-prod","dirUrl":"https://acme.example/directory",)"
    R"("contact":"ops@example.com","tosUrl":"https://acme.example/tos?v=2&lang=en","eabRequired":true,)"
    R"("eabKey":"kid-1","eabHmac":"c2VjcmV0","caStatus":"valid","caaCheck":true,"caaIdent":"",)"
    R"("kid":"https://acme.example/acct/9","keyPair":"-----BEGIN EC PRIVATE KEY-----\nMHc\n",)"
    R"("createdAt":"2026-03-01T09:00:00+01:00","updatedAt":"2026-03-02T10:00:00.5Z","orders":7})";

TEST(ACMEAccount, AnswerRoundTrip) {
  EXPECT_EQ(roundTrip<ACMEAccount>(kAccount),
            R"({"id":3,"agentId":0,"name":"le-prod","dirUrl":"https://acme.example/directory",)"
            R"("contact":"ops@example.com","tosUrl":"https://acme.example/tos?v=2\u0026lang=en",)"
            R"("eabRequired":true,"eabKey":"kid-1","eabHmac":"c2VjcmV0","caStatus":"valid","caaCheck":true,)"
            R"("caaIdent":"","kid":"https://acme.example/acct/9",)"
            R"("keyPair":"-----BEGIN EC PRIVATE KEY-----\nMHc\n",)"
            R"("createdAt":"2026-03-01T09:00:00+01:00","updatedAt":"2026-03-02T10:00:00.5Z"})");
}

TEST(ACMEAccount, NewAccountBodyLeavesOutHmacAndTimes) {
  ACMEAccount body;
  body.name = "staging";
  body.dirUrl = "https://acme.example/dir";
  EXPECT_EQ(encode(body),
            R"({"id":0,"agentId":0,"name":"staging","dirUrl":"https://acme.example/dir","contact":"",)"
            R"("tosUrl":"","eabRequired":false,"eabKey":"","caStatus":"","caaCheck":false,"caaIdent":"",)"
            R"("kid":"","keyPair":""})");
}

TEST(ACMEAccount, PrintedFormsMaskTheKeys) {
  const auto account = decode<ACMEAccount>(kAccount);
  EXPECT_EQ(encode(account, Layout::Indent1, Secrets::Mask),
            "{\n"
            " \"id\": 3,\n"
            " \"agentId\": 0,\n"
            " \"name\": \"le-prod\",\n"
            " \"dirUrl\": \"https://acme.example/directory\",\n"
            " \"contact\": \"ops@example.com\",\n"
            " \"tosUrl\": \"https://acme.example/tos?v=2\\u0026lang=en\",\n"
            " \"eabRequired\": true,\n"
            " \"eabKey\": \"********\",\n"
            " \"eabHmac\": \"********\",\n"
            " \"caStatus\": \"valid\",\n"
            " \"caaCheck\": true,\n"
            " \"caaIdent\": \"\",\n"
            " \"kid\": \"https://acme.example/acct/9\",\n"
            " \"keyPair\": \"********\",\n"
            " \"createdAt\": \"2026-03-01T09:00:00+01:00\",\n"
            " \"updatedAt\": \"2026-03-02T10:00:00.5Z\"\n"
            "}");
  // Empty keys stay empty when masked, and the hmac stays out.
  const std::string bare = encode(ACMEAccount{}, Layout::Compact, Secrets::Mask);
  EXPECT_NE(bare.find(R"("eabKey":"","caStatus")"), std::string::npos) << bare;
  EXPECT_NE(bare.find(R"("keyPair":"")"), std::string::npos) << bare;
}

TEST(ACMEBodies, RoundTrips) {
  struct Case {
    std::string name, in, out;
    std::string (*roundTrip)(std::string_view);
  };
  const Case cases[] = {
      {"revocation reason as its number", R"({"reason":4})", R"({"reason":4})", roundTrip<ACMERevoke>},
      {"directory check", R"({"agentId":2,"dirUrl":"https://acme.example/dir"})",
       R"({"agentId":2,"dirUrl":"https://acme.example/dir"})", roundTrip<ReqAcmeDirectoryURL>},
      {"directory answer", R"({"valid":false,"error":"not an ACME directory","eabRequired":false})",
       R"({"valid":false,"error":"not an ACME directory","tosUrl":"","eabRequired":false})",
       roundTrip<RespAcmeDirectoryURL>},
      {"dns lookup", R"({"domain":"shop.example.com"})", R"({"domain":"shop.example.com"})",
       roundTrip<ReqAcmeDNSRecord>},
      {"dns answer", R"({"dnsRecord":"_acme-challenge.shop.example.com"})",
       R"({"dnsRecord":"_acme-challenge.shop.example.com"})", roundTrip<RespAcmeDNSRecord>},
  };
  for (const auto& c : cases) EXPECT_EQ(c.roundTrip(c.in), c.out) << c.name;
  EXPECT_EQ(encode(ACMERevoke{AcmeRevocationReason::KeyCompromised}), R"({"reason":1})");
}

}  // namespace
}  // namespace zelk::ds
