/*
 * Reads, writes and checks TLS certificates as JSON, and answers questions about them: stored
 * details, remaining life, TLS versions, cipher suites and covered names. The storage kind in
 * locationType decides which record the location details hold, so the codec first takes the plain
 * fields through the table and only then decodes the details. The check without decoding follows
 * the same steps as the reading, and the two have to change together. The detail getters compare
 * kind and held record again, because both are separate members that can drift apart after
 * reading.
 */
#include "pkg/ds/certificate.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "pkg/ds/certificate_usage.h"
#include "pkg/helpers/fold.h"
#include "pkg/helpers/helpers.h"

namespace zelk::ds {

// The custom codec below adds the location details around the table's keys.
ZELK_JSON_TABLE(CertificateTLS, field("id", &CertificateTLS::id), field("name", &CertificateTLS::name),
                field("serial", &CertificateTLS::serial), field("commonName", &CertificateTLS::commonName),
                field("san", &CertificateTLS::san), field("cipherSuites", &CertificateTLS::cipherSuites),
                field("minVersion", &CertificateTLS::minVersion),
                field("maxVersion", &CertificateTLS::maxVersion),
                field("sha", &CertificateTLS::sha, omitEmpty),
                field("loadAllSans", &CertificateTLS::loadAllSans),
                field("notBefore", &CertificateTLS::notBefore), field("notAfter", &CertificateTLS::notAfter),
                field("upstreamValidations", &CertificateTLS::upstreamValidations),
                field("locationType", &CertificateTLS::locationType),
                field("createdAt", &CertificateTLS::createdAt, omitEmpty),
                field("updatedAt", &CertificateTLS::updatedAt, omitEmpty))

namespace {

// The record name that decoding errors give for the wrapper object around "details".
constexpr std::string_view kDetailsRecord = "CertificateLocationDetails";

// The value of the last member that matches `key` the way the field tables
// match keys (no other key of these records differs from it only in case).
const JsonValue* member(const JsonValue& object, std::string_view key) {
  // Stays null when nothing matches, so callers must test the result.
  const JsonValue* found = nullptr;
  // No early exit: with a duplicate key the later member has to win.
  for (const auto& [k, v] : object.members())
    if (helpers::EqualFold(k, key)) found = &v;
  return found;
}

// Puts an empty record of type D in place before decoding, so the variant matches the storage kind
// even when there is nothing to read.
template <class D>
void readDetailsOf(const JsonValue* inner, CertificateLocationDetails& out) {
  D& d = out.details.emplace<D>();
  if (!inner) return;  // a missing or null "details" gives empty details of the kind
  try {
    Codec<D>::read(*inner, d);
  } catch (DecodeError& e) {
    // Adds this level to the error's path; the caller adds "locationDetails" in turn, so the
    // message can point to the nested field.
    e.addField("details", kDetailsRecord);
    // A bare throw passes on the same exception object, with the field just added.
    throw;
  }
}

// Calls `f` with the type (as std::type_identity) of the details record that
// the storage kind selects; false for a kind that has none.
template <class F>
bool withDetailsType(CertificateLocation kind, F&& f) {
  // Decoding and checking both choose the record here, so they agree on the kinds. A new kind with
  // details needs a case here, an alternative in the details variant and a getter.
  switch (kind) {
    case CertificateLocation::Database:
      f(std::type_identity<DatabaseDetails>{});
      return true;
    case CertificateLocation::Disk:
      f(std::type_identity<DiskDetails>{});
      return true;
    case CertificateLocation::ACMEDB:
      f(std::type_identity<DatabaseACMEDetails>{});
      return true;
    default:
      return false;
  }
}

// Decodes {"details": ...} into the details record that the storage kind
// selects; other kinds keep no details. Null counts as an object without
// "details".
void readLocationDetails(const JsonValue& j, CertificateLocation kind, CertificateLocationDetails& out) {
  // The shape is tested before the kind is looked at, so a string or a number is refused even for
  // a kind that keeps no details.
  if (!j.isNull() && !j.isObject()) throw DecodeError::mismatch(j, kDetailsRecord);
  const JsonValue* inner = j.isObject() ? member(j, "details") : nullptr;
  const bool hasDetails =
      withDetailsType(kind, [&](auto type) { readDetailsOf<typename decltype(type)::type>(inner, out); });
  // Clears what an earlier kind may have left in out.
  if (!hasDetails) out.details = std::monostate{};
}

// The record held in the variant decides what is written, not locationType. Without details the
// result is an empty object, otherwise an object with the single key "details".
void writeLocationDetails(JsonWriter& w, const CertificateLocationDetails& d) {
  w.beginObject();
  std::visit(
      [&](const auto& details) {
        using D = std::decay_t<decltype(details)>;
        if constexpr (!std::is_same_v<D, std::monostate>) {
          w.key("details");
          Codec<D>::write(w, details);
        }
      },
      d.details);
  w.endObject();
}

// Shared body of the three getters. It tests the kind, then that details are set, then that the
// variant really holds D, and returns a copy with an empty error. On failure the value is a
// default D and the error says which test failed.
template <class D>
Checked<D> detailsOf(const CertificateTLS& c, CertificateLocation kind, std::string_view notSet) {
  if (c.locationType != kind) return {{}, fmt::format("wrong locationType: {}", toString(c.locationType))};
  if (!c.HasDetails()) return {{}, std::string(notSet)};
  // get_if gives null on a mismatch instead of throwing. That happens when, say, locationType was
  // set to Disk while the details still hold a DatabaseDetails.
  const D* d = std::get_if<D>(&c.locationDetails.details);
  if (!d)
    return {{}, fmt::format("LocationDetails does not match LocationType: {}", toString(c.locationType))};
  return {*d, {}};
}

// Gives the protocol number used in the TLS handshake. Text other than the two names tested, empty
// text included, gives 0x0304, which is TLS 1.3.
std::uint16_t tlsVersionNumber(std::string_view text) {
  if (text == "TLSv1.1") return 0x0302;
  if (text == "TLSv1.2") return 0x0303;
  return 0x0304;
}

// One row of the table below; name is compared exactly, case included.
struct CipherSuite {
  std::string_view name;
  std::uint16_t id;
};

// The cipher suites that count as secure: forward-secret key exchange with
// AEAD or CBC-SHA ciphers, and the TLS 1.3 suites. Standard names and IANA
// numbers.
constexpr std::array<CipherSuite, 13> kSecureCipherSuites{{
    {"TLS_AES_128_GCM_SHA256", 0x1301},
    {"TLS_AES_256_GCM_SHA384", 0x1302},
    {"TLS_CHACHA20_POLY1305_SHA256", 0x1303},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0xc009},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 0xc00a},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0xc013},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 0xc014},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xc02b},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0xc02c},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0xc02f},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xc030},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0xcca8},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 0xcca9},
}};

