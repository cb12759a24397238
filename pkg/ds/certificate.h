// TLS certificates of agents, routers and domains, with the details of the
// way each one is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/ds/enums.h"
#include "pkg/ds/permtypes.h"
#include "pkg/ds/types.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// Certificate and key kept in the controller's database.
struct DatabaseDetails {
  std::string certificate;  // PEM, a chain may follow
  std::string privateKey;   // PEM, when kept apart from the certificate
  bool separatePrivateKey = false;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(DatabaseDetails)

// Only the paths: the agent or router reads the files from its own disk.
struct DiskDetails {
  std::string certificatePath;
  std::string privateKeyPath;
  bool separatePrivateKey = false;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(DiskDetails)

// A certificate obtained and renewed through ACME, then kept in the database.
struct DatabaseACMEDetails {
  std::string certificate;
  std::string privateKey;
  bool separatePrivateKey = false;
  List<std::string> fqdns;  // the names the certificate is requested for
  std::int64_t acmeId = 0;  // the ACME account used
  std::optional<Time> renewCheck;
  std::optional<Time> renewStart;
  std::int64_t retryCount = 0;
  bool valid = false;
  AcmeState state{};
  std::string error;
  bool http = false;  // HTTP-01 challenges
  bool dns = false;   // DNS-01 challenges
  std::optional<Time> renewedAt;
  std::optional<Time> updatedAt;
  std::int64_t maxRetries = 0;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(DatabaseACMEDetails)

// What is stored beside a certificate, by storage kind; nothing when the
// kind is unknown or the answer carried no details. JSON form:
// {"details": {...}}, or {} without details.
struct CertificateLocationDetails {
  std::variant<std::monostate, DatabaseDetails, DiskDetails, DatabaseACMEDetails> details;

  // Reads the details from a stored column: a composite row in binary form
  // (field 1 the storage kind, then the kind's details fields). NULL changes
  // nothing. Empty on success, else the reason.
  std::string Scan(const DbValue& column);
};

// Components and names that use a certificate or could; the controller adds
// it on request. It nests agents, routers and domains, which nest
// certificates again, so it is defined with them (certificate_usage.h).
struct ExtendedInformation;

// A certificate loaded for a TLS server (certificate_material.h).
struct LoadableCertificate;

// A value, or the reason why there is none (`error` empty on success).
template <class T>
struct Checked {
  T value{};
  std::string error;
  bool ok() const { return error.empty(); }
};

struct CertificateTLS {
  std::int64_t id = 0;
  std::string name;
  std::string serial;
  std::string commonName;
  List<std::string> san;
  List<std::string> cipherSuites;  // in the order of preference
  std::string minVersion;          // "TLSv1.1", "TLSv1.2", "TLSv1.3" or empty
  std::string maxVersion;
  std::string sha;
  bool loadAllSans = false;
  std::optional<Time> notBefore;
  std::optional<Time> notAfter;
  List<std::string> upstreamValidations;
  CertificateLocation locationType{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  CertificateLocationDetails locationDetails;
  Box<ExtendedInformation> extended;

  // Out of line: the usage information is complete only where agents,
  // routers and domains are.
  CertificateTLS();
  CertificateTLS(const CertificateTLS&);
  CertificateTLS(CertificateTLS&&) noexcept;
  CertificateTLS& operator=(const CertificateTLS&);
  CertificateTLS& operator=(CertificateTLS&&) noexcept;
  ~CertificateTLS();

  // The details of one storage kind. Errors: "wrong locationType: %s",
  // "<kind> details not set", "LocationDetails does not match
  // LocationType: %s"; the details are then empty.
  Checked<DatabaseDetails> GetDatabaseDetails() const;
  Checked<DiskDetails> GetDiskDetails() const;
  Checked<DatabaseACMEDetails> GetDatabaseACMEDetails() const;
  bool HasDetails() const { return !std::holds_alternative<std::monostate>(locationDetails.details); }

  // True for every kind but ACME; for ACME whether the obtained certificate
  // is valid, false with the getter's error when it cannot tell.
  Checked<bool> IsDeployable() const;
  // Whole days from `now` to the end of validity (0 without one); negative
  // once the certificate has expired, so an expired one never looks alive.
  std::int64_t RemainingDays(const Time& now = Time::now()) const;

  // TLS protocol numbers: "TLSv1.1" 0x0302, "TLSv1.2" 0x0303, anything else
  // 0x0304.
  std::uint16_t GetMinVersionAsUint16() const;
  std::uint16_t GetMaxVersionAsUint16() const;
  // The numbers of the named secure cipher suites, in order; unknown names
  // (the comparison is exact) are skipped.
  std::vector<std::uint16_t> GetCipherSuitesAsUint16() const;

  // Whether some SAN entry covers the host name.
  bool SupportHostname(std::string_view host) const;
  // Whether every domain's FQDN is covered by some SAN entry.
  bool SupportDomains(std::span<const Domain> domains) const;
  // The common name and the SAN entries, trimmed and lower-cased, without
  // empty texts and repeats, in order.
  std::vector<std::string> SNINames() const;

  std::string_view Table() const;  // the controller's storage table

  // Server-side operations on the certificate material
  // (certificate_material.h). An error is an empty text on success, else the
  // reason, which never holds key material.
  // Whether the storage details are complete and the PEM material usable.
  std::string Validate() const;
  // Fills notBefore, notAfter, commonName, serial and san from the
  // certificate, for ACME-DB also a missing renewStart; on failure nothing
  // changes.
  std::string Populate();
  // Whether the PEM material can be had (files read for the Disk kind).
  std::string ValidateMaterial() const;
  // `out` becomes this record in the Database kind holding its PEM material,
  // or the empty record on failure.
  std::string Materialize(CertificateTLS& out) const;
  // The chain and key ready for a TLS server, with the material's hash.
  LoadableCertificate ToLoadableCertificate() const;
  // SHA-256 (64 lower-case hex digits) of the configuration, private keys
  // left out.
  std::string HashCode() const;
};
// locationDetails and extended are written and read by the codec below: the
// details are decoded by the final locationType, wherever its key stands.

template <>
struct Codec<CertificateTLS> {
  static constexpr std::string_view name = "CertificateTLS";
  static void write(JsonWriter& w, const CertificateTLS& v);
  // The decoded record replaces what `out` held.
  static void read(const JsonValue& j, CertificateTLS& out);
  // Whether `read` would succeed, without building the record.
  static bool accepts(const JsonValue& j);
  // The table's fields, and the members read beyond them or steering that
  // reading: a listing reads the certificate through its table, and keeps
  // these whole until accepts() has passed.
  static const detail::FieldIndex* fields();
  static constexpr std::string_view partial[] = {"locationType", "locationDetails", "extended"};
  static bool empty(const CertificateTLS&) { return false; }
};

// The answer of the cipher-suite catalogue: the suites of each TLS version.
struct CipherSuitesByVersion {
  List<std::string> tls11;
  List<std::string> tls12;
  List<std::string> tls13;
};
ZELK_JSON_RECORD(CipherSuitesByVersion)

}  // namespace zelk::ds
