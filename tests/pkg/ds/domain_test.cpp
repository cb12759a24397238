/*
 * Decodes domain JSON into Domain, encodes it again and compares the text exactly, so key order,
 * defaults and left-out keys are all pinned down.
 */
#include "pkg/ds/domain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::ds {
namespace {

// The certificate member as written for a domain that has none. It closes the certificate object
// but not the domain around it, so a row using it appends one more brace.
constexpr std::string_view kNoCertificate =
    R"("certificate":{"id":0,"name":"","serial":"","commonName":"","san":null,"cipherSuites":null,)"
    R"("minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,)"
    R"("upstreamValidations":null,"locationType":0,"locationDetails":{}})";

TEST(Domain, RoundTrips) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;
  };
  // The first row gives a certificate with only four keys and expects the others filled with
  // defaults, while zemGroups, present in the input, is absent from the output.
  const std::vector<Case> cases = {
      {"answer",
       R"({"id":4,"fqdn":"*.shop.example.com","createdAt":"2026-05-01T09:30:00+02:00","updatedAt":"2026-05-02T00:00:00Z",)"
       R"("certificate":{"id":12,"name":"shop","locationType":1,"locationDetails":{"details":{"certificate":"C",)"
       R"("privateKey":"","separatePrivateKey":false}}},"zemGroups":[1]})",
       R"({"id":4,"fqdn":"*.shop.example.com","createdAt":"2026-05-01T09:30:00+02:00","updatedAt":"2026-05-02T00:00:00Z",)"
       R"("certificate":{"id":12,"name":"shop","serial":"","commonName":"","san":null,"cipherSuites":null,)"
       R"("minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,)"
       R"("upstreamValidations":null,"locationType":1,"locationDetails":{"details":{"certificate":"C",)"
       R"("privateKey":"","separatePrivateKey":false}}}})"},
      // Without fqdn and times those keys are left out; id and certificate
      // are always written.
      {"built from an ID", R"({"id":4})", R"({"id":4,)" + std::string(kNoCertificate) + "}"},
      {"null certificate", R"({"id":4,"fqdn":"","certificate":null,"createdAt":null})",
       R"({"id":4,)" + std::string(kNoCertificate) + "}"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(decode<Domain>(c.in)), c.out) << c.name;
}

}  // namespace
}  // namespace zelk::ds
