// The certificate family: list, inspect, delete and the cipher-suite
// catalogue, and per storage kind (disk, database, ACME) the commands that
// create, change, retry and revoke certificates.
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "pkg/ds/acme.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/certificate_usage.h"
#include "pkg/file/file.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

using ds::CertificateLocation;
using ds::CertificateTLS;

// One variable per flag, shared by the commands of every storage kind; only
// one command runs per process.
struct CertFlags {
  // Both cert and key hold file paths. Database certificates send the contents of the files, disk
  // certificates store the paths themselves.
  std::string cert;
  std::string key;
  // An update that gives either http or dns takes the values of both, so the one left out counts
  // as false.
  bool http = false;
  bool dns = false;
  std::vector<std::string> upstreamValidation;
  // The account and fqdn are registered on the ACME add command alone; an update copies both from
  // the current record.
  std::int64_t account = 0;
  std::vector<std::string> fqdn;
  // The numeric revocation code, cast to the enum just before the request is encoded.
  std::int64_t reason = 0;
  bool extended = false;
};

// The registered flags keep pointers into this object, so every caller must get the same instance,
// and it must live until the command has run.
CertFlags& certFlags() {
  static CertFlags f;
  return f;
}

// Limits the width of a usage cell, where one certificate may match a long list of agents, routers
// or domains.
constexpr std::size_t kExtendedCap = 10;

// At most ten entries joined by ",", then one entry that counts the rest.
std::string joinExtended(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size() && i < kExtendedCap; ++i) {
    if (i) out += ',';
    out += entries[i];
  }
  // The comparison is strict: ten entries get no suffix, thirteen end in ",...(3 more entries)".
  if (entries.size() > kExtendedCap)
    out += fmt::format(",...({} more entries)", entries.size() - kExtendedCap);
  return out;
}

// The text callable picks the label of a record, its name or its FQDN. Records beyond the cap are
// formatted too, since joinExtended takes the count of the rest from the full list.
template <class Records, class Text>
std::string extendedCell(const Records& records, Text text) {
  std::vector<std::string> entries;
  entries.reserve(records.size());
  for (const auto& r : records) entries.push_back(idName(r.id, text(r)));
  return joinExtended(entries);
}

// The separator goes before each item except the first, so an empty list gives an empty string and
// a single item carries no separator.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Marks a value that is missing on a managed certificate, as distinct from the "Unmanaged" that
// managedCell writes when the details are not available at all.
std::string orNA(const std::string& s) {
  return s.empty() ? "N/A" : s;
}

