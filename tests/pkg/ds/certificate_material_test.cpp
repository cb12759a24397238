#include "pkg/ds/certificate_material.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pkg/ds/certificate_usage.h"
#include "pkg/file/file.h"
#include "tests/pkg/ds/pg_row_builder.h"

namespace zelk::ds {
namespace {

using testing::HasSubstr;

// ---- test material, made with OpenSSL at run time --------------------------------

constexpr std::int64_t kDay = 86400;

std::int64_t nowUnix() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

using Key = std::shared_ptr<EVP_PKEY>;

Key rsaKey() {
  static const Key key(EVP_RSA_gen(2048), EVP_PKEY_free);
  return key;
}
Key ecKey() {
  static const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  return key;
}
Key otherECKey() {
  static const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  return key;
}

std::string drain(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

enum class KeyForm { PKCS8, Traditional, Encrypted };

std::string keyPEM(const Key& key, KeyForm form = KeyForm::PKCS8) {
  BIO* bio = BIO_new(BIO_s_mem());
  switch (form) {
    case KeyForm::PKCS8:
      PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::Traditional:  // "RSA PRIVATE KEY", "EC PRIVATE KEY"
      PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::Encrypted: {
      char pass[] = "secret";
      PEM_write_bio_PKCS8PrivateKey(bio, key.get(), EVP_aes_256_cbc(), pass, 6, nullptr, nullptr);
      break;
    }
  }
  return drain(bio);
}

struct CertSpec {
  std::string commonName = "shop.example.com";
  std::vector<std::string> dnsNames = {"shop.example.com", "*.shop.example.com"};
  std::int64_t notBefore = nowUnix() - kDay;
  std::int64_t notAfter = nowUnix() + 30 * kDay;
  long serial = 4660;
};

// A self-signed certificate for the key.
std::string certPEM(const Key& key, const CertSpec& shape = {}) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), shape.serial);
  ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(shape.notBefore));
  ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(shape.notAfter));
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(shape.commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  if (!shape.dnsNames.empty()) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    for (const std::string& dns : shape.dnsNames) {
      ASN1_IA5STRING* s = ASN1_IA5STRING_new();
      ASN1_STRING_set(s, dns.data(), static_cast<int>(dns.size()));
      GENERAL_NAME* g = GENERAL_NAME_new();
      GENERAL_NAME_set0_value(g, GEN_DNS, s);
      sk_GENERAL_NAME_push(names, g);
    }
    X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(names);
  }
  X509_sign(x, key.get(), EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  X509_free(x);
  return drain(bio);
}

const std::string& rsaCert() {
  static const std::string pem = certPEM(rsaKey());
  return pem;
}
const std::string& ecCert() {
  static const std::string pem = certPEM(ecKey());
  return pem;
}

CertificateTLS databaseRecord(std::string certificate, std::string privateKey = "", bool separate = false) {
  CertificateTLS c;
  c.locationType = CertificateLocation::Database;
  c.locationDetails.details = DatabaseDetails{std::move(certificate), std::move(privateKey), separate};
  return c;
}

DatabaseACMEDetails acmeDetails(std::string certificate) {
  DatabaseACMEDetails d;
  d.certificate = std::move(certificate);
  d.valid = true;
  d.acmeId = 2;
  d.fqdns = List<std::string>({"shop.example.com"});
  return d;
}

CertificateTLS acmeRecord(DatabaseACMEDetails d) {
  CertificateTLS c;
  c.locationType = CertificateLocation::ACMEDB;
  c.locationDetails.details = std::move(d);
  return c;
}

CertificateTLS diskRecord(std::string certPath, std::string keyPath = "", bool separate = false) {
  CertificateTLS c;
  c.locationType = CertificateLocation::Disk;
  c.locationDetails.details = DiskDetails{std::move(certPath), std::move(keyPath), separate};
  return c;
}