// Returns a view into s, so the text behind s must outlive the result. For "  a.b " the first kept
// index is 2 and the last is 4, which gives a length of 3.
std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(kSpace);
  // Blank or empty text has to leave here, since substr with npos as its start would throw.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// The SAN entry is the pattern and name is what it is matched against, so the argument order
// matters. An empty list covers nothing, and the common name is not consulted.
bool coveredBySAN(const List<std::string>& san, std::string_view name) {
  return std::any_of(san.begin(), san.end(),
                     [&](const std::string& entry) { return helpers::ValidFQDNMatch(entry, name); });
}

}  // namespace

// The special members are defaulted out of the class, so the code that copies, moves and destroys
// the extended member is generated here, after this file's includes.
CertificateTLS::CertificateTLS() = default;
CertificateTLS::CertificateTLS(const CertificateTLS&) = default;
CertificateTLS::CertificateTLS(CertificateTLS&&) noexcept = default;
CertificateTLS& CertificateTLS::operator=(const CertificateTLS&) = default;
CertificateTLS& CertificateTLS::operator=(CertificateTLS&&) noexcept = default;
CertificateTLS::~CertificateTLS() = default;

// Writes the table's fields first, then "locationDetails", which is present even without details,
// then "extended" only when it is set.
void Codec<CertificateTLS>::write(JsonWriter& w, const CertificateTLS& v) {
  w.beginObject();
  writeFields(w, v);
  w.key("locationDetails");
  writeLocationDetails(w, v.locationDetails);
  if (v.extended) {
    w.key("extended");
    Codec<ExtendedInformation>::write(w, *v.extended);
  }
  w.endObject();
}

void Codec<CertificateTLS>::read(const JsonValue& j, CertificateTLS& out) {
  // Starts from a default certificate, so keys missing from the JSON don't keep values of an
  // earlier read; null leaves just that default.
  out = CertificateTLS();
  if (j.isNull()) return;
  // Has to run before the details are decoded, because it fills out.locationType.
  readFields(j, out);
  // The details can only be read once the whole object has given the
  // storage kind.
  const JsonValue* details = nullptr;
  const JsonValue* extended = nullptr;
  // Only remembers the two members, so their place relative to "locationType" doesn't matter; of
  // duplicates the last one counts.
  for (const auto& [k, v] : j.members()) {
    if (helpers::EqualFold(k, "locationDetails"))
      details = &v;
    else if (helpers::EqualFold(k, "extended"))
      extended = &v;
  }
  // Comes before the location details, so if both are malformed the error reported is the one from
  // "extended".
  try {
    if (extended) Codec<Box<ExtendedInformation>>::read(*extended, out.extended);
  } catch (DecodeError& e) {
    e.addField("extended", name);
    throw;
  }
  try {
    // Without this member the details stay as the reset at the top left them.
    if (details) readLocationDetails(*details, out.locationType, out.locationDetails);
  } catch (DecodeError& e) {
    e.addField("locationDetails", name);
    throw;
  }
}