// The point in time as written in its own zone: date, time, the fraction
// when there is one, the offset and the zone's name. A JSON text names only
// UTC ("Z"); any other zone it carries is an offset without a name, shown
// as the offset again, whatever the local zone is called.
std::string longTime(const ds::Time& t) {
  // Adding the offset first and then splitting the sum as UTC gives the wall clock of the value's
  // own zone without consulting the local one. With unixSec 0 and offsetSec 3600 the result is
  // 1970-01-01 01:00:00.
  std::time_t shifted = static_cast<std::time_t>(t.unixSec + t.offsetSec);
  std::tm tm{};
  // The call fails when the year does not fit into the tm structure; the cell then stays empty.
  if (!gmtime_r(&shifted, &tm)) return {};
  // tm_year counts from 1900 and tm_mon from 0. The LL suffix makes the year's addition 64 bits
  // wide, so a huge year cannot overflow an int.
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900LL, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The test for nonzero is also what ends the loop below: at least one digit is not '0'.
  // 500000000 becomes ".5", and 1000 becomes ".000001" because the padding to nine digits keeps
  // the leading zeros.
  if (t.nsec != 0) {
    std::string frac = fmt::format("{:09}", t.nsec);
    while (frac.back() == '0') frac.pop_back();
    out += '.' + frac;
  }
  // The sign is taken off before dividing, otherwise hours and minutes would each carry a minus.
  // An offset of -12600 gives 3 hours and 30 minutes, written "-0330".
  const int offset = t.offsetSec < 0 ? -t.offsetSec : t.offsetSec;
  const std::string offsetText =
      fmt::format("{}{:02}{:02}", t.offsetSec < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  // The last word is the zone's name: offset 0 ends in "+0000 UTC", offset 7200 in "+0200 +0200".
  return out + ' ' + offsetText + ' ' + (t.offsetSec == 0 ? std::string("UTC") : offsetText);
}

// The kind of storage decides which details accessor is read, so each accessor is called only
// under its matching case. A kind outside the three falls through to "N/A".
std::string storageCell(const CertificateTLS& c, bool verbose) {
  switch (c.locationType) {
    case CertificateLocation::Database:
      return "Database";
    case CertificateLocation::Disk: {
      if (!verbose) return "Disk";
      const ds::DiskDetails d = c.GetDiskDetails().value;
      std::string cell = "Certificate: " + d.certificatePath;
      // A second line within the same cell, left out when the key has no file of its own.
      if (d.separatePrivateKey) cell += "\nPrivate-key: " + d.privateKeyPath;
      return cell;
    }
    case CertificateLocation::ACMEDB:
      return fmt::format("ACME ({})", ds::toString(c.GetDatabaseACMEDetails().value.state));
  }
  return "N/A";
}

// The cells of the three ACME columns: empty for database and disk
// certificates, "N/A" for an unknown kind.
std::vector<std::string> acmeCells(const CertificateTLS& c) {
  switch (c.locationType) {
    case CertificateLocation::Database:
    case CertificateLocation::Disk:
      return {"", "", ""};
    case CertificateLocation::ACMEDB: {
      const ds::DatabaseACMEDetails d = c.GetDatabaseACMEDetails().value;
      // The values follow the order of the three columns, which pick them by index. A certificate
      // without a planned renewal gets an empty middle cell, and two retries out of five read "2
      // (max 5)".
      return {join(c.upstreamValidations, ", "), d.renewStart ? longTime(*d.renewStart) : "",
              fmt::format("{} (max {})", d.retryCount, d.maxRetries)};
    }
  }
  return {"N/A", "N/A", "N/A"};
}

// The usage cell `i` of the extended listing. A record that came without its
// usage information keeps the columns in place with empty cells.
std::string usageCell(const CertificateTLS& c, std::size_t i) {
  if (!c.extended) return {};
  const ds::ExtendedInformation& e = *c.extended;
  // The return types are spelled out as references; plain deduction would copy the string of every
  // record.
  auto name = [](const auto& r) -> const std::string& { return r.name; };
  auto fqdn = [](const ds::Domain& d) -> const std::string& { return d.fqdn; };
  // The numbers are positions in the header array of certificatesExtended. Reordering one without
  // the other would put values under the wrong heading.
  switch (i) {
    case 0:
      return extendedCell(e.linkedAgents, name);
    case 1:
      return extendedCell(e.possibleAgents, name);
    case 2:
      return extendedCell(e.linkedRouters, name);
    case 3:
      return extendedCell(e.possibleRouters, name);
    case 4:
      return extendedCell(e.linkedDomains, fqdn);
    case 5:
      return extendedCell(e.possibleDomains, fqdn);
    // Index 6, the possible FQDNs. These are plain strings without an ID, so they skip
    // extendedCell and go straight to the capped join.
    default:
      return joinExtended(e.possibleFQDNs);
  }
}

// Disk certificates are excluded because the controller stores just their paths; an unknown kind
// counts as unmanaged too.
bool managed(const CertificateTLS& c) {
  return c.locationType == CertificateLocation::Database || c.locationType == CertificateLocation::ACMEDB;
}

// A cell of the certificate's own details, which only the controller's
// stored certificates have.
template <class F>
auto managedCell(F f) {
  // The callable is captured by value because the column keeps the lambda after this function
  // returns. Both branches are turned into std::string, so f may return a string or a literal, and
  // f is not called for an unmanaged certificate.
  return [f](const CertificateTLS& c) { return managed(c) ? std::string(f(c)) : std::string("Unmanaged"); };
}

// The cipher suites of the flag: add keeps every piece, update drops the
// empty ones.
BoundFlag<CertificateTLS> cipherSuitesFlag(bool keepEmpty) {
  // The same flag name is bound twice, once for each verb, because the treatment of empty pieces
  // differs between add and update.
  return bindFieldWith<CertificateTLS, std::string>(
      "s", "cipher-suites",
      "Comma separated cipher suites, in desired order (TLS_AES_256_GCM_SHA384,TLS_AES_128_GCM_SHA256,..)",
      [keepEmpty](CertificateTLS& c, const std::string& v) {
        // Starts a new list, so the flag's value replaces the earlier suites instead of extending
        // them. Their order is kept, as it expresses preference.
        c.cipherSuites = ds::List<std::string>::present();
        for (std::string_view piece : splitIDs(v)) {
          // For "A,,B" add stores three entries with an empty one in the middle, while update
          // stores A and B.
          if (keepEmpty || !piece.empty()) c.cipherSuites.emplace_back(piece);
        }
      },
      std::string(), keepEmpty ? kAdd : kUpdate);
}

// Returns a new value on each call, so the variants below can change their columns or path without
// touching the plain family. The name flag is bound for update alone, since add takes the name
// from its argument through fromArgument. The storage column reads the verbose state when the cell
// is made, not when the family is built.
Family<CertificateTLS> certificatesFamily() {
  using C = CertificateTLS;
  return Family<C>{
      .path = [](std::string_view id) { return calls().CertificatesTLS(id); },
      .word = "Certificate",
      .missingTarget = "need at least a filter or a certificate ID",
      .noMatch = "no matching certificates found",
      .updateQuestion = "Update %d certificate(s)?",
      .deleteQuestion = "Delete %d certificate(s)?",
      .columns =
          {
              {"ID", &C::id},
              {"Name", &C::name},
              {"Serial", managedCell([](const C& c) { return orNA(c.serial); })},
              {"Common name", managedCell([](const C& c) { return orNA(c.commonName); })},
              {"SANs", managedCell([](const C& c) { return c.san.empty() ? "N/A" : join(c.san, ","); })},
              {"Expiry", managedCell([](const C& c) { return c.notAfter ? formatTime(c.notAfter) : "N/A"; })},
              {"Storage", [](const C& c) { return storageCell(c, state().verbose); }},
              {"Minimum TLS version", &C::minVersion, Shown::Verbose},
              {"Maximum TLS version", &C::maxVersion, Shown::Verbose},
              {"Cipher suites", [](const C& c) { return join(c.cipherSuites, ","); }, Shown::Verbose},
              {"Load SANs", &C::loadAllSans, Shown::Verbose},
              {"Upstream validation FQDNs", [](const C& c) { return acmeCells(c)[0]; }, Shown::Verbose},
              {"Next ACME retry", [](const C& c) { return acmeCells(c)[1]; }, Shown::Verbose},
              {"Retry count", [](const C& c) { return acmeCells(c)[2]; }, Shown::Verbose},
              {"Created", &C::createdAt, Shown::Verbose},
              {"Updated", &C::updatedAt, Shown::Verbose},
          },
      .ownerType = "certificatetls",
      .flags =
          {
              bindField("n", "name", "Name", &C::name, std::string(), kUpdate),
              bindField("m", "min-version",
                        "Minimum TLS version that should be supported (TLSv1.1,TLSv1.2,TLSv1.3)",
                        &C::minVersion, std::string("TLSv1.3")),
              bindField("M", "max-version",
                        "Maximum TLS version that should be supported (TLSv1.1,TLSv1.2,TLSv1.3)",
                        &C::maxVersion, std::string("TLSv1.3")),
              cipherSuitesFlag(true),
              cipherSuitesFlag(false),
              bindField(
                  "a", "all-sans",
                  "Enable this option to automatically load all entries from the certificate's SAN list, "
                  "including wildcards",
                  &C::loadAllSans),
          },
      .fromArgument = [](C& c, const std::string& name) { c.name = name; },
  };
}

// Built once on first use and handed out by reference, so commands registered with it can refer to
// it for the rest of the process.
const Family<CertificateTLS>& certificates() {
  static const Family<CertificateTLS> f = certificatesFamily();
  return f;
}

// The listing with -e: the usage columns after the others.
const Family<CertificateTLS>& certificatesExtended() {
  static const Family<CertificateTLS> f = [] {
    using C = CertificateTLS;
    // Starts from a separate copy, so the usage columns do not show up in the listing without -e.
    Family<C> g = certificatesFamily();
    const char* headers[] = {"Linked Agents",  "Possible Agents",  "Linked Routers", "Possible Routers",
                             "Linked Domains", "Possible Domains", "Possible FQDNs"};
    // Each lambda captures its own copy of the index. A reference to the loop variable would
    // dangle by the time a cell is drawn.
    for (std::size_t i = 0; i < std::size(headers); ++i)
      g.columns.emplace_back(headers[i], [i](const C& c) { return usageCell(c, i); });
    return g;
  }();
  return f;
}

// The same family whose single-record requests ask for the usage
// information; used while no filter carries that request.
const Family<CertificateTLS>& certificatesExtendedByID() {
  static const Family<CertificateTLS> f = [] {
    Family<CertificateTLS> g = certificatesFamily();
    g.path = [](std::string_view id) {
      // An empty ID means the whole collection and keeps the bare path. A single certificate gets
      // the query appended to its own path, because no filter entry carries the request here.
      return id.empty() ? calls().CertificatesTLS() : calls().CertificatesTLS(id) + "?extended=true";
    };
    return g;
  }();
  return f;
}

// Writes into the shared filter map, which is never empty afterwards. Code that needs to know
// whether the user gave a filter has to look before calling this.
void applyExtended() {
  state().filterMap["extended"] = "true";
}

// The extended entry has to be in the filter before the listing starts; the matching family then
// supplies the columns that show the answer.
void listCertificate(cmdline::Command& c, const std::vector<std::string>&) {
  if (!certFlags().extended) return list(certificates(), c);
  applyExtended();
  list(certificatesExtended(), c);
}

// With -e the usage information is asked for, but the selection stays the
// filter and IDs the user gave: without a filter only the named
// certificates are fetched.
void inspectCertificate(cmdline::Command&, const std::vector<std::string>& args) {
  if (certFlags().extended) {
    // Must be tested before applyExtended, whose own entry would make every call look as if the
    // user had given a filter.
    if (state().filterMap.empty()) {
      inspect(certificatesExtendedByID(), args);
      return;
    }
    // The user's filter is already set, so the extended request joins it and the ordinary family
    // can be used.
    applyExtended();
  }
  inspect(certificates(), args);
}

void cipherSuitesByVersion(cmdline::Command&, const std::vector<std::string>&) {
  const auto suites =
      decodePlain<ds::CipherSuitesByVersion>(apiRequest("GET", calls().CertificatesTLSCipherSuites()));
  // One row with three cells, each holding a whole list separated by line breaks, so versions with
  // different numbers of suites need no padding rows.
  ppTable({"TLSv1.1", "TLSv1.2", "TLSv1.3"},
          {{join(suites.tls11, "\n"), join(suites.tls12, "\n"), join(suites.tls13, "\n")}});
}

// The content of a local PEM file, sent as it is. The error names only the
// file, never what it holds.
std::string readPEM(const std::string& path) {
  auto contents = file::Read(path);
  if (contents.error) throw Error(*contents.error);
  // The explicit move is needed because a member of a local object is not moved on return by
  // itself; without it the file's contents would be copied.
  return std::move(contents.bytes);
}

// Without this check a database update with --key alone would take the branch that keeps the
// stored details, and the new key would be dropped without a word. Add commands require --cert
// anyway.
void requireCertWithKey(cmdline::Command& c) {
  if (c.changed("key") && !c.changed("cert")) throw Error("cert must be provided");
}

// An ID of 0 marks a record being created, any other an update. Either way a complete set of
// details is put together first and then replaces the old one as a whole.
void applyDatabaseDetails(cmdline::Command& c, CertificateTLS& cert) {
  requireCertWithKey(c);
  const auto& fl = certFlags();
  ds::DatabaseDetails d;
  if (cert.id != 0 && !c.changed("cert")) {
    // An update that names no files keeps the stored certificate.
    d = cert.GetDatabaseDetails().value;
  } else {
    // The details start out empty here, even on an update: a new certificate given without --key
    // does not carry over the private key of the old one.
    if (!fl.cert.empty()) d.certificate = readPEM(fl.cert);
    // An empty --key value counts as no key, so no file is read and the certificate is not marked
    // as having a separate one.
    if (c.changed("key") && !fl.key.empty()) {
      d.privateKey = readPEM(fl.key);
      d.separatePrivateKey = true;
    }
  }
  // The kind is set along with the details because storageCell and acmeCells choose the details
  // accessor by it.
  cert.locationDetails.details = std::move(d);
  cert.locationType = CertificateLocation::Database;
}

// The paths are recorded as typed and the files are not opened, which is the difference from the
// database variant.
void applyDiskDetails(cmdline::Command& c, CertificateTLS& cert) {
  // Applies to updates as well: a new key path has to come together with the certificate path.
  requireCertWithKey(c);
  const auto& fl = certFlags();
  // An update changes only the paths its flags name.
  ds::DiskDetails d = cert.id != 0 ? cert.GetDiskDetails().value : ds::DiskDetails{};
  if (c.changed("cert")) d.certificatePath = fl.cert;
  // Giving a key path also marks the key as separate, which makes storageCell show its path in
  // verbose output. An update without --key keeps both values.
  if (c.changed("key")) {
    d.privateKeyPath = fl.key;
    d.separatePrivateKey = true;
  }
  cert.locationDetails.details = std::move(d);
  cert.locationType = CertificateLocation::Disk;
}

// The details are built from scratch in both branches, so a field not copied or set here goes out
// with its default value. Add takes everything from the flags, update starts from the current
// record.
void applyACMEDatabaseDetails(cmdline::Command& c, CertificateTLS& cert) {
  const auto& fl = certFlags();
  ds::DatabaseACMEDetails d;
  if (cert.id != 0) {
    // An update keeps the names, the account and the challenges; the rest
    // of the details is the controller's.
    const ds::DatabaseACMEDetails current = cert.GetDatabaseACMEDetails().value;
    d.fqdns = current.fqdns;
    d.acmeId = current.acmeId;
    d.http = current.http;
    d.dns = current.dns;
    // The two challenges are replaced as a pair. A certificate using DNS that is updated with
    // --http alone ends up with HTTP on and DNS off; keeping both takes both flags.
    if (c.changed("http") || c.changed("dns")) {
      d.http = fl.http;
      d.dns = fl.dns;
    }
  } else {
    // Set only on creation; an update leaves the record's kind as it came.
    cert.locationType = CertificateLocation::ACMEDB;
    d.acmeId = fl.account;
    d.fqdns = ds::List<std::string>(fl.fqdn);
    d.http = fl.http;
    d.dns = fl.dns;
  }
  // These names belong to the certificate itself, not to its ACME details, so without the flag
  // they simply stay as they are in the record.
  if (c.changed("upstream-validation"))
    cert.upstreamValidations = ds::List<std::string>(fl.upstreamValidation);
  cert.locationDetails.details = std::move(d);
}

// The kind comes from the command group the user chose, not from the record. Every case must fill
// in both the location details and whatever else its kind needs before the record is sent.
void applyDetails(cmdline::Command& c, CertificateTLS& cert, CertificateLocation kind) {
  switch (kind) {
    case CertificateLocation::Database:
      applyDatabaseDetails(c, cert);
      break;
    case CertificateLocation::Disk:
      applyDiskDetails(c, cert);
      break;
    case CertificateLocation::ACMEDB:
      applyACMEDatabaseDetails(c, cert);
      break;
  }
}

// Needs at least one argument, the name. The record is filled in order from the name, the common
// flags and the details of its kind, then posted; the answer supplies the new ID for the closing
// table.
void addCertificate(cmdline::Command& c, const std::vector<std::string>& args, CertificateLocation kind) {
  const auto& f = certificates();
  CertificateTLS cert;
  f.fromArgument(cert, args[0]);
  applyFlags(f, c, kAdd, cert);
  applyDetails(c, cert, kind);
  std::string body;
  // Covers the request alone: an unreadable PEM file or a missing --cert has already thrown above
  // and is reported without the extra line. The bare throw passes the original error on unchanged.
  try {
    body = sendRecord("POST", f.path({}), cert);
  } catch (const Error&) {
    std::fputs("DEBUG API ERROR:\n", stderr);
    throw;
  }
  auto created = decodeBody<CertificateTLS>(body);
  auto& s = state();
  // Selecting the new ID and restricting the output to the selection makes the list below show the
  // created certificate instead of the whole inventory.
  s.selectedIDs.insert(created.id);
  s.showOnlySelected = true;
  list(f, c);
}

// The callback edits one existing record. Its ID is nonzero, so the detail functions take their
// update branches and keep what the flags do not name.
void updateCertificate(cmdline::Command& c, const std::vector<std::string>& args, CertificateLocation kind) {
  const auto& f = certificates();
  update<CertificateTLS>(f, c, args, [&](CertificateTLS& cert) {
    applyFlags(f, c, kUpdate, cert);
    applyDetails(c, cert, kind);
  });
}

// Retry and revoke: one POST per target, no question.
void acmeAction(cmdline::Command& c, const std::vector<std::string>& args,
                std::string (api::Calls::*path)(std::string_view) const, const std::string& body) {
  // The targets are resolved before the first request goes out. If a request throws, the loop ends
  // there: requests already sent stand, and the closing list is skipped.
  for (const auto& cert : resolveOrFail(certificates(), args))
    apiRequest("POST", (calls().*path)(std::to_string(cert.id)), body);
  closingList(certificates(), c);
}

// Sends an empty body, as the certificate's ID in the path is all a retry has to say.
void retryAcmeCertificate(cmdline::Command& c, const std::vector<std::string>& args) {
  acmeAction(c, args, &api::Calls::CertificatesACMERetry, {});
}

void revokeAcmeCertificate(cmdline::Command& c, const std::vector<std::string>& args) {
  // Encoded once, so all certificates named in one call are revoked with the same reason.
  ds::ACMERevoke body{static_cast<ds::AcmeRevocationReason>(certFlags().reason)};
  acmeAction(c, args, &api::Calls::CertificatesACMERevoke, ds::encode(body));
}

// The codes listed here are what --reason accepts as a number; the flag's default of 0 corresponds
// to the first row.
constexpr const char* kRevokeLong =
    "Revoke a TLS certificate issued through ACME.\n\n"
    "Example:\n"
    "\tzelk certificates acme revoke 1 --reason 0\n\n"
    "The ACME protocol requires a reason for a revocation. The value of --reason is one of the\n"
    "numeric reason codes of RFC 5280; the certificate authority may accept only some of them:\n"
    "\t0  unspecified\n"
    "\t1  keyCompromise\n"
    "\t2  cACompromise\n"
    "\t3  affiliationChanged\n"
    "\t4  superseded\n"
    "\t5  cessationOfOperation\n"
    "\t6  certificateHold\n"
    "\t7  (not used)\n"
    "\t8  removeFromCRL\n"
    "\t9  privilegeWithdrawn\n"
    "\t10 aACompromise";

// The word quoted at the end of the second paragraph is the one managedCell prints, so the two
// have to change together.
constexpr const char* kDiskLong =
    "Disk certificates: only the paths of certificate and key are stored.\n\n"
    "On deployment the agent or router looks for the certificate at the given absolute path, which it\n"
    "must be able to read. The controller never reads the certificate, so its details (expiry, SANs\n"
    "and the like) are unknown and zelk shows them as \"Unmanaged\". Changes of the files on disk are\n"
    "picked up by the agent or router and used at once for new connections.";

constexpr const char* kDatabaseLong =
    "Database certificates: certificate and key are stored in the database.\n\n"
    "Once stored, users cannot read them back; only the certificate's context (expiry dates, SANs,\n"
    "configuration) is available.";

// The manual retry mentioned here is the retry command registered below the acme group.
constexpr const char* kAcmeLong =
    "ACME certificates: the certificate is created through ACME and stored in the database.\n\n"
    "Before it expires a new one is created automatically. When creating or renewing fails, a manual\n"
    "retry is needed after checking the certificate's error message and adjusting the DNS or HTTP checks.";

// Add and update of one storage kind below its group, with the kind's flags.
void kindVerbs(cmdline::Command& group, CertificateLocation kind) {
  auto& fl = certFlags();
  auto verbs = standardVerbs(
      group, certificates(),
      {
          .add = VerbText{.shortHelp = "Add new certificate",
                          .longHelp = "Add a new certificate to the system."},
          .update = VerbText{.shortHelp = "Update one or multiple certificates",
                             .longHelp =
                                 "Update existing certificate. Use flags to specify what should be updated."},
      });
  // The kind is captured by value because the handler runs long after this function has returned.
  verbs.add->run = handler(
      [kind](cmdline::Command& c, const std::vector<std::string>& args) { addCertificate(c, args, kind); });
  verbs.update->run = handler([kind](cmdline::Command& c, const std::vector<std::string>& args) {
    updateCertificate(c, args, kind);
  });
  // Both verbs get the same flags bound to the same variables. That is harmless because a process
  // runs one of them, and changed() is asked on the command that did run.
  for (cmdline::Command* c : {verbs.add, verbs.update}) {
    // The two sets do not overlap: ACME certificates are issued, so they take challenges, while
    // the other kinds take files. The detail functions ask changed() only for flags of their own
    // set.
    if (kind == CertificateLocation::ACMEDB) {
      RegisterCommandFlag(flagType<bool>{"", "http", "Enable HTTP ACME challenge", false, &fl.http}, *c);
      RegisterCommandFlag(flagType<bool>{"", "dns", "Enable DNS ACME challenge", false, &fl.dns}, *c);
      RegisterCommandFlag(
          flagType<std::vector<std::string>>{"",
                                             "upstream-validation",
                                             "FQDNs to retrieve external ACME validation records from",
                                             {},
                                             &fl.upstreamValidation},
          *c);
    } else {
      RegisterCommandFlag(
          flagType<std::string>{"C", "cert",
                                "Path to the X.509 certificate, only unencrypted PEM files are supported. "
                                "Use the key flag for separate key",
                                "", &fl.cert},
          *c);
      RegisterCommandFlag(
          flagType<std::string>{"K", "key",
                                "Path to the private key associated with the certificate, only "
                                "unencrypted PEM files are supported.",
                                "", &fl.key},
          *c);
    }
  }
  // What follows applies to creation alone. An ACME update keeps account and names, and a database
  // or disk update may leave out the certificate.
  auto& add = *verbs.add;
  if (kind == CertificateLocation::ACMEDB) {
    RegisterCommandFlag(
        flagType<std::int64_t>{"", "account", "ACME account to create the certificate with", 0, &fl.account},
        add);
    RegisterCommandFlag(
        flagType<std::vector<std::string>>{
            "", "fqdn", "FQDN to create ACME managed certificate for", {}, &fl.fqdn},
        add);
    add.markRequired("account");
    add.markRequired("fqdn");
    // At least one challenge must be chosen, and giving both is allowed.
    add.markOneRequired({"http", "dns"});
  } else {
    // The key stays optional, since the certificate's PEM file may contain it.
    add.markRequired("cert");
  }
}

}  // namespace

