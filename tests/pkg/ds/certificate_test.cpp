/*
 * Exercises the TLS certificate record from its JSON form to the answers computed from it. Tests
 * that start from JSON go through a small decode helper, then compare re-encoded text, getter
 * results or the text of a thrown DecodeError; others fill the record's fields directly. The
 * location type ties much of it together: it selects which kind of details the decoder builds,
 * which getter succeeds and how deployability is judged. Expected JSON is matched as exact text,
 * so member order, null against empty list and escaping all count. Most tests run a table of cases
 * under SCOPED_TRACE, so a failure names its input.
 */
#include "pkg/ds/certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/ds/certificate_usage.h"

namespace zelk::ds {
namespace {

// A default record still writes most keys: unset lists and times become null, unset strings become
// "". The keys sha, createdAt and extended are missing here because they are written only when
// they hold something.
constexpr std::string_view kZeroCertificate =
    R"({"id":0,"name":"","serial":"","commonName":"","san":null,"cipherSuites":null,"minVersion":"",)"
    R"("maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,"upstreamValidations":null,)"
    R"("locationType":0,"locationDetails":{}})";

// Input that cannot be decoded leaves here as a DecodeError, which the tests on malformed input
// catch.
CertificateTLS certificate(std::string_view json) {
  return decode<CertificateTLS>(json);
}

// The input's \n sits in a raw string, so it is a JSON escape that has to be decoded to a newline
// and escaped again on output.
TEST(CertificateTLS, AcmeAnswerRoundTrip) {
  // Unknown keys at both levels are dropped, the absent updatedAt stays out,
  // the snake-case keys of the ACME details keep their spelling.
  const std::string in = R"({"id":12,"name":"shop-acme","serial":"04:ab","commonName":"shop.example.com",
    "san":["shop.example.com","*.shop.example.com"],"cipherSuites":["TLS_AES_128_GCM_SHA256"],
    "minVersion":"TLSv1.2","maxVersion":"TLSv1.3","sha":"9f86d0","loadAllSans":true,
    "notBefore":"2026-11-01T00:00:00Z","notAfter":"2027-01-30T00:00:00.5+02:00","upstreamValidations":[],
    "locationType":3,"createdAt":"2026-11-01T00:00:05.250Z","foo":"bar",
    "locationDetails":{"details":{"certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n","privateKey":"k<&>",
      "separatePrivateKey":true,"fqdns":["shop.example.com"],"acmeId":2,"renewCheck":null,
      "renewStart":"2026-12-31T00:00:00Z","retryCount":1,"valid":true,"state":3,"error":"",
      "httpChallenge":true,"dnsChallenge":false,"renewed_at":"2026-11-01T00:00:04Z","updated_at":null,
      "maxRetries":5,"unknownInDetails":1}}})";
  const CertificateTLS c = certificate(in);
  EXPECT_EQ(encode(c),
            R"({"id":12,"name":"shop-acme","serial":"04:ab","commonName":"shop.example.com",)"
            R"("san":["shop.example.com","*.shop.example.com"],"cipherSuites":["TLS_AES_128_GCM_SHA256"],)"
            R"("minVersion":"TLSv1.2","maxVersion":"TLSv1.3","sha":"9f86d0","loadAllSans":true,)"
            R"("notBefore":"2026-11-01T00:00:00Z","notAfter":"2027-01-30T00:00:00.5+02:00",)"
            R"("upstreamValidations":[],"locationType":3,"createdAt":"2026-11-01T00:00:05.25Z",)"
            R"("locationDetails":{"details":{"certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n",)"
            R"("privateKey":"k\u003c\u0026\u003e","separatePrivateKey":true,"fqdns":["shop.example.com"],)"
            R"("acmeId":2,"renewCheck":null,"renewStart":"2026-12-31T00:00:00Z","retryCount":1,"valid":true,)"
            R"("state":3,"error":"","httpChallenge":true,"dnsChallenge":false,)"
            R"("renewed_at":"2026-11-01T00:00:04Z","updated_at":null,"maxRetries":5}}})");
  auto acme = c.GetDatabaseACMEDetails();
  // ASSERT ends the test here on an error, so the checks below don't run on a value that was never
  // filled.
  ASSERT_TRUE(acme.ok()) << acme.error;
  EXPECT_EQ(acme.value.acmeId, 2);
  // The JSON number 3 in state reads as Obtained.
  EXPECT_EQ(acme.value.state, AcmeState::Obtained);
  EXPECT_TRUE(acme.value.http);
  ASSERT_TRUE(acme.value.renewedAt.has_value());
  // A null time decodes to an empty optional, yet its key is still written as null in the text
  // above, unlike the top-level updatedAt, which is left out when absent.
  EXPECT_FALSE(acme.value.updatedAt.has_value());
}

