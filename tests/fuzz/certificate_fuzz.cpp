// Certificate records from bytes, above all their locationDetails, which the
// final locationType decides: whatever decodes gives consistent details and
// encodes to a text that decodes and settles on one form.
#include <string>

#include "pkg/ds/certificate.h"
#include "pkg/ds/certificate_usage.h"
#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

namespace {

using namespace zelk::ds;

void check(const CertificateTLS& c) {
  const auto db = c.GetDatabaseDetails();
  const auto disk = c.GetDiskDetails();
  const auto acme = c.GetDatabaseACMEDetails();
  // At most one kind of details is there, the one of the location type.
  if (db.ok() + disk.ok() + acme.ok() > 1) fuzz::fail("details of two kinds");
  if (db.ok() && c.locationType != CertificateLocation::Database)
    fuzz::fail("database details of another kind");
  if (disk.ok() && c.locationType != CertificateLocation::Disk) fuzz::fail("disk details of another kind");
  if (acme.ok() && c.locationType != CertificateLocation::ACMEDB) fuzz::fail("ACME details of another kind");
  (void)c.IsDeployable();
  (void)c.RemainingDays(Time::fromUnix(1700000000));
  (void)c.GetMinVersionAsUint16();
  (void)c.GetCipherSuitesAsUint16();
  (void)c.SNINames();
  (void)c.SupportHostname("www.example.com");
}

CertificateTLS decodeOwn(const std::string& text) {
  try {
    return decode<CertificateTLS>(text);
  } catch (const DecodeError& e) {
    fuzz::fail(std::string("the encoded certificate does not decode: ") + e.what() + "\n" + text);
  }
}

}  // namespace

ZELK_FUZZ_TARGET(certificate) {
  if (size < 1) return 0;
  const std::string_view body = fuzz::text(data + 1, size - 1);
  List<CertificateTLS> certs;
  try {
    if (data[0] & 1)
      certs = decode<List<CertificateTLS>>(body);
    else
      certs.push_back(decode<CertificateTLS>(body));
  } catch (const DecodeError&) {
    return 0;
  }
  for (const CertificateTLS& c : certs) {
    check(c);
    // An absent locationDetails keeps no details, an empty one makes empty
    // details of the kind; from the second encoding on the text is fixed.
    const std::string once = encode(decodeOwn(encode(c)));
    const CertificateTLS again = decodeOwn(once);
    check(again);
    if (encode(again) != once) fuzz::fail("certificate encoding is not stable:\n" + once);
    if (c.HasDetails() && !again.HasDetails()) fuzz::fail("details lost in the round trip");
    (void)encode(c, Layout::Indent1, Secrets::Mask);
  }
  return 0;
}