// Builds the tree below "certificates". List, delete and inspect work on any kind and sit at the
// top; add and update need to know the kind, so they are created in each kind's group.
void registerCertificate(cmdline::Command&) {
  auto& certs = topLevel("certificates");
  auto& fl = certFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  // One descriptor registered on both list and inspect, writing to the same variable that their
  // handlers read.
  const flagType<bool> extendedFlag{"e", "extended-output",
                                    "extended-output will display applied and possible domains and "
                                    "components the certificate can be linked to",
                                    false, &fl.extended};

  // The groups first: disk takes the alias "d".
  auto& disk = subcommand(certs, "disk", {"d"}, "Actions for disk certificates", kDiskLong,
                          cmdline::ArgRule::none(), {});
  auto& database = subcommand(certs, "database", {"db"}, "Actions for database certificates", kDatabaseLong,
                              cmdline::ArgRule::none(), {});
  auto& acme = subcommand(certs, "acme", {"a"}, "Actions for ACME / LetsEncrypt certificates", kAcmeLong,
                          cmdline::ArgRule::none(), {});
  auto verbs = standardVerbs(
      certs, certificates(),
      {
          .list = VerbText{.shortHelp = "List certificates", .longHelp = "List certificates in the system."},
          .del = VerbText{.aliases = std::vector<std::string>{"del", "rm"},
                          .shortHelp = "Remove a certificate",
                          .longHelp = "Remove one or more certificates that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or multiple certificates",
                              .longHelp = "Show all related information for a certificate. (JSON output)."},
      });
  // The standard list and inspect handlers are replaced by those that know -e; delete keeps the
  // standard one.
  verbs.list->run = handler(listCertificate);
  RegisterCommandFlag(extendedFlag, *verbs.list);
  verbs.inspect->run = handler(inspectCertificate);
  RegisterCommandFlag(extendedFlag, *verbs.inspect);
  subcommand(certs, "ciphersuites", {"ciphersuite", "suites"}, "Cipher suites by version",
             "Show all applicable cipher suites by version", cmdline::ArgRule::atMost(0),
             cipherSuitesByVersion);

  // Each group gets its own add and update, tied to its kind, although all of them share the flag
  // variables.
  kindVerbs(disk, CertificateLocation::Disk);
  kindVerbs(database, CertificateLocation::Database);
  kindVerbs(acme, CertificateLocation::ACMEDB);
  // Retry and revoke exist only below acme, because disk and database certificates have no issuing
  // account behind them. Both take IDs or a filter.
  RegisterCommandFlag(
      filterFlag(),
      subcommand(acme, "retry [Certificate-id,... | -f]", {"r-a"}, "Retry one or multiple certificates",
                 "Retry obtaining / renewing a certificate", atMostOne, retryAcmeCertificate));
  auto& revoke =
      subcommand(acme, "revoke [Certificate-id,... | -f]", {"rev"}, "Revoke one or multiple certificates",
                 kRevokeLong, atMostOne, revokeAcmeCertificate);
  RegisterCommandFlag(filterFlag(), revoke);
  // Not marked as required: leaving it out sends code 0, unspecified.
  RegisterCommandFlag(flagType<std::int64_t>{"", "reason", "Reason code for revoking", 0, &fl.reason},
                      revoke);
}

}  // namespace zelk::cmd