// A folder of files that is removed with the value.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-cert-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& content) const {
    const std::string p = (path_ / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// ---- PEM blocks ----------------------------------------------------------------

TEST(PEMBlocks, BlocksInOrderWithTextAroundSkipped) {
  const std::string text =
      "intro text\n" + encodePEM({"CERTIFICATE", "leaf"}) + "between\n" +
      encodePEM({"EC PRIVATE KEY", "k1"}) +
      // Headers before the base64 text, as legacy encrypted keys carry.
      "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nazI=\n"
      "-----END RSA PRIVATE KEY-----\n"
      // Undecodable: bad base64, an END of another type, no END at all.
      "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"
      "-----BEGIN CERTIFICATE-----\nYQ==\n-----END X509 CRL-----\n" +
      encodePEM({"PRIVATE KEY", "k3"}) + encodePEM({"CERTIFICATE", std::string(100, 'i')}) +
      "-----BEGIN CERTIFICATE-----\nYQ==\n";
  const std::vector<PEMBlock> blocks = getPEMBlocks(text);
  std::vector<std::string> types, bytes;
  for (const PEMBlock& b : blocks) {
    types.push_back(b.type);
    bytes.push_back(b.bytes);
  }
  EXPECT_THAT(types, testing::ElementsAre("CERTIFICATE", "EC PRIVATE KEY", "RSA PRIVATE KEY", "PRIVATE KEY",
                                          "CERTIFICATE"));
  EXPECT_THAT(bytes, testing::ElementsAre("leaf", "k1", "k2", "k3", std::string(100, 'i')));

  auto bytesOf = [](const std::vector<PEMBlock>& bs) {
    std::vector<std::string> out;
    for (const PEMBlock& b : bs) out.push_back(b.bytes);
    return out;
  };
  EXPECT_THAT(bytesOf(getPEMBlockTypes(blocks, "PRIVATE KEY")), testing::ElementsAre("k1", "k2", "k3"));
  EXPECT_THAT(bytesOf(getPEMBlockTypes(blocks, "CERTIFICATE")),
              testing::ElementsAre("leaf", std::string(100, 'i')));
  EXPECT_TRUE(getPEMBlocks("no blocks here").empty());
  EXPECT_EQ(getLeafCertificate({}).error, "no PEM blocks provided");
}

TEST(PEMBlocks, GetX509) {
  Checked<X509Ptr> leaf = GetX509(rsaCert());
  ASSERT_TRUE(leaf.ok()) << leaf.error;
  EXPECT_NE(leaf.value, nullptr);
  EXPECT_EQ(GetX509("").error, "no PEM blocks in certificate");
  EXPECT_EQ(GetX509(keyPEM(ecKey())).error, "could not find any public keys");
  EXPECT_EQ(GetX509(encodePEM({"CERTIFICATE", "not DER"})).error, "x509: malformed certificate");
}

// ---- Validate --------------------------------------------------------------------

struct ValidateCase {
  const char* name;
  CertificateTLS record;
  std::string want;
};

void expectValidate(const std::vector<ValidateCase>& cases) {
  for (const ValidateCase& c : cases) EXPECT_EQ(c.record.Validate(), c.want) << c.name;
}

TEST(CertificateValidate, DatabaseKind) {
  const std::string rsaKeyText = keyPEM(rsaKey());
  const std::string expired = certPEM(ecKey(), {.notBefore = 1577836800 - 10 * kDay, .notAfter = 1577934245});
  const std::string blankSAN = certPEM(ecKey(), {.dnsNames = {"shop.example.com", "bad name.example.com"}});
  const std::string withAs = "type: Database and separatePrivateKey: ";
  expectValidate({
      {"certificate and key in one text", databaseRecord(rsaCert() + rsaKeyText), ""},
      {"key first, then the certificate", databaseRecord(rsaKeyText + rsaCert()), ""},
      {"separate EC key", databaseRecord(ecCert(), keyPEM(ecKey(), KeyForm::Traditional), true), ""},
      {"RSA PRIVATE KEY block", databaseRecord(rsaCert() + keyPEM(rsaKey(), KeyForm::Traditional)), ""},
      {"no certificate", databaseRecord(""), "type: Database, must have accompanied certificate"},
      {"separate without key", databaseRecord(rsaCert() + rsaKeyText, "", true),
       withAs + "true, must have an accompanied private key"},
      {"key given but not separate", databaseRecord(rsaCert(), rsaKeyText, false),
       withAs + "false, must not have an accompanied private key"},
      {"no PEM at all", databaseRecord("MIIB..."), "no PEM blocks in certificate"},
      {"only a key", databaseRecord(rsaKeyText), "could not find any certificates block"},
      {"separate key text without PEM", databaseRecord(rsaCert(), "MIIE...", true),
       "no PEM blocks in private key"},
      {"separate key text holds a certificate", databaseRecord(rsaCert(), ecCert(), true),
       "could not find any private key"},
      {"no key in the text", databaseRecord(rsaCert()), "could not find any private key"},
      {"two keys", databaseRecord(ecCert() + keyPEM(ecKey()) + keyPEM(otherECKey(), KeyForm::Traditional)),
       "expecting exactly one private key"},
      {"leaf does not parse", databaseRecord(encodePEM({"CERTIFICATE", "junk"}) + rsaKeyText),
       "x509: malformed certificate"},
      {"key of another certificate", databaseRecord(ecCert() + keyPEM(otherECKey())),
       "tls: private key does not match public key"},
      // Refused, and never prompted for: no pass phrase is at hand.
      {"encrypted key", databaseRecord(ecCert() + keyPEM(ecKey(), KeyForm::Encrypted)),
       "tls: failed to parse private key"},
      {"expired", databaseRecord(expired + keyPEM(ecKey())),
       "certificate is invalid, expired: 2020-01-02 03:04:05 +0000 UTC"},
      {"SAN with a blank", databaseRecord(blankSAN + keyPEM(ecKey())),
       R"(certificate contains a subject alternative name that is not a usable hostname: "bad name.example.com")"},
  });
}

TEST(CertificateValidate, ACMEKind) {
  const std::string key = keyPEM(ecKey());
  auto with = [&](auto change) {
    DatabaseACMEDetails d = acmeDetails(ecCert() + key);
    change(d);
    return acmeRecord(d);
  };
  const std::string expired = certPEM(ecKey(), {.notBefore = 1577836800 - 10 * kDay, .notAfter = 1577934245});
  expectValidate({
      {"valid certificate", with([](auto&) {}), ""},
      {"not obtained yet: nothing checked", with([](auto& d) {
         d.valid = false;
         d.certificate = "garbage";
         d.acmeId = 0;
       }),
       ""},
      {"no certificate", with([](auto& d) { d.certificate.clear(); }),
       "type: ACME-DB, must have accompanied certificate"},
      {"separate without key", with([](auto& d) { d.separatePrivateKey = true; }),
       "type: ACME-DB and separatePrivateKey: true, must have an accompanied private key"},
      {"no account", with([](auto& d) { d.acmeId = 0; }), "ACME ID must be set"},
      {"no names", with([](auto& d) { d.fqdns.clear(); }), "at least one fqdn must be set"},
      {"empty first name", with([](auto& d) {
         d.fqdns = List<std::string>({"", "shop.example.com"});
       }),
       "at least one fqdn must be set"},
      {"two keys", with([&](auto& d) { d.certificate += keyPEM(otherECKey()); }),
       "expecting exactly one private key"},
      {"expired", with([&](auto& d) { d.certificate = expired + key; }),
       "certificate is invalid, expired: 2020-01-02 03:04:05 +0000 UTC"},
      // The SAN check is the Database kind's alone.
      {"SAN with a blank",
       with([&](auto& d) { d.certificate = certPEM(ecKey(), {.dnsNames = {"bad name.example.com"}}) + key; }),
       ""},
  });
}

TEST(CertificateValidate, DiskPaths) {
  struct Case {
    const char* cert;
    const char* key;
    bool separate;
    std::string want;
  } cases[] = {
      {"/etc/tls/shop.pem", "", false, ""},
      {"/etc/tls/", "", false, ""},
      {"/etc/tls_1/shop-2.pem", "/etc/tls/shop.key", true, ""},
      {"etc/tls/shop.pem", "", false, "path: etc/tls/shop.pem is not a valid absolute path for certificate"},
      {"", "", false, "path:  is not a valid absolute path for certificate"},
      {"/etc/my tls/shop.pem", "", false,
       "path: /etc/my tls/shop.pem is not a valid absolute path for certificate"},
      {"/etc//shop.pem", "", false, "path: /etc//shop.pem is not a valid absolute path for certificate"},
      {"/", "", false, "path: / is not a valid absolute path for certificate"},
      {"/etc/tls/shop.pem", "shop.key", true, "path: shop.key is not a valid absolute path for private key"},
      {"/etc/tls/shop.pem", "", true, "path:  is not a valid absolute path for private key"},
      {"/etc/tls/shop.pem", "/etc/tls/shop.key", false,
       "private key path must not be set when private key is not expected"},
  };
  for (const Case& c : cases) EXPECT_EQ(diskRecord(c.cert, c.key, c.separate).Validate(), c.want) << c.cert;
}

TEST(CertificateValidate, DetailsMissingOrOfAnotherKind) {
  CertificateTLS dbWithDisk = databaseRecord("");
  dbWithDisk.locationDetails.details = DiskDetails{};
  CertificateTLS diskWithDB = diskRecord("");
  diskWithDB.locationDetails.details = DatabaseDetails{};
  CertificateTLS acmeWithDisk = acmeRecord({});
  acmeWithDisk.locationDetails.details = DiskDetails{};
  auto without = [](CertificateLocation kind) {
    CertificateTLS c;
    c.locationType = kind;
    return c;
  };
  expectValidate({
      {"database, none", without(CertificateLocation::Database),
       "Type: Database, must have accompanied certificate details"},
      {"database, disk details", dbWithDisk, "details not of expected(Database) type"},
      {"disk, none", without(CertificateLocation::Disk),
       "Type: Disk, must have accompanied certificate details"},
      {"disk, database details", diskWithDB, "details not of expected(Disk) type"},
      {"acme, none", without(CertificateLocation::ACMEDB),
       "Type: ACME-DB, must have accompanied certificate details"},
      {"acme, disk details", acmeWithDisk, "wrong details type. Expected: ACME-DB, got: DiskDetails"},
      {"kind 0", without(CertificateLocation{}), "unexpected locationType: 0"},
      {"kind 7", without(static_cast<CertificateLocation>(7)), "unexpected locationType: 7"},
  });
}

// ---- Populate --------------------------------------------------------------------

TEST(CertificatePopulate, DatabaseKindTakesEverythingFromTheLeaf) {
  // 2030-01-01 to 2030-03-02.
  const std::string cert = certPEM(rsaKey(), {.commonName = "www.example.com",
                                              .dnsNames = {"www.example.com", "example.com"},
                                              .notBefore = 1893456000,
                                              .notAfter = 1893456000 + 60 * kDay,
                                              .serial = 987654321});
  CertificateTLS c = databaseRecord(cert + keyPEM(rsaKey()));
  c.commonName = "old name";
  ASSERT_EQ(c.Populate(), "");
  EXPECT_EQ(c.commonName, "www.example.com");
  EXPECT_EQ(c.serial, "987654321");
  EXPECT_THAT(c.san, testing::ElementsAre("www.example.com", "example.com"));
  EXPECT_EQ(c.notBefore->toString(), "2030-01-01T00:00:00Z");
  EXPECT_EQ(c.notAfter->toString(), "2030-03-02T00:00:00Z");

  // Without DNS names the list stays unset, as the JSON form shows.
  CertificateTLS bare = databaseRecord(certPEM(ecKey(), {.dnsNames = {}}));
  ASSERT_EQ(bare.Populate(), "");
  EXPECT_TRUE(bare.san.isNull());
}

TEST(CertificatePopulate, ACMEKindSetsTheRenewalStart) {
  // Valid for 90 days from 2030-01-01: renewal starts after 60.
  const std::string cert =
      certPEM(ecKey(), {.notBefore = 1893456000, .notAfter = 1893456000 + 90 * kDay}) + keyPEM(ecKey());
  CertificateTLS c = acmeRecord(acmeDetails(cert));
  ASSERT_EQ(c.Populate(), "");
  EXPECT_EQ(c.commonName, "shop.example.com");
  EXPECT_EQ(c.GetDatabaseACMEDetails().value.renewStart->toString(), "2030-03-02T00:00:00Z");

  // A renewal start that is set stays; so does a common name.
  DatabaseACMEDetails d = acmeDetails(cert);
  d.renewStart = Time::parse("2030-02-01T00:00:00Z");
  CertificateTLS kept = acmeRecord(d);
  kept.commonName = "chosen";
  ASSERT_EQ(kept.Populate(), "");
  EXPECT_EQ(kept.commonName, "chosen");
  EXPECT_EQ(kept.GetDatabaseACMEDetails().value.renewStart->toString(), "2030-02-01T00:00:00Z");
  EXPECT_EQ(kept.serial, "4660");

  // Validity of centuries: two thirds of it, exactly.
  CertificateTLS longLived = acmeRecord(
      acmeDetails(certPEM(ecKey(), {.notBefore = 946684800, .notAfter = 946684800 + 3 * 100 * 365 * kDay})));
  ASSERT_EQ(longLived.Populate(), "");
  EXPECT_EQ(longLived.GetDatabaseACMEDetails().value.renewStart->unixSec, 946684800 + 2 * 100 * 365 * kDay);
}

TEST(CertificatePopulate, NothingChangesWhenItFailsOrHasNothingToDo) {
  DatabaseACMEDetails pending = acmeDetails("not yet");
  pending.valid = false;
  CertificateTLS diskKind = diskRecord("/etc/tls/shop.pem");
  diskKind.commonName = "kept";
  struct Case {
    const char* name;
    CertificateTLS record;
    std::string want;
  } cases[] = {
      {"database without PEM", databaseRecord("garbage"), "no PEM blocks in certificate"},
      {"database with a key only", databaseRecord(keyPEM(ecKey())), "could not find any public keys"},
      {"database details missing",
       [] {
         CertificateTLS c;
         c.locationType = CertificateLocation::Database;
         return c;
       }(),
       "database details not set"},
      {"acme without certificate block", acmeRecord(acmeDetails(keyPEM(ecKey()))),
       "could not find any public keys"},
      {"acme not obtained yet", acmeRecord(pending), ""},
      {"disk", diskKind, ""},
  };
  for (Case& c : cases) {
    const std::string before = encode(c.record);
    EXPECT_EQ(c.record.Populate(), c.want) << c.name;
    EXPECT_EQ(encode(c.record), before) << c.name;
  }
}

// ---- material ----------------------------------------------------------------------

TEST(CertificateMaterial, MaterializeTurnsEveryKindIntoTheDatabaseKind) {
  TempDir dir;
  const std::string certFile = dir.write("shop.pem", ecCert());
  const std::string keyFile = dir.write("shop.key", keyPEM(ecKey()));
  DatabaseACMEDetails acme = acmeDetails(ecCert());
  acme.privateKey = "acme key";
  acme.separatePrivateKey = true;
  struct Case {
    const char* name;
    CertificateTLS record;
    DatabaseDetails want;
  } cases[] = {
      {"database", databaseRecord("cert text", "key text", true), {"cert text", "key text", true}},
      {"disk with a separate key", diskRecord(certFile, keyFile, true), {ecCert(), keyPEM(ecKey()), true}},
      {"disk, key in the certificate file", diskRecord(certFile), {ecCert(), "", false}},
      {"acme", acmeRecord(acme), {ecCert(), "acme key", true}},
  };
  for (Case& c : cases) {
    c.record.id = 5;
    c.record.name = "shop";
    c.record.extended.emplace();
    EXPECT_EQ(c.record.ValidateMaterial(), "") << c.name;
    CertificateTLS out;
    ASSERT_EQ(c.record.Materialize(out), "") << c.name;
    EXPECT_EQ(out.id, 5);
    EXPECT_EQ(out.name, "shop");
    EXPECT_EQ(out.locationType, CertificateLocation::Database);
    EXPECT_FALSE(out.extended) << c.name;
    const Checked<DatabaseDetails> got = out.GetDatabaseDetails();
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(got.value.certificate, c.want.certificate) << c.name;
    EXPECT_EQ(got.value.privateKey, c.want.privateKey) << c.name;
    EXPECT_EQ(got.value.separatePrivateKey, c.want.separatePrivateKey) << c.name;
  }
}

TEST(CertificateMaterial, FailuresLeaveTheEmptyRecord) {
  TempDir dir;
  const std::string certFile = dir.write("shop.pem", ecCert());
  const std::string missing = dir.write("x", "") + "-missing";
  CertificateTLS unknownKind;
  unknownKind.locationType = static_cast<CertificateLocation>(9);
  struct Case {
    const char* name;
    CertificateTLS record;
    std::string want;
  } cases[] = {
      {"empty certificate", databaseRecord(""), "certificate is empty"},
      {"separate, empty key", databaseRecord("cert", "", true), "private key is empty"},
      {"acme separate, empty key",
       [] {
         DatabaseACMEDetails d = acmeDetails("cert");
         d.separatePrivateKey = true;
         return acmeRecord(d);
       }(),
       "private key is empty"},
      {"disk, certificate file missing", diskRecord(missing),
       "reading certificate " + missing + ": open " + missing + ": no such file or directory"},
      {"disk, key file missing", diskRecord(certFile, missing, true),
       "reading private key " + missing + ": open " + missing + ": no such file or directory"},
      {"unknown kind", unknownKind, "unknown certificate location type: Unknown"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.record.ValidateMaterial(), c.want) << c.name;
    CertificateTLS out = databaseRecord("left over");
    EXPECT_EQ(c.record.Materialize(out), c.want) << c.name;
    EXPECT_EQ(encode(out), encode(CertificateTLS())) << c.name;
  }
}

TEST(CertificateMaterial, ToLoadableCertificate) {
  TempDir dir;
  const std::string key = keyPEM(rsaKey());
  // A chain: the leaf, then another certificate as its intermediate.
  const std::string chain = rsaCert() + ecCert();
  const std::string certFile = dir.write("chain.pem", chain);
  const std::string keyFile = dir.write("chain.key", key);
  const std::string bothFile = dir.write("both.pem", chain + key);
  DatabaseACMEDetails acme = acmeDetails(chain);
  acme.privateKey = key;
  acme.separatePrivateKey = true;
  struct Case {
    const char* name;
    CertificateTLS record;
    std::string hashedCert, hashedKey;
  } cases[] = {
      {"database, one text", databaseRecord(chain + key), chain + key, ""},
      {"database, separate key", databaseRecord(chain, key, true), chain, key},
      {"acme, separate key", acmeRecord(acme), chain, key},
      {"disk, separate key", diskRecord(certFile, keyFile, true), chain, key},
      {"disk, one file", diskRecord(bothFile), chain + key, ""},
  };
  for (const Case& c : cases) {
    const LoadableCertificate got = c.record.ToLoadableCertificate();
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error;
    ASSERT_EQ(got.certificate.chain.size(), 2u) << c.name;
    EXPECT_EQ(X509_cmp(got.certificate.chain[0].get(), GetX509(rsaCert()).value.get()), 0) << c.name;
    EXPECT_EQ(X509_cmp(got.certificate.chain[1].get(), GetX509(ecCert()).value.get()), 0) << c.name;
    EXPECT_NE(got.certificate.privateKey, nullptr);
    EXPECT_EQ(got.hash, generateCertificateHash(c.hashedCert, c.hashedKey)) << c.name;
  }
}

TEST(CertificateMaterial, ToLoadableCertificateFailures) {
  const std::string missing = "/nonexistent-zelk/cert.pem";
  CertificateTLS noDetails;
  noDetails.locationType = CertificateLocation::ACMEDB;
  struct Case {
    const char* name;
    CertificateTLS record;
    std::string want;
  } cases[] = {
      {"no key block", databaseRecord(rsaCert()), "Could not find private key block in PEM"},
      {"no certificate block", databaseRecord(keyPEM(rsaKey())), "Could not find certificate block in PEM"},
      {"key of another certificate", databaseRecord(ecCert(), keyPEM(otherECKey()), true),
       "tls: private key does not match public key"},
      {"separate key text without a key", databaseRecord(ecCert(), ecCert(), true),
       "tls: failed to find PEM block with type ending in \"PRIVATE KEY\" in key input"},
      {"details missing", noDetails, "ACME details not set"},
      {"file missing", diskRecord(missing), "open " + missing + ": no such file or directory"},
      {"unknown kind", CertificateTLS(), "Could not parse certificate"},
  };
  for (const Case& c : cases) {
    const LoadableCertificate got = c.record.ToLoadableCertificate();
    EXPECT_EQ(got.error, c.want) << c.name;
    EXPECT_TRUE(got.certificate.empty()) << c.name;
    EXPECT_EQ(got.certificate.privateKey, nullptr) << c.name;
    EXPECT_EQ(got.hash, "") << c.name;
  }
}

// ---- fingerprints ------------------------------------------------------------------

TEST(CertificateHash, GenerateCertificateHashIsTheDigestOfCompactJSON) {
  EXPECT_EQ(generateCertificateHash("", ""), file::SHABuf(R"({"cpath":"","pkpath":""})"));
  EXPECT_EQ(generateCertificateHash("a<b>\n", "&"),
            file::SHABuf(R"({"cpath":"a\u003cb\u003e\n","pkpath":"\u0026"})"));
}

TEST(CertificateHash, HashCodeFollowsTheConfigurationOnly) {
  CertificateTLS base = databaseRecord("CERT", "KEY", true);
  base.id = 3;
  base.name = "shop";
  base.minVersion = "TLSv1.2";
  base.maxVersion = "TLSv1.3";
  base.cipherSuites = List<std::string>({"A", "B"});
  base.loadAllSans = true;
  EXPECT_EQ(base.HashCode(), file::SHABuf("3shopTLSv1.2TLSv1.3A,BDatabasetrueCERTtrue"));

  auto changed = [&](auto change) {
    CertificateTLS c = base;
    change(c);
    return c.HashCode();
  };
  // The private key and what the controller fills in take no part.
  EXPECT_EQ(changed([](CertificateTLS& c) {
              std::get<DatabaseDetails>(c.locationDetails.details).privateKey = "K2";
            }),
            base.HashCode());
  EXPECT_EQ(changed([](CertificateTLS& c) { c.serial = "1"; }), base.HashCode());

  const std::string hashes[] = {
      changed([](CertificateTLS& c) { c.id = 4; }),
      changed([](CertificateTLS& c) { c.name = "shop2"; }),
      changed([](CertificateTLS& c) { c.minVersion = "TLSv1.3"; }),
      changed([](CertificateTLS& c) { c.maxVersion = "TLSv1.2"; }),
      changed([](CertificateTLS& c) {
        c.cipherSuites = List<std::string>({"B", "A"});
      }),
      changed([](CertificateTLS& c) { c.loadAllSans = false; }),
      changed(
          [](CertificateTLS& c) { std::get<DatabaseDetails>(c.locationDetails.details).certificate = "C2"; }),
      changed([](CertificateTLS& c) {
        std::get<DatabaseDetails>(c.locationDetails.details).separatePrivateKey = false;
      }),
  };
  for (const std::string& h : hashes) EXPECT_NE(h, base.HashCode());

  CertificateTLS disk = diskRecord("/c.pem", "/k.pem", true);
  EXPECT_EQ(disk.HashCode(), file::SHABuf("0Diskfalse/c.pem/k.pemtrue"));

  DatabaseACMEDetails d = acmeDetails("CERT");
  d.fqdns = List<std::string>({"a.example.com", "b.example.com"});
  d.privateKey = "secret";
  EXPECT_EQ(acmeRecord(d).HashCode(), file::SHABuf("0ACME-DBfalseCERTa.example.comb.example.com2"));
  d.fqdns = List<std::string>({"b.example.com", "a.example.com"});
  EXPECT_EQ(acmeRecord(d).HashCode(), file::SHABuf("0ACME-DBfalseCERTb.example.coma.example.com2"));

  // Missing details hash as empty ones.
  CertificateTLS noDetails;
  noDetails.locationType = CertificateLocation::Database;
  EXPECT_EQ(noDetails.HashCode(), file::SHABuf("0Databasefalsefalse"));
  EXPECT_EQ(CertificateTLS().HashCode(), file::SHABuf("0Unknownfalse"));
}

// ---- reading the details from storage ---------------------------------------------

using namespace pgrow;

DbValue column(const Bytes& row) {
  return DbBytes(row);
}

TEST(CertificateLocationDetailsScan, EachKindFromItsRow) {
  CertificateLocationDetails db;
  ASSERT_EQ(db.Scan(column(
                record({{kInt4, be(1, 4)}, {kText, text("CERT")}, {kText, text("KEY")}, {kBool, Bytes{1}}}))),
            "");
  ASSERT_TRUE(std::holds_alternative<DatabaseDetails>(db.details));
  EXPECT_EQ(encode(std::get<DatabaseDetails>(db.details)),
            R"({"certificate":"CERT","privateKey":"KEY","separatePrivateKey":true})");

  CertificateLocationDetails disk;
  ASSERT_EQ(disk.Scan(column(record({{kInt8, be(2, 8)},
                                     {kVarchar, text("/etc/tls/shop.pem")},
                                     {kVarchar, std::nullopt},
                                     {kBool, Bytes{0}}}))),
            "");
  EXPECT_EQ(encode(std::get<DiskDetails>(disk.details)),
            R"({"certificatePath":"/etc/tls/shop.pem","privateKeyPath":"","separatePrivateKey":false})");

  // The sixteen ACME fields, timestamps as the server keeps them.
  const std::int64_t t = sinceY2K(1893456000, 250000);  // 2030-01-01T00:00:00.25Z
  CertificateLocationDetails acme;
  ASSERT_EQ(acme.Scan(column(record({
                {kInt4, be(3, 4)},
                {kText, text("CERT")},
                {kText, text("")},
                {kBool, Bytes{0}},
                {kTextArray, array(kText, {text("shop.example.com"), text("*.shop.example.com")})},
                {kInt8, be(7, 8)},
                {kTimestampTZ, timestamp(t)},
                {kTimestampTZ, std::nullopt},
                {kInt4, be(1, 4)},
                {kBool, Bytes{1}},
                {kInt4, be(3, 4)},
                {kText, text("")},
                {kBool, Bytes{1}},
                {kBool, Bytes{0}},
                {kTimestampTZ, timestamp(t)},
                {kTimestamp, timestamp(t + 1)},
                {kInt4, be(5, 4)},
            }))),
            "");
  EXPECT_EQ(
      encode(std::get<DatabaseACMEDetails>(acme.details)),
      R"({"certificate":"CERT","privateKey":"","separatePrivateKey":false,)"
      R"("fqdns":["shop.example.com","*.shop.example.com"],"acmeId":7,)"
      R"("renewCheck":"2030-01-01T00:00:00.25Z","renewStart":null,"retryCount":1,"valid":true,"state":3,)"
      R"("error":"","httpChallenge":true,"dnsChallenge":false,"renewed_at":"2030-01-01T00:00:00.25Z",)"
      R"("updated_at":"2030-01-01T00:00:00.250001Z","maxRetries":5})");
}

TEST(CertificateLocationDetailsScan, WhatIsNotARowOfAKnownKind) {
  const DatabaseDetails held{"kept", "", false};
  struct Case {
    const char* name;
    DbValue value;
    std::string want;
  } cases[] = {
      {"NULL", DbValue{}, ""},
      {"text result", DbValue{std::string("(1,cert,,f)")},
       "cannot scan plain text query result, binary query result required"},
      {"integer", DbValue{std::int64_t{1}},
       "cannot scan plain text query result, binary query result required"},
      {"kind NULL", column(record({{kInt4, std::nullopt}, {kText, text("CERT")}})),
       "no certificate location type found"},
      {"kind 0", column(record({{kInt4, be(0, 4)}})), "no certificate location type found"},
      {"kind 4", column(record({{kInt4, be(4, 4)}})), "unknown certificate location type"},
      {"truncated", column(Bytes{0, 0, 0, 1, 0, 0}), "binary record: 1 fields cannot fit in 2 bytes"},
      {"oversized", column(cat(record({{kInt4, be(1, 4)}}), Bytes{0xFF})),
       "binary record: 1 bytes after the last field"},
  };
  for (Case& c : cases) {
    CertificateLocationDetails d;
    d.details = held;
    EXPECT_EQ(d.Scan(c.value), c.want) << c.name;
    ASSERT_TRUE(std::holds_alternative<DatabaseDetails>(d.details)) << c.name;
    EXPECT_EQ(std::get<DatabaseDetails>(d.details).certificate, "kept") << c.name;
  }
  // A kind that is no number fails the record's own decoding.
  CertificateLocationDetails d;
  EXPECT_THAT(d.Scan(column(record({{kText, text("1")}}))), HasSubstr("CertType"));
}

TEST(CertificateLocationDetailsScan, DetailsThatFailToReadAreStoredAsFarAsRead) {
  CertificateLocationDetails d;
  const std::string err =
      d.Scan(column(record({{kInt4, be(2, 4)}, {kText, text("/etc/tls/shop.pem")}, {kInt4, be(9, 4)}})));
  EXPECT_THAT(err, HasSubstr("privateKeyPath"));
  ASSERT_TRUE(std::holds_alternative<DiskDetails>(d.details));
  EXPECT_EQ(std::get<DiskDetails>(d.details).certificatePath, "/etc/tls/shop.pem");

  // A key text where a time belongs: the message names the fault, not the key.
  const std::string key = keyPEM(ecKey());
  std::vector<Field> shifted = {{kInt4, be(3, 4)}, {kText, text("CERT")},          {kText, text("")},
                                {kBool, Bytes{1}}, {kTextArray, array(kText, {})}, {kInt8, be(7, 8)},
                                {kText, text(key)}};
  EXPECT_EQ(d.Scan(column(record(shifted))), "certificate details: PEM text stored in a time field");
}

}  // namespace
}  // namespace zelk::ds