// Masking is a choice made at encoding time: the default call writes the private key in clear, so
// callers that display a record must ask for Secrets::Mask.
TEST(CertificateTLS, ZeroRecordAndDatabaseKeyMasked) {
  EXPECT_EQ(encode(CertificateTLS()), kZeroCertificate);

  CertificateTLS c;
  c.id = 3;
  c.name = "db";
  c.locationType = CertificateLocation::Database;
  // Aggregate initialisation follows the declaration order: certificate, private key, then the
  // separatePrivateKey flag.
  c.locationDetails.details = DatabaseDetails{"CERT", "KEY", true};
  const std::string body = encode(c);
  // The search covers only the details fragment, so the other members of the record may change
  // without touching this check.
  EXPECT_NE(body.find(R"("locationDetails":{"details":{"certificate":"CERT","privateKey":"KEY",)"
                      R"("separatePrivateKey":true}})"),
            std::string::npos)
      << body;
  const std::string shown = encode(c, Layout::Indent1, Secrets::Mask);
  // The three-letter KEY is shown as eight asterisks, so the mask does not give away the length.
  // Indent1 adds one space per level: details sits two levels deep and gets two spaces, its
  // members get three.
  EXPECT_NE(shown.find("  \"details\": {\n   \"certificate\": \"CERT\",\n   \"privateKey\": \"********\",\n"),
            std::string::npos)
      << shown;
  // An empty key is shown as it is, not as a mask.
  c.locationDetails.details = DatabaseDetails{"CERT", "", false};
  EXPECT_NE(encode(c, Layout::Compact, Secrets::Mask).find(R"("privateKey":"")"), std::string::npos);
}

