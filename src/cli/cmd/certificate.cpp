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
#include "pkg/json/json.h"
#include "pkg/file/file.h"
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
  std::string minVersion;
  std::string maxVersion;
  std::string cipherSuites;
  bool allSans = false;
  std::string cert;
  std::string key;
  bool http = false;
  bool dns = false;
  std::vector<std::string> upstreamValidation;
  std::int64_t account = 0;
  std::vector<std::string> fqdn;
  std::int64_t reason = 0;
  bool extended = false;
};

CertFlags& certFlags() {
  static CertFlags f;
  return f;
}

constexpr std::size_t kExtendedCap = 10;

// At most ten entries joined by ",", then one entry that counts the rest.
std::string joinExtended(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size() && i < kExtendedCap; ++i) {
    if (i) out += ',';
    out += entries[i];
  }
  if (entries.size() > kExtendedCap)
    out += fmt::format(",...({} more entries)", entries.size() - kExtendedCap);
  return out;
}

template <class Records, class Text>
std::string extendedCell(const Records& records, Text text) {
  std::vector<std::string> entries;
  entries.reserve(records.size());
  for (const auto& r : records) entries.push_back(fmt::format("({}){}", r.id, text(r)));
  return joinExtended(entries);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string orNA(const std::string& s) {
  return s.empty() ? "N/A" : s;
}

// The point in time as written in its own zone: date, time, the fraction
// when there is one, the offset and the zone's name. A JSON text names only
// UTC ("Z"); any other zone it carries is an offset without a name, shown
// as the offset again, whatever the local zone is called.
std::string longTime(const ds::Time& t) {
  std::time_t shifted = static_cast<std::time_t>(t.unixSec + t.offsetSec);
  std::tm tm{};
  if (!gmtime_r(&shifted, &tm)) return {};
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900LL, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (t.nsec != 0) {
    std::string frac = fmt::format("{:09}", t.nsec);
    while (frac.back() == '0') frac.pop_back();
    out += '.' + frac;
  }
  const int offset = t.offsetSec < 0 ? -t.offsetSec : t.offsetSec;
  const std::string offsetText =
      fmt::format("{}{:02}{:02}", t.offsetSec < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  return out + ' ' + offsetText + ' ' + (t.offsetSec == 0 ? std::string("UTC") : offsetText);
}

std::string storageCell(const CertificateTLS& c, bool verbose) {
  switch (c.locationType) {
    case CertificateLocation::Database:
      return "Database";
    case CertificateLocation::Disk: {
      if (!verbose) return "Disk";
      const ds::DiskDetails d = c.GetDiskDetails().value;
      std::string cell = "Certificate: " + d.certificatePath;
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
      return {join(c.upstreamValidations, ", "), d.renewStart ? longTime(*d.renewStart) : "",
              fmt::format("{} (max {})", d.retryCount, d.maxRetries)};
    }
  }
  return {"N/A", "N/A", "N/A"};
}

std::vector<std::string> extendedCells(const CertificateTLS& c) {
  // A record that came without its usage information keeps the columns in
  // place with empty cells.
  if (!c.extended) return std::vector<std::string>(7);
  const ds::ExtendedInformation& e = *c.extended;
  auto name = [](const auto& r) -> const std::string& { return r.name; };
  auto fqdn = [](const ds::Domain& d) -> const std::string& { return d.fqdn; };
  return {extendedCell(e.linkedAgents, name),  extendedCell(e.possibleAgents, name),
          extendedCell(e.linkedRouters, name), extendedCell(e.possibleRouters, name),
          extendedCell(e.linkedDomains, fqdn), extendedCell(e.possibleDomains, fqdn),
          joinExtended(e.possibleFQDNs)};
}

Table certificateTable(const std::vector<const CertificateTLS*>& certs) {
  const auto& s = state();
  const bool extended = certFlags().extended;
  const Owners owners = ownershipHeaders("certificatetls");
  Table t;
  t.headers = {"ID", "Name", "Serial", "Common name", "SANs", "Expiry", "Storage"};
  if (s.verbose) {
    t.headers.insert(t.headers.end(),
                     {"Minimum TLS version", "Maximum TLS version", "Cipher suites", "Load SANs",
                      "Upstream validation FQDNs", "Next ACME retry", "Retry count", "Created", "Updated"});
  }
  if (extended) {
    t.headers.insert(t.headers.end(),
                     {"Linked Agents", "Possible Agents", "Linked Routers", "Possible Routers",
                      "Linked Domains", "Possible Domains", "Possible FQDNs"});
  }
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  for (const CertificateTLS* c : certs) {
    const bool managed =
        c->locationType == CertificateLocation::Database || c->locationType == CertificateLocation::ACMEDB;
    TableRow row{std::to_string(c->id), c->name};
    if (managed) {
      row.insert(row.end(), {orNA(c->serial), orNA(c->commonName), c->san.empty() ? "N/A" : join(c->san, ","),
                             c->notAfter ? formatTime(c->notAfter) : "N/A"});
    } else {
      row.insert(row.end(), 4, "Unmanaged");
    }
    row.push_back(storageCell(*c, s.verbose));
    if (s.verbose) {
      row.insert(row.end(), {c->minVersion, c->maxVersion, join(c->cipherSuites, ","),
                             c->loadAllSans ? "true" : "false"});
      auto acme = acmeCells(*c);
      row.insert(row.end(), acme.begin(), acme.end());
      row.push_back(formatTime(c->createdAt));
      row.push_back(formatTime(c->updatedAt));
    }
    if (extended) {
      auto cells = extendedCells(*c);
      row.insert(row.end(), cells.begin(), cells.end());
    }
    auto ownerCells = addOwnersToOutput(owners.ownerships, c->id);
    row.insert(row.end(), ownerCells.begin(), ownerCells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<CertificateTLS>& certificates() {
  static const Family<CertificateTLS> f{
      .path = [](std::string_view id) { return calls().CertificatesTLS(id); },
      .missingTarget = "need at least a filter or a certificate ID",
      .noMatch = "no matching certificates found",
      .updateQuestion = "Update %d certificate(s)?",
      // The closing list shows the changed certificates even when the
      // change moved them out of the filter.
      .deleteQuestion = "Delete %d certificate(s)?",
      .table = certificateTable,
  };
  return f;
}

// The same family whose single-record requests ask for the usage
// information; used while no filter carries that request.
const Family<CertificateTLS>& certificatesExtendedByID() {
  static const Family<CertificateTLS> f = [] {
    Family<CertificateTLS> g = certificates();
    g.path = [](std::string_view id) {
      return id.empty() ? calls().CertificatesTLS() : calls().CertificatesTLS(id) + "?extended=true";
    };
    return g;
  }();
  return f;
}

void applyExtended() {
  state().filterMap["extended"] = "true";
}

std::vector<CertificateTLS> getCertificates(const std::vector<std::string>& args) {
  return resolveOrFail(certificates(), args);
}

void listCertificate(cmdline::Command& c, const std::vector<std::string>&) {
  if (certFlags().extended) applyExtended();
  list(certificates(), c);
}

// With -e the usage information is asked for, but the selection stays the
// filter and IDs the user gave: without a filter only the named
// certificates are fetched.
void inspectCertificate(cmdline::Command&, const std::vector<std::string>& args) {
  if (certFlags().extended) {
    if (state().filterMap.empty()) {
      inspect(certificatesExtendedByID(), args);
      return;
    }
    applyExtended();
  }
  inspect(certificates(), args);
}

void deleteCertificate(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(certificates(), c, args);
}

void cipherSuitesByVersion(cmdline::Command&, const std::vector<std::string>&) {
  ds::CipherSuitesByVersion suites;
  try {
    suites = ds::decode<ds::CipherSuitesByVersion>(apiRequest("GET", calls().CertificatesTLSCipherSuites()));
  } catch (const ds::DecodeError& e) {
    throw Error(e.what());
  }
  ppTable({"TLSv1.1", "TLSv1.2", "TLSv1.3"},
          {{join(suites.tls11, "\n"), join(suites.tls12, "\n"), join(suites.tls13, "\n")}});
}

// The content of a local PEM file, sent as it is. The error names only the
// file, never what it holds.
std::string readPEM(const std::string& path) {
  auto contents = file::Read(path);
  if (contents.error) throw Error(*contents.error);
  return std::move(contents.bytes);
}

void requireCertWithKey(cmdline::Command& c) {
  if (c.changed("key") && !c.changed("cert")) throw Error("cert must be provided");
}

void applyDatabaseDetails(cmdline::Command& c, CertificateTLS& cert) {
  requireCertWithKey(c);
  const auto& fl = certFlags();
  ds::DatabaseDetails d;
  if (cert.id != 0 && !c.changed("cert")) {
    // An update that names no files keeps the stored certificate.
    d = cert.GetDatabaseDetails().value;
  } else {
    if (!fl.cert.empty()) d.certificate = readPEM(fl.cert);
    if (c.changed("key") && !fl.key.empty()) {
      d.privateKey = readPEM(fl.key);
      d.separatePrivateKey = true;
    }
  }
  cert.locationDetails.details = std::move(d);
  cert.locationType = CertificateLocation::Database;
}

void applyDiskDetails(cmdline::Command& c, CertificateTLS& cert) {
  requireCertWithKey(c);
  const auto& fl = certFlags();
  // An update changes only the paths its flags name.
  ds::DiskDetails d = cert.id != 0 ? cert.GetDiskDetails().value : ds::DiskDetails{};
  if (c.changed("cert")) d.certificatePath = fl.cert;
  if (c.changed("key")) {
    d.privateKeyPath = fl.key;
    d.separatePrivateKey = true;
  }
  cert.locationDetails.details = std::move(d);
  cert.locationType = CertificateLocation::Disk;
}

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
    if (c.changed("http") || c.changed("dns")) {
      d.http = fl.http;
      d.dns = fl.dns;
    }
  } else {
    cert.locationType = CertificateLocation::ACMEDB;
    d.acmeId = fl.account;
    d.fqdns = ds::List<std::string>(fl.fqdn);
    d.http = fl.http;
    d.dns = fl.dns;
  }
  if (c.changed("upstream-validation"))
    cert.upstreamValidations = ds::List<std::string>(fl.upstreamValidation);
  cert.locationDetails.details = std::move(d);
}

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

void applyVersionsAndSANs(cmdline::Command& c, CertificateTLS& cert) {
  const auto& fl = certFlags();
  if (c.changed("all-sans")) cert.loadAllSans = fl.allSans;
  if (c.changed("min-version")) cert.minVersion = fl.minVersion;
  if (c.changed("max-version")) cert.maxVersion = fl.maxVersion;
}

void addCertificate(cmdline::Command& c, const std::vector<std::string>& args, CertificateLocation kind) {
  const auto& fl = certFlags();
  CertificateTLS cert;
  cert.name = args[0];
  if (c.changed("cipher-suites")) {
    cert.cipherSuites = ds::List<std::string>::present();
    for (std::string_view piece : splitIDs(fl.cipherSuites)) cert.cipherSuites.emplace_back(piece);
  }
  applyVersionsAndSANs(c, cert);
  applyDetails(c, cert, kind);
  std::string body;
  try {
    body = apiRequest("POST", calls().CertificatesTLS(), ds::encode(cert));
  } catch (const Error&) {
    std::fputs("DEBUG API ERROR:\n", stderr);
    throw;
  }
  auto created = decodeBody<CertificateTLS>(body);
  auto& s = state();
  s.selectedIDs.insert(created.id);
  s.showOnlySelected = true;
  list(certificates(), c);
}

void updateCertificate(cmdline::Command& c, const std::vector<std::string>& args, CertificateLocation kind) {
  const auto& fl = certFlags();
  update<CertificateTLS>(certificates(), c, args, [&](CertificateTLS& cert) {
    if (c.changed("name")) cert.name = state().name;
    if (c.changed("cipher-suites")) {
      cert.cipherSuites = ds::List<std::string>::present();
      for (std::string_view piece : splitIDs(fl.cipherSuites)) {
        if (!piece.empty()) cert.cipherSuites.emplace_back(piece);
      }
    }
    applyVersionsAndSANs(c, cert);
    applyDetails(c, cert, kind);
  });
}

// Retry and revoke: one POST per target, no question.
void acmeAction(cmdline::Command& c, const std::vector<std::string>& args,
                std::string (api::Calls::*path)(std::string_view) const, const std::string& body) {
  for (const auto& cert : getCertificates(args))
    apiRequest("POST", (calls().*path)(std::to_string(cert.id)), body);
  closingList(certificates(), c);
}

void retryAcmeCertificate(cmdline::Command& c, const std::vector<std::string>& args) {
  acmeAction(c, args, &api::Calls::CertificatesACMERetry, {});
}

void revokeAcmeCertificate(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::ACMERevoke body{static_cast<ds::AcmeRevocationReason>(certFlags().reason)};
  acmeAction(c, args, &api::Calls::CertificatesACMERevoke, ds::encode(body));
}

// ---- builders of the per-kind commands --------------------------------------

using CommandPtr = std::unique_ptr<cmdline::Command>;

constexpr const char* kUpdateUse = "update [Certificate-id,... | -f]";

bool isAdd(const cmdline::Command& c) {
  return c.use.starts_with("add");
}

void addDefaultCertCreateUpdateFlags(cmdline::Command& c) {
  auto& fl = certFlags();
  RegisterCommandFlag(
      flagType<std::string>{"m", "min-version",
                            "Minimum TLS version that should be supported (TLSv1.1,TLSv1.2,TLSv1.3)",
                            "TLSv1.3", &fl.minVersion},
      c);
  RegisterCommandFlag(
      flagType<std::string>{"M", "max-version",
                            "Maximum TLS version that should be supported (TLSv1.1,TLSv1.2,TLSv1.3)",
                            "TLSv1.3", &fl.maxVersion},
      c);
  RegisterCommandFlag(flagType<std::string>{"s", "cipher-suites",
                                            "Comma separated cipher suites, in desired order "
                                            "(TLS_AES_256_GCM_SHA384,TLS_AES_128_GCM_SHA256,..)",
                                            "", &fl.cipherSuites},
                      c);
  RegisterCommandFlag(
      flagType<bool>{"a", "all-sans",
                     "Enable this option to automatically load all entries from the certificate's "
                     "SAN list, including wildcards",
                     false, &fl.allSans},
      c);
  if (c.use.starts_with("update")) {
    RegisterCommandFlag(nameFlag(), c);
    RegisterCommandFlag(filterFlag(), c);
    RegisterCommandFlag(yesFlag(), c);
    RegisterCommandFlag(acceptEmptyFlag(), c);
  }
}

CommandPtr getCertAddCommand() {
  auto c = std::make_unique<cmdline::Command>("add [Name]", "Add new certificate",
                                              "Add a new certificate to the system.");
  c->aliases = {"a"};
  c->args = cmdline::ArgRule::exact(1);
  addDefaultCertCreateUpdateFlags(*c);
  return c;
}

CommandPtr getCertUpdateCommand() {
  auto c = std::make_unique<cmdline::Command>(
      kUpdateUse, "Update one or multiple certificates",
      "Update existing certificate. Use flags to specify what should be updated.");
  c->aliases = {"u"};
  c->args = cmdline::ArgRule::atMost(1);
  c->preRun = requireFlags;
  addDefaultCertCreateUpdateFlags(*c);
  return c;
}

CommandPtr getCertRetryCommand() {
  auto c = std::make_unique<cmdline::Command>("retry [Certificate-id,... | -f]",
                                              "Retry one or multiple certificates",
                                              "Retry obtaining / renewing a certificate");
  c->aliases = {"r-a"};
  c->args = cmdline::ArgRule::atMost(1);
  RegisterCommandFlag(filterFlag(), *c);
  return c;
}

CommandPtr getCertRevokeCommand() {
  auto c = std::make_unique<cmdline::Command>("revoke [Certificate-id,... | -f]",
                                              "Revoke one or multiple certificates");
  c->aliases = {"rev"};
  c->args = cmdline::ArgRule::atMost(1);
  RegisterCommandFlag(filterFlag(), *c);
  return c;
}

void registerFileFlags(cmdline::Command& c) {
  auto& fl = certFlags();
  RegisterCommandFlag(
      flagType<std::string>{"C", "cert",
                            "Path to the X.509 certificate, only unencrypted PEM files are supported. "
                            "Use the key flag for separate key",
                            "", &fl.cert},
      c);
  RegisterCommandFlag(flagType<std::string>{"K", "key",
                                            "Path to the private key associated with the certificate, only "
                                            "unencrypted PEM files are supported.",
                                            "", &fl.key},
                      c);
}

// Completes an add or update command for one storage kind: its flags and
// its handler.
CommandPtr forKind(CommandPtr c, CertificateLocation kind) {
  auto& fl = certFlags();
  const bool add = isAdd(*c);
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
    if (add) {
      RegisterCommandFlag(flagType<std::int64_t>{"", "account", "ACME account to create the certificate with",
                                                 0, &fl.account},
                          *c);
      RegisterCommandFlag(
          flagType<std::vector<std::string>>{
              "", "fqdn", "FQDN to create ACME managed certificate for", {}, &fl.fqdn},
          *c);
      c->markRequired("account");
      c->markRequired("fqdn");
      c->markOneRequired({"http", "dns"});
    }
  } else {
    registerFileFlags(*c);
    if (add) c->markRequired("cert");
  }
  if (add) {
    c->run = handler([kind](cmdline::Command& cmd, const std::vector<std::string>& args) {
      addCertificate(cmd, args, kind);
    });
  } else {
    c->run = handler([kind](cmdline::Command& cmd, const std::vector<std::string>& args) {
      updateCertificate(cmd, args, kind);
    });
  }
  return c;
}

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

CommandPtr revokeAcmeCommand(CommandPtr c) {
  RegisterCommandFlag(
      flagType<std::int64_t>{"", "reason", "Reason code for revoking", 0, &certFlags().reason}, *c);
  c->run = handler(revokeAcmeCertificate);
  c->longHelp = kRevokeLong;
  return c;
}

// Action ("add", "update", "retry", "revoke") → storage kind → command.
using CertificateCommands = std::map<std::string, std::map<CertificateLocation, CommandPtr>>;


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

constexpr const char* kAcmeLong =
    "ACME certificates: the certificate is created through ACME and stored in the database.\n\n"
    "Before it expires a new one is created automatically. When creating or renewing fails, a manual\n"
    "retry is needed after checking the certificate's error message and adjusting the DNS or HTTP checks.";

}  // namespace

void registerCertificate(cmdline::Command&) {
  auto& certs = topLevel("certificates");
  auto& fl = certFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<bool> extendedFlag{"e", "extended-output",
                                    "extended-output will display applied and possible domains and "
                                    "components the certificate can be linked to",
                                    false, &fl.extended};

  auto& disk =
      subcommand(certs, "disk", {"d"}, "Actions for disk certificates", kDiskLong, cmdline::ArgRule::none(), {});
  auto& database = subcommand(certs, "database", {"db"}, "Actions for database certificates", kDatabaseLong,
                       cmdline::ArgRule::none(), {});
  auto& acme = subcommand(certs, "acme", {"a"}, "Actions for ACME / LetsEncrypt certificates", kAcmeLong,
                   cmdline::ArgRule::none(), {});
  auto& ls = subcommand(certs, "list", {"ls", "l"}, "List certificates", "List certificates in the system.",
                 cmdline::ArgRule::none(), listCertificate);
  auto& insp =
      subcommand(certs, "inspect [Certificate-id,... | -f]", {"i"}, "Inspect one or multiple certificates",
          "Show all related information for a certificate. (JSON output).", atMostOne, inspectCertificate);
  useInspectUsage(insp);
  // No alias "d": the disk group, registered first, would always take it.
  auto& del = subcommand(certs, "delete [Certificate-id,... | -f]", {"del", "rm"}, "Remove a certificate",
                  "Remove one or more certificates that are not in use.", atMostOne, deleteCertificate);
  subcommand(certs, "ciphersuites", {"ciphersuite", "suites"}, "Cipher suites by version",
      "Show all applicable cipher suites by version", cmdline::ArgRule::atMost(0), cipherSuitesByVersion);

  CertificateCommands registry;
  for (auto kind : {CertificateLocation::Disk, CertificateLocation::Database, CertificateLocation::ACMEDB}) {
    registry["add"][kind] = forKind(getCertAddCommand(), kind);
    registry["update"][kind] = forKind(getCertUpdateCommand(), kind);
  }
  auto retry = getCertRetryCommand();
  retry->run = handler(retryAcmeCertificate);
  registry["retry"][CertificateLocation::ACMEDB] = std::move(retry);
  registry["revoke"][CertificateLocation::ACMEDB] = revokeAcmeCommand(getCertRevokeCommand());

  disk.add(std::move(registry["add"][CertificateLocation::Disk]));
  disk.add(std::move(registry["update"][CertificateLocation::Disk]));
  database.add(std::move(registry["add"][CertificateLocation::Database]));
  database.add(std::move(registry["update"][CertificateLocation::Database]));
  for (const char* action : {"add", "update", "retry", "revoke"})
    acme.add(std::move(registry[action][CertificateLocation::ACMEDB]));

  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(extendedFlag, ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(yesFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(extendedFlag, insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
}

}  // namespace zelk::cmd