// Covers the table's keys only; "locationDetails" and "extended" are handled by the codec itself
// and are not in this index.
const detail::FieldIndex* Codec<CertificateTLS>::fields() {
  return &detail::fieldIndex<CertificateTLS>();
}

// Tells whether read() would take the value, without building a certificate or throwing for a
// mismatch. A rule changed in one of the two must be changed in the other.
bool Codec<CertificateTLS>::accepts(const JsonValue& j) {
  if (j.isNull()) return true;
  if (!j.isObject()) return false;
  // One pass, as read() takes the members: the table's fields through the
  // table, then the two of the codec. The kind is read as readFields reads
  // it, member after member, so that a later null keeps an earlier kind.
  const detail::FieldIndex& index = detail::fieldIndex<CertificateTLS>();
  std::size_t next = 0;
  const JsonValue* extended = nullptr;
  const JsonValue* details = nullptr;
  CertificateLocation kind{};
  for (const auto& [k, v] : j.members()) {
    if (const detail::FieldEntry* e = index.find(k, next)) {
      if (!e->check(v)) return false;
      // Runs after the check above, so the kind is read only from a value that passed it. It is
      // kept because the details may come earlier in the object than their kind.
      if (e->key == "locationType") Codec<CertificateLocation>::read(v, kind);
    } else if (helpers::EqualFold(k, "locationDetails")) {
      details = &v;
    } else if (helpers::EqualFold(k, "extended")) {
      extended = &v;
    }
  }
  if (extended && !detail::accepts<Box<ExtendedInformation>>(*extended)) return false;
  if (!details) return true;
  if (!details->isNull() && !details->isObject()) return false;
  const JsonValue* inner = details->isObject() ? member(*details, "details") : nullptr;
  // With nothing inside to decode, read() makes empty details, so this is accepted whatever the
  // kind.
  if (!inner) return true;
  // Stays true when the kind has no details record: the callback isn't called then, just as read()
  // ignores the inner value for such a kind.
  bool accepted = true;
  withDetailsType(kind, [&](auto t) { accepted = detail::accepts<typename decltype(t)::type>(*inner); });
  return accepted;
}

// This getter and the two below differ only in record, kind and the message for unset details;
// callers check the error before using the value.
Checked<DatabaseDetails> CertificateTLS::GetDatabaseDetails() const {
  return detailsOf<DatabaseDetails>(*this, CertificateLocation::Database, "database details not set");
}

Checked<DiskDetails> CertificateTLS::GetDiskDetails() const {
  return detailsOf<DiskDetails>(*this, CertificateLocation::Disk, "disk details not set");
}

Checked<DatabaseACMEDetails> CertificateTLS::GetDatabaseACMEDetails() const {
  return detailsOf<DatabaseACMEDetails>(*this, CertificateLocation::ACMEDB, "ACME details not set");
}

// Kinds other than ACMEDB count as deployable without a look at their details. For ACMEDB the
// valid flag decides, so false with an empty error means the certificate is not valid, while false
// with an error means its details couldn't be read.
Checked<bool> CertificateTLS::IsDeployable() const {
  if (locationType != CertificateLocation::ACMEDB) return {true, {}};
  auto acme = GetDatabaseACMEDetails();
  if (!acme.ok()) return {false, std::move(acme.error)};
  return {acme.value.valid, {}};
}

// Whole days until notAfter, negative once it is at least a full day past. A missing or zero
// notAfter gives 0 as well, so 0 alone doesn't tell an unknown end from one less than a day away.
std::int64_t CertificateTLS::RemainingDays(const Time& now) const {
  if (!notAfter || notAfter->isZero()) return 0;
  constexpr std::int64_t kDay = 86400;
  // The span as whole seconds plus a fraction in [0, 1).
  std::int64_t secs = notAfter->unixSec - now.unixSec;
  const std::int32_t nsec = notAfter->nsec - now.nsec;
  // Borrows a second when the nanoseconds go negative: from 99.5 to 100.2 the difference is 1 s
  // and -0.3 s, which becomes 0 s and a fraction of 0.7.
  if (nsec < 0) --secs;
  const bool fraction = nsec != 0;
  // Below zero, secs is rounded down, so a fraction means one second less has passed. At 86399.5 s
  // past the end, secs is -86400 and the result is 86399 / 86400 = 0; at exactly 86400 s it is -1.
  if (secs >= 0) return secs / kDay;
  // Cut toward zero, so less than a day past the end still gives 0.
  return -((fraction ? -secs - 1 : -secs) / kDay);
}