// The details can be typed only once locationType is known, and JSON members may come in either
// order, so the decoder has to settle the type before it interprets the details.
TEST(CertificateTLS, DetailsFollowTheFinalLocationType) {
  // The stray x is an unknown key, so it must vanish from each written form.
  const std::string disk =
      R"({"certificatePath":"/etc/c.pem","privateKeyPath":"/etc/k.pem","separatePrivateKey":true,"x":1})";
  struct Case {
    std::string name;
    std::string json;
    std::size_t kind;  // variant index: 0 none, 1 database, 2 disk, 3 ACME
    std::string writtenDetails;
  };
  // Three outcomes are told apart. A known type with locationDetails present, even as null or {},
  // yields default details of that kind. A known type without the locationDetails key yields none,
  // and so does an unknown type, whatever the details contain. Disk details read as ACME keep only
  // separatePrivateKey, the one key the two kinds share, so it is true while the rest stay at
  // their defaults.
  const std::vector<Case> cases = {
      {"disk", R"({"locationType":2,"locationDetails":{"details":)" + disk + "}}", 2,
       R"({"details":{"certificatePath":"/etc/c.pem","privateKeyPath":"/etc/k.pem","separatePrivateKey":true}})"},
      {"type after details", R"({"locationDetails":{"details":)" + disk + R"(},"locationType":2})", 2,
       R"({"details":{"certificatePath":"/etc/c.pem","privateKeyPath":"/etc/k.pem","separatePrivateKey":true}})"},
      {"keys in other case", R"({"LOCATIONTYPE":2,"locationdetails":{"Details":)" + disk + "}}", 2,
       R"({"details":{"certificatePath":"/etc/c.pem","privateKeyPath":"/etc/k.pem","separatePrivateKey":true}})"},
      {"unknown type 0", R"({"locationType":0,"locationDetails":{"details":)" + disk + "}}", 0, "{}"},
      {"unknown type 7", R"({"locationType":7,"locationDetails":{"details":)" + disk + "}}", 0, "{}"},
      {"null details object", R"({"locationType":1,"locationDetails":null})", 1,
       R"({"details":{"certificate":"","privateKey":"","separatePrivateKey":false}})"},
      {"null details member", R"({"locationType":2,"locationDetails":{"details":null}})", 2,
       R"({"details":{"certificatePath":"","privateKeyPath":"","separatePrivateKey":false}})"},
      {"no details member", R"({"locationType":2,"locationDetails":{}})", 2,
       R"({"details":{"certificatePath":"","privateKeyPath":"","separatePrivateKey":false}})"},
      {"no locationDetails", R"({"locationType":1})", 0, "{}"},
      {"disk details under ACME", R"({"locationType":3,"locationDetails":{"details":)" + disk + "}}", 3,
       R"({"details":{"certificate":"","privateKey":"","separatePrivateKey":true,"fqdns":null,"acmeId":0,)"
       R"("renewCheck":null,"renewStart":null,"retryCount":0,"valid":false,"state":0,"error":"",)"
       R"("httpChallenge":false,"dnsChallenge":false,"renewed_at":null,"updated_at":null,"maxRetries":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CertificateTLS cert = certificate(c.json);
    EXPECT_EQ(cert.locationDetails.details.index(), c.kind);
    // HasDetails has to agree with the variant: index 0 is the empty alternative, and every other
    // index counts as set, even when its fields are all defaults.
    EXPECT_EQ(cert.HasDetails(), c.kind != 0);
    const std::string out = encode(cert);
    // The added brace closes the certificate, which also proves that locationDetails is the last
    // member written when extended is absent.
    EXPECT_NE(out.find(R"("locationDetails":)" + c.writtenDetails + "}"), std::string::npos) << out;
  }
}

// Decoding into a used record starts from a clean one: keys missing from the JSON reset their
// fields instead of keeping old values, and the earlier disk details go too.
TEST(CertificateTLS, DecodingReplacesTheRecord) {
  CertificateTLS c;
  c.name = "old";
  c.locationType = CertificateLocation::Disk;
  c.locationDetails.details = DiskDetails{"/a", "/b", false};
  decodeInto(R"({"id":4})", c);
  EXPECT_EQ(c.id, 4);
  EXPECT_EQ(c.name, "");
  EXPECT_FALSE(c.HasDetails());
}

TEST(CertificateTLS, MalformedInputFailsWithTheField) {
  struct Case {
    std::string json;
    // Looked for as a substring of what(), so text around it is allowed.
    std::string message;
  };
  // The message carries the full member path, through nested certificates as well. A wrong value
  // is reported even when locationType follows the details, as in the separatePrivateKey case.
  // With the unknown type 7, locationDetails must still be an object, although its content would
  // not be kept.
  const std::vector<Case> cases = {
      {R"([])", "json: cannot decode array into value of type CertificateTLS"},
      {R"({"locationType":"1"})",
       "json: cannot decode string into field CertificateTLS.locationType of type int64"},
      {R"({"locationType":1,"locationDetails":5})",
       "json: cannot decode number 5 into field CertificateTLS.locationDetails of type "
       "CertificateLocationDetails"},
      {R"({"locationType":7,"locationDetails":"x"})",
       "json: cannot decode string into field CertificateTLS.locationDetails of type "
       "CertificateLocationDetails"},
      {R"({"locationType":2,"locationDetails":{"details":[1]}})",
       "json: cannot decode array into field CertificateTLS.locationDetails.details of type DiskDetails"},
      {R"({"locationDetails":{"details":{"separatePrivateKey":"yes"}},"locationType":1})",
       "json: cannot decode string into field CertificateTLS.locationDetails.details.separatePrivateKey of "
       "type bool"},
      {R"({"locationType":3,"locationDetails":{"details":{"fqdns":{"a":1}}}})",
       "json: cannot decode object into field CertificateTLS.locationDetails.details.fqdns of type array"},
      {R"({"locationType":3,"locationDetails":{"details":{"renewStart":"tomorrow"}}})",
       R"(parsing time "tomorrow")"},
      {R"({"extended":{"linkedAgents":{}}})",
       "json: cannot decode object into field CertificateTLS.extended.linkedAgents of type array"},
      {R"({"extended":{"linkedAgents":[{"certificate":{"locationType":1,"locationDetails":{"details":true}}}]}})",
       "json: cannot decode bool into field "
       "CertificateTLS.extended.linkedAgents.certificate.locationDetails.details "
       "of type DatabaseDetails"},
      {R"({"locationType":1,"locationDetails":{"details":{"certificate":)", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      certificate(c.json);
      // Reached only when decoding did not throw. ADD_FAILURE records the miss and lets the
      // remaining cases run.
      ADD_FAILURE() << "decoded without error";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A listing checks the certificates it reads against their codec without
// building them, and leaves out what it does not show once the check has
// passed: the check must take the storage kind as reading does (a later null
// keeps an earlier kind), or the listing shows what reading refuses.
TEST(CertificateTLS, ListingRefusesWhatReadingRefuses) {
  // The number 5 is wrong for the certificate string of database details, so this fragment is
  // refused under type 1 but accepted under type 0, where the details are not interpreted.
  const std::string badDetails = R"("locationDetails":{"details":{"certificate":5}})";
  const std::string refusal =
      "json: cannot decode number 5 into field CertificateTLS.locationDetails.details.certificate of type "
      "string";
  struct Case {
    std::string json;
    std::string error;  // of reading the certificate, empty when it reads
  };
  // Repeated keys decide the kind: a later number replaces an earlier one, a later null does not.
  // So 1 then null stays 1 and the bad details are refused, while 1 then 0 ends at 0 and the same
  // details pass. LocationType in other case counts as the same key, and the last case shows that
  // good details pass under the kept type.
  const std::vector<Case> cases = {
      {R"({"id":2,"name":"c","locationType":1,"locationType":null,)" + badDetails + "}", refusal},
      {R"({"locationType":1,"LocationType":null,)" + badDetails + "}", refusal},
      {"{" + badDetails + R"(,"locationType":1,"locationType":null})", refusal},
      {R"({"locationType":null,"locationType":1,)" + badDetails + "}", refusal},
      {R"({"locationType":1,"locationType":0,)" + badDetails + "}", ""},
      {R"({"locationType":1,"locationType":null,"locationDetails":{"details":{"certificate":"p"}}})", ""},
  };
  // Only name is kept, so the faulty details would not appear in the listing; the refusal must
  // come from the check, not from writing them.
  const KeyFilter keep(std::vector<std::string>{"name"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Stays empty when decoding succeeds, so one comparison with c.error covers both outcomes.
    std::string read;
    try {
      certificate(c.json);
    } catch (const DecodeError& e) {
      read = e.what();
    }
    EXPECT_EQ(read, c.error);
    // The check works on the parsed document and answers only yes or no; it must say yes exactly
    // when reading gives no error.
    EXPECT_EQ(Codec<CertificateTLS>::accepts(JsonDocument::parse(c.json).root()), c.error.empty());
    ListReader<List<CertificateTLS>> listing(&keep);
    // The certificate is wrapped as a one-element array. This call is outside the try, so a
    // DecodeError is expected from finish; one thrown here would escape and fail the test.
    listing.feed("[" + c.json + "]");
    std::string listed;
    try {
      listing.finish();
    } catch (const DecodeError& e) {
      listed = e.what();
    }
    // The listing must give the same message as the direct read, with the path starting at
    // CertificateTLS and no list index in front.
    EXPECT_EQ(listed, c.error);
  }
}

// Getters return a value together with an error text. They distinguish a wrong location type, a
// right type with nothing set, and details that contradict the type.
TEST(CertificateTLS, DetailsGetters) {
  const CertificateTLS disk = certificate(
      R"({"locationType":2,"locationDetails":{"details":{"certificatePath":"/c","privateKeyPath":"/k","separatePrivateKey":true}}})");
  auto d = disk.GetDiskDetails();
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.value.certificatePath, "/c");
  EXPECT_EQ(d.value.privateKeyPath, "/k");
  EXPECT_TRUE(d.value.separatePrivateKey);

  auto wrong = disk.GetDatabaseDetails();
  EXPECT_EQ(wrong.error, "wrong locationType: Disk");
  // On error the value is still there, but default-constructed, so callers must look at ok() or
  // error first.
  EXPECT_EQ(wrong.value.certificate, "");
  EXPECT_EQ(disk.GetDatabaseACMEDetails().error, "wrong locationType: Disk");
  EXPECT_EQ(CertificateTLS().GetDiskDetails().error, "wrong locationType: Unknown");

  const CertificateTLS notSet = certificate(R"({"locationType":1})");
  EXPECT_EQ(notSet.GetDatabaseDetails().error, "database details not set");
  EXPECT_EQ(certificate(R"({"locationType":2})").GetDiskDetails().error, "disk details not set");
  EXPECT_EQ(certificate(R"({"locationType":3})").GetDatabaseACMEDetails().error, "ACME details not set");
  // An explicit null counts as set with default details, while leaving the key out, as above,
  // gives the "not set" error.
  EXPECT_TRUE(certificate(R"({"locationType":1,"locationDetails":null})").GetDatabaseDetails().ok());

  // Details of another kind can only be set in code.
  CertificateTLS mismatched;
  mismatched.locationType = CertificateLocation::ACMEDB;
  mismatched.locationDetails.details = DiskDetails{};
  EXPECT_EQ(mismatched.GetDatabaseACMEDetails().error,
            "LocationDetails does not match LocationType: ACME-DB");
  // For an ACME certificate IsDeployable needs the details, so the getter's error is passed on and
  // the answer is false.
  const auto deployable = mismatched.IsDeployable();
  EXPECT_FALSE(deployable.value);
  EXPECT_EQ(deployable.error, "LocationDetails does not match LocationType: ACME-DB");
}

// Only ACME certificates depend on their details: they are deployable when valid is true. A false
// valid is a plain no with an empty error, whereas missing ACME details give a no with an error.
// Database and disk certificates are deployable even with nothing set.
TEST(CertificateTLS, IsDeployable) {
  struct Case {
    std::string json;
    bool deployable;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"locationType":1})", true, ""},
      {R"({"locationType":2,"locationDetails":{"details":{}}})", true, ""},
      {R"({"locationType":3,"locationDetails":{"details":{"valid":true}}})", true, ""},
      {R"({"locationType":3,"locationDetails":{"details":{"valid":false}}})", false, ""},
      {R"({"locationType":3})", false, "ACME details not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = certificate(c.json).IsDeployable();
    EXPECT_EQ(r.value, c.deployable);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(CertificateTLS, RemainingDays) {
  // The nonzero nanoseconds leave room to move one nanosecond either way, so the cases below can
  // test both sides of a full day.
  const Time now = Time::fromUnix(1'800'000'000, 250'000'000);
  constexpr std::int64_t kDay = 86400;
  struct Case {
    std::optional<Time> notAfter;
    std::int64_t days;
  };
  // Days are cut toward zero: 10.5 days left gives 10, and 10.5 days past gives -10. One
  // nanosecond short of a full day gives 0 on both sides. So 0 can mean no date, a zero time, less
  // than a day left, or expired for less than a day; callers cannot use it alone to detect expiry.
  const std::vector<Case> cases = {
      {std::nullopt, 0},
      {Time{}, 0},
      {Time::fromUnix(now.unixSec + 10 * kDay + kDay / 2, now.nsec), 10},
      {Time::fromUnix(now.unixSec + kDay, now.nsec), 1},
      {Time::fromUnix(now.unixSec + kDay, now.nsec - 1), 0},
      {Time::fromUnix(now.unixSec + 3600, 0, 7200), 0},
      // Expired certificates count down below zero, never up again.
      {Time::fromUnix(now.unixSec - 10 * kDay - kDay / 2, now.nsec), -10},
      {Time::fromUnix(now.unixSec - kDay, now.nsec), -1},
      {Time::fromUnix(now.unixSec - kDay, now.nsec + 1), 0},
      {Time::fromUnix(now.unixSec - 60, now.nsec), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CertificateTLS c;
    c.notAfter = cases[i].notAfter;
    EXPECT_EQ(c.RemainingDays(now), cases[i].days);
  }
}

TEST(CertificateTLS, TLSVersionsAndCipherSuites) {
  CertificateTLS c;
  struct Case {
    std::string text;
    std::uint16_t number;
  };
  // Only the three exact spellings are recognised. Anything else, including the empty string,
  // lower case and TLSv1.0, falls back to 0x0304, which is TLS 1.3, for the minimum as well as the
  // maximum.
  for (const Case& v : std::vector<Case>{{"TLSv1.1", 0x0302},
                                         {"TLSv1.2", 0x0303},
                                         {"TLSv1.3", 0x0304},
                                         {"", 0x0304},
                                         {"tlsv1.1", 0x0304},
                                         {"TLSv1.0", 0x0304}}) {
    c.minVersion = v.text;
    c.maxVersion = v.text;
    EXPECT_EQ(c.GetMinVersionAsUint16(), v.number) << v.text;
    EXPECT_EQ(c.GetMaxVersionAsUint16(), v.number) << v.text;
  }

  EXPECT_TRUE(c.GetCipherSuitesAsUint16().empty());
  c.cipherSuites = std::vector<std::string>{"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_NOT_A_SUITE",
                                            "tls_aes_128_gcm_sha256", "TLS_AES_256_GCM_SHA384",
                                            "TLS_RSA_WITH_RC4_128_SHA"};
  // Names must match exactly, and those not accepted are skipped without an error: of five
  // entries, the first gives 0xc02f and the fourth 0x1302. The RC4 suite is dropped even though it
  // is a registered name.
  EXPECT_EQ(c.GetCipherSuitesAsUint16(), (std::vector<std::uint16_t>{0xc02f, 0x1302}));
}

TEST(CertificateTLS, SANMatching) {
  CertificateTLS c;
  // An empty domain list is supported even by a certificate without names, since there is nothing
  // left to match.
  EXPECT_TRUE(c.SupportDomains({}));
  Domain shop;
  shop.fqdn = "shop.example.com";
  EXPECT_FALSE(c.SupportDomains(std::vector<Domain>{shop}));
  EXPECT_FALSE(c.SupportHostname("shop.example.com"));

  c.san = std::vector<std::string>{"*.example.com", "static.example.org"};
  struct Case {
    std::string host;
    bool supported;
  };
  // The wildcard stands for exactly one label, so *.example.com covers shop.example.com but
  // neither a.shop.example.com nor example.com itself. Letter case is ignored, and an empty host
  // never matches.
  for (const Case& h : std::vector<Case>{{"shop.example.com", true},
                                         {"SHOP.Example.COM", true},
                                         {"a.shop.example.com", false},
                                         {"example.com", false},
                                         {"static.example.org", true},
                                         {"", false}}) {
    EXPECT_EQ(c.SupportHostname(h.host), h.supported) << h.host;
  }

  Domain bare;
  bare.fqdn = "example.com";
  Domain other;
  other.fqdn = "static.example.org";
  EXPECT_TRUE(c.SupportDomains(std::vector<Domain>{shop, other}));
  // Every domain has to be covered: shop and other match, but bare is example.com, which the
  // wildcard leaves out, so the whole list is refused.
  EXPECT_FALSE(c.SupportDomains(std::vector<Domain>{shop, bare, other}));
}

TEST(CertificateTLS, SNINames) {
  CertificateTLS c;
  EXPECT_TRUE(c.SNINames().empty());
  c.commonName = "  Shop.Example.COM\t";
  c.san = std::vector<std::string>{"shop.example.com", "", "  ", "Www.Example.com", "www.example.com"};
  EXPECT_EQ(c.SNINames(), (std::vector<std::string>{"shop.example.com", "www.example.com"}));
}

// A certificate's usage data can itself contain certificates, so extended is an optional,
// separately held member; null and a missing key both leave it unset.
TEST(ExtendedInformation, HeldByReference) {
  // Without "extended" the member stays absent and the key out.
  const CertificateTLS plain = certificate(R"({"id":1,"extended":null})");
  EXPECT_FALSE(plain.extended);
  EXPECT_EQ(encode(plain).find("extended"), std::string::npos);

  const CertificateTLS empty = certificate(
      R"({"id":1,"extended":{"linkedAgents":[],"possibleAgents":[],"linkedRouters":[],"possibleRouters":[],)"
      R"("linkedDomains":[],"possibleDomains":[],"possibleFQDNs":[]}})");
  ASSERT_TRUE(empty.extended);
  const std::string out = encode(empty);
  // An extended object whose lists are all empty is still written, each list as [], and it follows
  // locationDetails as the last member.
  EXPECT_NE(out.find(R"("locationDetails":{},"extended":{"linkedAgents":[],"possibleAgents":[],)"
                     R"("linkedRouters":[],"possibleRouters":[],"linkedDomains":[],"possibleDomains":[],)"
                     R"("possibleFQDNs":[]}})"),
            std::string::npos)
      << out;

  // Nested components carry certificates of their own, with usage again.
  const CertificateTLS nested = certificate(
      R"({"id":1,"extended":{"linkedDomains":[{"id":5,"fqdn":"a.example.com",)"
      R"("certificate":{"id":1,"extended":{"possibleFQDNs":["b.example.com"]}}}],"possibleFQDNs":null}})");
  ASSERT_TRUE(nested.extended);
  // These ASSERTs guard the accesses after them: without an extended member or a first domain, the
  // next lines would read something that does not exist.
  ASSERT_EQ(nested.extended->linkedDomains.size(), 1u);
  const CertificateTLS& inner = nested.extended->linkedDomains[0].certificate;
  ASSERT_TRUE(inner.extended);
  EXPECT_EQ(inner.extended->possibleFQDNs, (List<std::string>{std::vector<std::string>{"b.example.com"}}));

  // Copies are deep.
  CertificateTLS copy = nested;
  copy.extended->linkedDomains[0].fqdn = "changed";
  // The copy owns its own extended data, so editing it must leave the source unchanged; a shared
  // pointer would let the edit show through here.
  EXPECT_EQ(nested.extended->linkedDomains[0].fqdn, "a.example.com");
}

TEST(CipherSuitesByVersion, RoundTrip) {
  const auto v = decode<CipherSuitesByVersion>(
      R"({"TLSv1.3":["TLS_AES_128_GCM_SHA256"],"TLSv1.1":[],"TLSv1.2":["A","B"]})");
  // Versions are written in ascending order whatever the input order, here 1.3 first. An empty
  // list stays [], while an unset one is written as null, as the default value below shows.
  EXPECT_EQ(encode(v), R"({"TLSv1.1":[],"TLSv1.2":["A","B"],"TLSv1.3":["TLS_AES_128_GCM_SHA256"]})");
  EXPECT_EQ(encode(CipherSuitesByVersion{}), R"({"TLSv1.1":null,"TLSv1.2":null,"TLSv1.3":null})");
}

}  // namespace
}  // namespace zelk::ds