std::uint16_t CertificateTLS::GetMinVersionAsUint16() const {
  return tlsVersionNumber(minVersion);
}

std::uint16_t CertificateTLS::GetMaxVersionAsUint16() const {
  return tlsVersionNumber(maxVersion);
}

// Keeps the order and any duplicates of cipherSuites. Names not in the table are skipped silently,
// so the result can be shorter than the list, or empty.
std::vector<std::uint16_t> CertificateTLS::GetCipherSuitesAsUint16() const {
  std::vector<std::uint16_t> ids;
  for (const std::string& name : cipherSuites) {
    auto it = std::find_if(kSecureCipherSuites.begin(), kSecureCipherSuites.end(),
                           [&](const CipherSuite& s) { return s.name == name; });
    if (it != kSecureCipherSuites.end()) ids.push_back(it->id);
  }
  return ids;
}

bool CertificateTLS::SupportHostname(std::string_view host) const {
  return coveredBySAN(san, host);
}

// Each domain needs a matching SAN entry, though one entry may serve several domains. An empty
// span gives true.
bool CertificateTLS::SupportDomains(std::span<const Domain> domains) const {
  return std::all_of(domains.begin(), domains.end(),
                     [&](const Domain& d) { return coveredBySAN(san, d.fqdn); });
}

// Collects the common name and then the SAN entries, trimmed, in lower case and without repeats,
// in order of first appearance. A common name "A.com" with SANs "a.com" and " b.com" gives
// "a.com", "b.com".
std::vector<std::string> CertificateTLS::SNINames() const {
  std::vector<std::string> names;
  auto add = [&](std::string_view raw) {
    std::string n = helpers::ToLowerASCII(trimSpace(raw));
    // Compared after trimming and lower-casing, so spellings that differ only in case or outer
    // blanks count as one name.
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  add(commonName);
  for (const std::string& s : san) add(s);
  return names;
}

// The tables from here on serve the records that the location details choose between, and the
// cipher suite lists. The privateKey entries carry the secret mark, while the disk record holds
// paths and has none. Some keys differ from their members, such as "httpChallenge" for http and
// "renewed_at" for renewedAt, and must keep that exact spelling.
ZELK_JSON_FIELDS(DatabaseDetails, field("certificate", &DatabaseDetails::certificate),
                 field("privateKey", &DatabaseDetails::privateKey, secret),
                 field("separatePrivateKey", &DatabaseDetails::separatePrivateKey))

ZELK_JSON_FIELDS(DiskDetails, field("certificatePath", &DiskDetails::certificatePath),
                 field("privateKeyPath", &DiskDetails::privateKeyPath),
                 field("separatePrivateKey", &DiskDetails::separatePrivateKey))

ZELK_JSON_FIELDS(DatabaseACMEDetails, field("certificate", &DatabaseACMEDetails::certificate),
                 field("privateKey", &DatabaseACMEDetails::privateKey, secret),
                 field("separatePrivateKey", &DatabaseACMEDetails::separatePrivateKey),
                 field("fqdns", &DatabaseACMEDetails::fqdns), field("acmeId", &DatabaseACMEDetails::acmeId),
                 field("renewCheck", &DatabaseACMEDetails::renewCheck),
                 field("renewStart", &DatabaseACMEDetails::renewStart),
                 field("retryCount", &DatabaseACMEDetails::retryCount),
                 field("valid", &DatabaseACMEDetails::valid), field("state", &DatabaseACMEDetails::state),
                 field("error", &DatabaseACMEDetails::error),
                 field("httpChallenge", &DatabaseACMEDetails::http),
                 field("dnsChallenge", &DatabaseACMEDetails::dns),
                 field("renewed_at", &DatabaseACMEDetails::renewedAt),
                 field("updated_at", &DatabaseACMEDetails::updatedAt),
                 field("maxRetries", &DatabaseACMEDetails::maxRetries))

ZELK_JSON_FIELDS(CipherSuitesByVersion, field("TLSv1.1", &CipherSuitesByVersion::tls11),
                 field("TLSv1.2", &CipherSuitesByVersion::tls12),
                 field("TLSv1.3", &CipherSuitesByVersion::tls13))

}  // namespace zelk::ds
