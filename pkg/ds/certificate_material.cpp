/*
 * Turns PEM text from the database or from disk into parsed OpenSSL certificates and keys, and
 * checks, hashes and converts the certificate records that hold it. Text is first cut into typed
 * blocks, the blocks are then decoded into X509 and EVP_PKEY objects held by owning pointers, and
 * a pair is accepted once its key matches the first certificate of the chain. The CertificateTLS
 * members pick the source by locationType and pass the text to shared helpers. Scan fills the
 * details they read: it decodes the storage kind first, then the matching record. Failures come
 * back as text, and an empty text means success.
 */
#include "pkg/ds/certificate_material.h"

#include <fmt/core.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>

#include "lib/cmdline/cmdline.h"
#include "pkg/ds/certificate_usage.h"
#include "pkg/ds/pgbinary.h"
#include "pkg/file/file.h"
#include "pkg/helpers/base64.h"
#include "pkg/helpers/helpers.h"

namespace zelk::ds {

namespace {

// ---- PEM text ------------------------------------------------------------------

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Counts '\r' as blank, which lets trimRight cope with PEM text that has CRLF line ends.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The first occurrence of `marker` at the start of a line, from `from` on.
std::size_t findAtLineStart(std::string_view text, std::string_view marker, std::size_t from) {
  // A match in the middle of a line is passed over and the search resumes one character later, so
  // "x-----BEGIN " does not count while "\n-----BEGIN " does.
  for (std::size_t at = text.find(marker, from); at != std::string_view::npos; at = text.find(marker, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string_view::npos;
}

// Decodes the first well-formed block from `rest` on and moves `rest` past
// it; a malformed block is skipped from its BEGIN line on.
std::optional<PEMBlock> nextBlock(std::string_view& rest) {
  // Each retry drops at least the BEGIN marker from `rest`, so the loop ends even when every block
  // is malformed.
  for (;;) {
    const std::size_t begin = findAtLineStart(rest, kBegin, 0);
    if (begin == std::string_view::npos) {
      // Emptying `rest` makes a further call end at once as well.
      rest = {};
      return std::nullopt;
    }
    const std::size_t typeAt = begin + kBegin.size();
    std::size_t eol = rest.find('\n', typeAt);
    if (eol == std::string_view::npos) eol = rest.size();
    const std::string_view typeLine = trimRight(rest.substr(typeAt, eol - typeAt));
    // Where the search resumes if this block turns out malformed: just behind its BEGIN marker,
    // not behind its END line, so a good block that starts inside the broken one is still found.
    const std::string_view skipped = rest.substr(typeAt);
    if (!typeLine.ends_with(kDashes)) {
      rest = skipped;
      continue;
    }
    // "CERTIFICATE-----" has 16 characters; without the 5 dashes the type is "CERTIFICATE".
    const std::string type(typeLine.substr(0, typeLine.size() - kDashes.size()));
    // Without a line break after the BEGIN line `eol` is the size of the text, and the clamp keeps
    // the position inside it.
    const std::size_t bodyAt = std::min(eol + 1, rest.size());
    // The END line must repeat the type of the BEGIN line exactly; an END line of another type
    // does not close the block.
    const std::string endLine = std::string(kEnd) + type + std::string(kDashes);
    const std::size_t end = findAtLineStart(rest, endLine, bodyAt);
    if (end == std::string_view::npos) {
      rest = skipped;
      continue;
    }
    // Headers ("Name: value" lines, as in encrypted legacy keys) come before
    // the base64 text.
    std::string_view body = rest.substr(bodyAt, end - bodyAt);
    for (;;) {
      const std::size_t nl = body.find('\n');
      const std::string_view line = body.substr(0, nl);
      // ':' is not a base64 character, so no line of the encoded body is taken for a header. The
      // blank line that usually follows the headers stops the loop and is ignored by the decoder.
      if (line.find(':') == std::string_view::npos) break;
      body = nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
    }
    std::size_t after = rest.find('\n', end);
    after = after == std::string_view::npos ? rest.size() : after + 1;
    // What stands between the closing dashes and the next line. Only blanks are accepted there:
    // "-----END CERTIFICATE-----x" makes the block malformed.
    const std::string_view endTail = rest.substr(end + endLine.size(), after - end - endLine.size());
    // Blanks and line breaks may stand between the base64 characters.
    auto bytes = helpers::Base64Decode(body, " \t\r\n");
    if (bytes.error || !trimRight(endTail).empty()) {
      rest = skipped;
      continue;
    }
    rest = rest.substr(after);
    return PEMBlock{type, std::move(bytes.bytes)};
  }
}

// ---- OpenSSL values ------------------------------------------------------------

// Whatever the library queued while failing is of no use to later calls.
template <class T>
Checked<T> failed(std::string message) {
  // The OpenSSL error queue belongs to the thread and outlives the call, so an entry left here
  // could be taken for the failure of some later, unrelated operation.
  ERR_clear_error();
  return {{}, std::move(message)};
}

Checked<X509Ptr> parseCertificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return failed<X509Ptr>("x509: malformed certificate");
  // Ownership is taken before the length check, so the early return below frees the certificate
  // too.
  X509Ptr cert(x, X509_free);
  // d2i_X509 moves `p` behind the bytes it used. Any other position than the end means that the
  // block holds more than one DER certificate.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    return failed<X509Ptr>("x509: trailing data");
  return {std::move(cert), {}};
}

// The blank before the suffix matters: "RSA PRIVATE KEY" and "EC PRIVATE KEY" pass, "XPRIVATE KEY"
// does not.
bool isPrivateKeyType(std::string_view type) {
  return type == "PRIVATE KEY" || type.ends_with(" PRIVATE KEY");
}

Time toTime(const ASN1_TIME* t) {
  std::tm tm{};
  // The null check must come first, because ASN1_TIME_to_tm takes a null time as the current time
  // and would succeed.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  // timegm reads the fields as UTC; mktime would shift them by the time zone of the process.
  return Time::fromUnix(static_cast<std::int64_t>(timegm(&tm)));
}

std::string commonName(X509* cert) {
  // The last common name wins, as when the subject is read attribute by
  // attribute.
  const X509_NAME* subject = X509_get_subject_name(cert);
  std::string cn;
  // The index of the last hit is the starting point of the next search, and a negative index ends
  // the loop.
  for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    // A name that cannot be converted is skipped, so the one found before it stays in place. No
    // buffer was allocated in this case, hence nothing to free.
    if (n < 0) continue;
    // Copied by length and not up to a zero byte, so the text is kept whole whatever it contains.
    cn.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
  }
  return cn;
}

// The serial number as decimal text. It goes through a BIGNUM because serial numbers may be up to
// 20 bytes long, far beyond a 64-bit integer.
std::string serialText(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (!serial) return "<nil>";
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(ASN1_INTEGER_to_BN(serial, nullptr), BN_free);
  if (!bn) return "<nil>";
  char* dec = BN_bn2dec(bn.get());
  if (!dec) return "<nil>";
  std::string out(dec);
  // BN_bn2dec allocates the text with OpenSSL's allocator, so it has to go back through
  // OPENSSL_free, after the copy has been made.
  OPENSSL_free(dec);
  return out;
}

// The DNS names of the subject alternative names, in order; a list that is
// never set when there are none.
List<std::string> dnsNames(X509* cert) {
  List<std::string> names;
  // The result is a decoded copy that belongs to the caller, which is why it is freed below
  // although `cert` lives on.
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!sans) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
    // Other kinds of entry, such as IP addresses and e-mail addresses, are left out. The union
    // member read next is valid for GEN_DNS alone.
    if (name->type != GEN_DNS) continue;
    const ASN1_IA5STRING* dns = name->d.dNSName;
    names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                       static_cast<std::size_t>(ASN1_STRING_length(dns)));
    // Set with the first DNS name, so a certificate whose alternative names are all of other kinds
    // gives the same unset list as one without the extension.
    names.null = false;
  }
  GENERAL_NAMES_free(sans);
  return names;
}

// "2006-01-02 15:04:05 +0000 UTC": the plain text of a point in time, the
// form the expiry message quotes. Certificate times are always UTC.
std::string plainUTCText(const Time& t) {
  std::string s = t.toString();  // RFC 3339 ending in "Z"
  // Position 10 holds the 'T' between date and time: "2030-01-02T03:04:05Z" becomes "2030-01-02
  // 03:04:05 +0000 UTC".
  s[10] = ' ';
  s.pop_back();
  return s + " +0000 UTC";
}

// ---- checks --------------------------------------------------------------------

constexpr std::string_view kDatabase = "Database";
constexpr std::string_view kDisk = "Disk";
constexpr std::string_view kACMEDB = "ACME-DB";

// Compares the texts with the flag before any PEM is parsed. A separate key needs its own text;
// without the flag the key is expected inside the certificate text, so a filled key field is
// refused as contradictory.
std::string checkPresence(std::string_view kind, std::string_view certificate, std::string_view privateKey,
                          bool separate) {
  if (certificate.empty()) return fmt::format("type: {}, must have accompanied certificate", kind);
  if (separate && privateKey.empty())
    return fmt::format("type: {} and separatePrivateKey: {}, must have an accompanied private key", kind,
                       true);
  if (!separate && !privateKey.empty())
    return fmt::format("type: {} and separatePrivateKey: {}, must not have an accompanied private key", kind,
                       false);
  return {};
}

// The checks that the Database and ACME-DB kinds share: PEM blocks, one
// private key, the leaf, the key pair, the end of validity. Gives the leaf.
Checked<X509Ptr> checkMaterial(std::string_view certificate, std::string_view privateKey, bool separate) {
  const std::vector<PEMBlock> blocks = getPEMBlocks(certificate);
  if (blocks.empty()) return {{}, "no PEM blocks in certificate"};
  const std::vector<PEMBlock> certBlocks = getPEMBlockTypes(blocks, "CERTIFICATE");
  if (certBlocks.empty()) return {{}, "could not find any certificates block"};

  std::vector<PEMBlock> keyBlocks;
  // The two ways of storing a key part here: a separate key is looked for in its own text alone,
  // otherwise among the blocks of the certificate text. A key block in the certificate text is
  // therefore not counted when the key is separate.
  if (separate) {
    const std::vector<PEMBlock> keyText = getPEMBlocks(privateKey);
    if (keyText.empty()) return {{}, "no PEM blocks in private key"};
    keyBlocks = getPEMBlockTypes(keyText, "PRIVATE KEY");
  } else {
    keyBlocks = getPEMBlockTypes(blocks, "PRIVATE KEY");
  }
  if (keyBlocks.empty()) return {{}, "could not find any private key"};
  // Stricter than loadFromConcatenatedPEM, which takes the first key it finds: with two keys it
  // would be unclear which one belongs to the leaf.
  if (keyBlocks.size() > 1) return {{}, "expecting exactly one private key"};

  Checked<X509Ptr> leaf = getLeafCertificate(certBlocks);
  if (!leaf.ok()) return leaf;
  // The pair is built only to prove that key and leaf belong together and is dropped at once. Just
  // the first certificate block is passed in, so the rest of the chain is not parsed by this
  // check.
  if (auto pair = loadX509KeyPair(encodePEM(certBlocks.front()), encodePEM(keyBlocks.front())); !pair.ok())
    return {{}, std::move(pair.error)};

  const Time notAfter = toTime(X509_get0_notAfter(leaf.value.get()));
  // Comes last, so an expired certificate is reported as such only when its key and its encoding
  // are in order.
  if (notAfter.before(Time::now()))
    return {{}, fmt::format("certificate is invalid, expired: {}", plainUTCText(notAfter))};
  return leaf;
}

// The record type name of the details held, as a message names it.
std::string_view heldTypeName(const CertificateLocationDetails& d) {
  return std::visit(
      [](const auto& held) -> std::string_view {
        using H = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<H, std::monostate>)
          return "<nil>";
        else
          return recordName<H>();
      },
      d.details);
}

// The span from `from` to `to` in nanoseconds; exact, since validity
// periods of centuries do not fit 64 bits once doubled.
__extension__ using Int128 = __int128;

// The difference in nanoseconds may be negative while the total is right: from 10.9 s to 12.1 s is
// 2000000000 - 800000000 = 1200000000.
Int128 spanNs(const Time& from, const Time& to) {
  return (Int128{to.unixSec} - from.unixSec) * 1000000000 + (to.nsec - from.nsec);
}

Time plusNs(const Time& t, Int128 ns) {
  const Int128 total = Int128{t.unixSec} * 1000000000 + t.nsec + ns;
  Int128 sec = total / 1000000000, frac = total % 1000000000;
  // Integer division rounds toward zero, but the nanosecond part has to lie in 0..999999999. A
  // total of -1 gives 0 and -1, which becomes second -1 and fraction 999999999.
  if (frac < 0) {
    --sec;
    frac += 1000000000;
  }
  return Time::fromUnix(static_cast<std::int64_t>(sec), static_cast<std::int32_t>(frac), t.offsetSec);
}

// The storage kind alone, read from the first field of a stored row.
struct intermediateCertType {
  CertificateLocation certType{};
};
// Lets scanBinaryToStruct fill this one-field record in the same way as the details records.
ZELK_JSON_FIELDS(intermediateCertType, field("CertType", &intermediateCertType::certType))

template <class D>
std::string scanDetails(std::span<const std::uint8_t> row, CertificateLocationDetails& out) {
  // The scan starts at index 1 because index 0 holds the storage kind, already read by Scan. `out`
  // is replaced even when the scan reports an error, so the details must not be used unless the
  // returned text is empty.
  D details;
  std::string err = scanBinaryToStruct(row, 1, details);
  out.details = std::move(details);
  // A time field quotes the text it cannot read; in a row laid out wrongly
  // that text may be a private key, which no message may carry.
  if (err.find("-----BEGIN") != std::string::npos)
    return "certificate details: PEM text stored in a time field";
  return err;
}

}  // namespace

// ---- PEM and X.509 -------------------------------------------------------------

std::vector<PEMBlock> getPEMBlocks(std::string_view text) {
  std::vector<PEMBlock> blocks;
  while (std::optional<PEMBlock> b = nextBlock(text)) blocks.push_back(std::move(*b));
  // Malformed blocks and text between blocks leave no trace here; an empty result means that no
  // well-formed block was found.
  return blocks;
}

// Matches by substring, not by equality: "PRIVATE KEY" also selects "EC PRIVATE KEY" and
// "ENCRYPTED PRIVATE KEY". Callers that need an exact type compare it again. The blocks are
// copied, in their original order.
std::vector<PEMBlock> getPEMBlockTypes(std::span<const PEMBlock> blocks, std::string_view word) {
  std::vector<PEMBlock> out;
  for (const PEMBlock& b : blocks)
    if (b.type.find(word) != std::string::npos) out.push_back(b);
  return out;
}

// Writes only type and bytes; header lines were dropped when the block was read and do not come
// back.
std::string encodePEM(const PEMBlock& block) {
  // Four characters for every three bytes begun, plus one for the zero byte EVP_EncodeBlock
  // appends. For 100 bytes that is 4 * 34 + 1 = 137; the resize below cuts it to 136, written as
  // lines of 64, 64 and 8.
  std::string b64(4 * ((block.bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(block.bytes.data()),
                                static_cast<int>(block.bytes.size()));
  b64.resize(static_cast<std::size_t>(n));
  std::string out = fmt::format("-----BEGIN {}-----\n", block.type);
  for (std::size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out += '\n';
  }
  return out + fmt::format("-----END {}-----\n", block.type);
}

// Lenient, unlike loadX509KeyPair: a certificate that does not parse is left out and the others
// are still returned, so the result may be shorter than the number of blocks.
std::vector<X509Ptr> parsedCertificates(std::string_view text) {
  std::vector<X509Ptr> out;
  for (const PEMBlock& b : getPEMBlocks(text)) {
    if (b.type != "CERTIFICATE") continue;
    if (Checked<X509Ptr> cert = parseCertificate(b.bytes); cert.ok()) out.push_back(std::move(cert.value));
  }
  return out;
}

// The leaf is the first block by position, as TLS servers expect it; nothing is searched or
// sorted, so a chain stored in another order yields the wrong certificate.
Checked<X509Ptr> getLeafCertificate(std::span<const PEMBlock> certificateBlocks) {
  if (certificateBlocks.empty()) return {{}, "no PEM blocks provided"};
  return parseCertificate(certificateBlocks.front().bytes);
}

Checked<X509Ptr> GetX509(std::string_view pem) {
  const std::vector<PEMBlock> blocks = getPEMBlocks(pem);
  if (blocks.empty()) return {{}, "no PEM blocks in certificate"};
  const std::vector<PEMBlock> certBlocks = getPEMBlockTypes(blocks, "CERTIFICATE");
  if (certBlocks.empty()) return {{}, "could not find any public keys"};
  return getLeafCertificate(certBlocks);
}

// Builds the chain from each "CERTIFICATE" block in order and fails as a whole if one of them does
// not parse. Blocks of other types are skipped, which allows the certificate text to contain the
// key as well.
Checked<TLSCertificate> loadX509KeyPair(std::string_view certificatePEM, std::string_view keyPEM) {
  const std::vector<PEMBlock> certInput = getPEMBlocks(certificatePEM);
  if (certInput.empty()) return {{}, "tls: failed to find any PEM data in certificate input"};
  TLSCertificate pair;
  for (const PEMBlock& b : certInput) {
    if (b.type != "CERTIFICATE") continue;
    Checked<X509Ptr> cert = parseCertificate(b.bytes);
    if (!cert.ok()) return {{}, "tls: failed to parse certificate: " + cert.error};
    pair.chain.push_back(std::move(cert.value));
  }
  if (pair.chain.empty()) return {{}, "tls: failed to find certificate PEM data in certificate input"};

  const std::vector<PEMBlock> keyInput = getPEMBlocks(keyPEM);
  if (keyInput.empty()) return {{}, "tls: failed to find any PEM data in key input"};
  // Points into `keyInput`, which therefore has to stay alive and unchanged until the key has been
  // decoded.
  const PEMBlock* keyBlock = nullptr;
  for (const PEMBlock& b : keyInput) {
    if (isPrivateKeyType(b.type)) {
      keyBlock = &b;
      break;
    }
  }
  if (!keyBlock)
    return {{}, "tls: failed to find PEM block with type ending in \"PRIVATE KEY\" in key input"};
  // PKCS #8, PKCS #1 (RSA) and SEC 1 (EC) keys; an encrypted key does not
  // parse here, so nothing ever asks for a pass phrase.
  const auto* p = reinterpret_cast<const unsigned char*>(keyBlock->bytes.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(keyBlock->bytes.size()));
  if (!key) return failed<TLSCertificate>("tls: failed to parse private key");
  // From here on `pair` owns the key, so the mismatch return below releases it together with the
  // chain.
  pair.privateKey = PrivateKeyPtr(key, EVP_PKEY_free);
  // Only the first certificate is compared with the key, so the leaf has to lead the chain.
  if (X509_check_private_key(pair.chain.front().get(), key) != 1)
    return failed<TLSCertificate>("tls: private key does not match public key");
  return {std::move(pair), {}};
}

Checked<TLSCertificate> loadFromConcatenatedPEM(std::string_view pem) {
  const std::vector<PEMBlock> blocks = getPEMBlocks(pem);
  if (getPEMBlockTypes(blocks, "CERTIFICATE").empty()) return {{}, "Could not find certificate block in PEM"};
  const std::vector<PEMBlock> keys = getPEMBlockTypes(blocks, "PRIVATE KEY");
  if (keys.empty()) return {{}, "Could not find private key block in PEM"};
  // The whole text serves as certificate input, since its key blocks are skipped there; the key is
  // handed over as a single block of its own.
  return loadX509KeyPair(pem, encodePEM(keys.front()));
}

// Covers the private key too, so a replaced key changes the hash even if the certificate text
// stays the same. The JSON form keeps the two texts apart: "ab" with "c" and "a" with "bc" give
// different hashes.
std::string generateCertificateHash(std::string_view certificate, std::string_view privateKey) {
  // The writer replaces what is no UTF-8 instead of failing, so there is no
  // encoding failure to report.
  JsonWriter w;
  w.beginObject();
  w.key("cpath");
  w.value(certificate);
  w.key("pkpath");
  w.value(privateKey);
  w.endObject();
  return file::SHABuf(w.str());
}

// ---- checks of the storage kinds ----------------------------------------------

std::string validateDatabaseDetails(std::string_view certificate, std::string_view privateKey,
                                    bool separatePrivateKey) {
  if (std::string err = checkPresence(kDatabase, certificate, privateKey, separatePrivateKey); !err.empty())
    return err;
  Checked<X509Ptr> leaf = checkMaterial(certificate, privateKey, separatePrivateKey);
  if (!leaf.ok()) return leaf.error;
  // Checked for the Database kind only; the ACME-DB check stops after the shared material checks.
  for (const std::string& name : dnsNames(leaf.value.get()))
    if (!helpers::IsSafeSNI(name))
      return fmt::format("certificate contains a subject alternative name that is not a usable hostname: {}",
                         cmdline::quote(name));
  return {};
}

// Looks at the form of the paths and opens nothing, because the files lie on the disk of the agent
// or router and need not exist where this runs.
std::string validateDiskDetails(std::string_view certificatePath, std::string_view privateKeyPath,
                                bool separatePrivateKey) {
  if (!helpers::ValidFilePath(certificatePath))
    return fmt::format("path: {} is not a valid absolute path for certificate", certificatePath);
  if (separatePrivateKey) {
    if (!helpers::ValidFilePath(privateKeyPath))
      return fmt::format("path: {} is not a valid absolute path for private key", privateKeyPath);
  } else if (!privateKeyPath.empty()) {
    return "private key path must not be set when private key is not expected";
  }
  return {};
}

std::string validateDatabaseACMEDetails(const DatabaseACMEDetails& d) {
  // Until a certificate has been obtained there is nothing to check, so a record not yet marked
  // valid passes whatever its other fields hold.
  if (!d.valid) return {};
  if (std::string err = checkPresence(kACMEDB, d.certificate, d.privateKey, d.separatePrivateKey);
      !err.empty())
    return err;
  if (d.acmeId == 0) return "ACME ID must be set";
  if (d.fqdns.empty() || d.fqdns.front().empty()) return "at least one fqdn must be set";
  return checkMaterial(d.certificate, d.privateKey, d.separatePrivateKey).error;
}

// Tests only that the needed texts are there; whether they parse and belong together is left to
// checkMaterial or loadX509KeyPair.
Checked<DatabaseDetails> validPEMMaterial(DatabaseDetails material) {
  if (material.certificate.empty()) return {{}, "certificate is empty"};
  if (material.separatePrivateKey && material.privateKey.empty()) return {{}, "private key is empty"};
  return {std::move(material), {}};
}

// Brings the three storage kinds into one form, with the texts at hand. ValidateMaterial keeps
// just the error, Materialize the texts. For the Disk kind the files are read where this runs, and
// a failed read names the path.
Checked<DatabaseDetails> pemMaterial(const CertificateTLS& c) {
  switch (c.locationType) {
    case CertificateLocation::Database: {
      Checked<DatabaseDetails> d = c.GetDatabaseDetails();
      if (!d.ok()) return d;
      return validPEMMaterial(std::move(d.value));
    }
    case CertificateLocation::Disk: {
      Checked<DiskDetails> d = c.GetDiskDetails();
      if (!d.ok()) return {{}, std::move(d.error)};
      DatabaseDetails material;
      file::Contents cert = file::Read(d.value.certificatePath);
      if (cert.error)
        return {{}, fmt::format("reading certificate {}: {}", d.value.certificatePath, *cert.error)};
      material.certificate = std::move(cert.bytes);
      if (d.value.separatePrivateKey) {
        file::Contents key = file::Read(d.value.privateKeyPath);
        if (key.error)
          return {{}, fmt::format("reading private key {}: {}", d.value.privateKeyPath, *key.error)};
        material.privateKey = std::move(key.bytes);
      }
      material.separatePrivateKey = d.value.separatePrivateKey;
      return validPEMMaterial(std::move(material));
    }
    case CertificateLocation::ACMEDB: {
      Checked<DatabaseACMEDetails> d = c.GetDatabaseACMEDetails();
      if (!d.ok()) return {{}, std::move(d.error)};
      return validPEMMaterial(
          {std::move(d.value.certificate), std::move(d.value.privateKey), d.value.separatePrivateKey});
    }
  }
  // Reached when locationType holds a number outside the three kinds.
  return {{}, fmt::format("unknown certificate location type: {}", toString(c.locationType))};
}

// ---- members of CertificateTLS --------------------------------------------------

std::string CertificateTLS::Validate() const {
  const auto& held = locationDetails.details;
  switch (locationType) {
    case CertificateLocation::Database: {
      // Missing details are told apart from details of another kind, so that the message names the
      // actual mistake.
      if (!HasDetails()) return fmt::format("Type: {}, must have accompanied certificate details", kDatabase);
      const auto* d = std::get_if<DatabaseDetails>(&held);
      if (!d) return fmt::format("details not of expected({}) type", kDatabase);
      return validateDatabaseDetails(d->certificate, d->privateKey, d->separatePrivateKey);
    }
    case CertificateLocation::Disk: {
      if (!HasDetails()) return fmt::format("Type: {}, must have accompanied certificate details", kDisk);
      const auto* d = std::get_if<DiskDetails>(&held);
      if (!d) return fmt::format("details not of expected({}) type", kDisk);
      return validateDiskDetails(d->certificatePath, d->privateKeyPath, d->separatePrivateKey);
    }
    case CertificateLocation::ACMEDB: {
      if (!HasDetails()) return fmt::format("Type: {}, must have accompanied certificate details", kACMEDB);
      const auto* d = std::get_if<DatabaseACMEDetails>(&held);
      if (!d)
        return fmt::format("wrong details type. Expected: {}, got: {}", kACMEDB,
                           heldTypeName(locationDetails));
      return validateDatabaseACMEDetails(*d);
    }
  }
  return fmt::format("unexpected locationType: {}", static_cast<std::int64_t>(locationType));
}

std::string CertificateTLS::Populate() {
  // Called only after the leaf has been parsed, which is how a failure leaves the record
  // untouched. The qualified name is needed because the member commonName hides the function of
  // the same name.
  auto fill = [this](X509* leaf, bool replaceCommonName) {
    notAfter = toTime(X509_get0_notAfter(leaf));
    notBefore = toTime(X509_get0_notBefore(leaf));
    if (replaceCommonName || commonName.empty()) commonName = ::zelk::ds::commonName(leaf);
    serial = serialText(leaf);
    san = dnsNames(leaf);
  };
  switch (locationType) {
    case CertificateLocation::Database: {
      Checked<DatabaseDetails> d = GetDatabaseDetails();
      if (!d.ok()) return d.error;
      Checked<X509Ptr> leaf = GetX509(d.value.certificate);
      if (!leaf.ok()) return leaf.error;
      // The Database kind takes the common name from the certificate each time; the ACME-DB kind
      // below keeps one that is already set.
      fill(leaf.value.get(), true);
      return {};
    }
    case CertificateLocation::ACMEDB: {
      Checked<DatabaseACMEDetails> d = GetDatabaseACMEDetails();
      if (!d.ok()) return d.error;
      // Without an obtained certificate there is nothing to read, and that counts as success.
      if (!d.value.valid) return {};
      Checked<X509Ptr> leaf = GetX509(d.value.certificate);
      if (!leaf.ok()) return leaf.error;
      fill(leaf.value.get(), false);
      // A renewal time already stored is kept. For a validity of 90 days a missing one becomes
      // notBefore plus 60 days; the span is doubled before the division so that no fraction is
      // lost early.
      if (!d.value.renewStart || d.value.renewStart->isZero()) {
        // Renewal starts once two thirds of the validity have passed.
        d.value.renewStart = plusNs(*notBefore, spanNs(*notBefore, *notAfter) * 2 / 3);
        // The getter returned a copy, so the new renewal time reaches the record only by storing
        // the details back.
        locationDetails.details = std::move(d.value);
      }
      return {};
    }
    // The Disk kind ends here: its files are not read, and the fields keep their values without an
    // error.
    default:
      return {};
  }
}

std::string CertificateTLS::ValidateMaterial() const {
  return pemMaterial(*this).error;
}

std::string CertificateTLS::Materialize(CertificateTLS& out) const {
  Checked<DatabaseDetails> material = pemMaterial(*this);
  if (!material.ok()) {
    out = CertificateTLS();
    return material.error;
  }
  // The result is built in a separate record and moved to `out` at the end, so `out` may be this
  // very record.
  CertificateTLS copy = *this;
  copy.locationType = CertificateLocation::Database;
  copy.locationDetails.details = std::move(material.value);
  // The usage information does not go along with the material.
  copy.extended.reset();
  out = std::move(copy);
  return {};
}

// Collects the texts first, then loads them in one place, so all kinds share the same parsing and
// key check. On failure certificate and hash are empty and only the reason is set.
LoadableCertificate CertificateTLS::ToLoadableCertificate() const {
  LoadableCertificate result;
  std::string certificate, privateKey;
  bool separate = false;
  switch (locationType) {
    case CertificateLocation::Database: {
      Checked<DatabaseDetails> d = GetDatabaseDetails();
      if (!d.ok()) return {{}, {}, std::move(d.error)};
      certificate = std::move(d.value.certificate);
      privateKey = std::move(d.value.privateKey);
      separate = d.value.separatePrivateKey;
      break;
    }
    case CertificateLocation::ACMEDB: {
      Checked<DatabaseACMEDetails> d = GetDatabaseACMEDetails();
      if (!d.ok()) return {{}, {}, std::move(d.error)};
      certificate = std::move(d.value.certificate);
      privateKey = std::move(d.value.privateKey);
      separate = d.value.separatePrivateKey;
      break;
    }
    case CertificateLocation::Disk: {
      Checked<DiskDetails> d = GetDiskDetails();
      if (!d.ok()) return {{}, {}, std::move(d.error)};
      file::Contents cert = file::Read(d.value.certificatePath);
      if (cert.error) return {{}, {}, std::move(*cert.error)};
      certificate = std::move(cert.bytes);
      separate = d.value.separatePrivateKey;
      // Without a separate key the path is not read; `privateKey` stays empty and the key must be
      // in the certificate file.
      if (separate) {
        file::Contents key = file::Read(d.value.privateKeyPath);
        if (key.error) return {{}, {}, std::move(*key.error)};
        privateKey = std::move(key.bytes);
      }
      break;
    }
    default:
      return {{}, {}, "Could not parse certificate"};
  }
  Checked<TLSCertificate> loaded =
      separate ? loadX509KeyPair(certificate, privateKey) : loadFromConcatenatedPEM(certificate);
  if (!loaded.ok()) return {{}, {}, std::move(loaded.error)};
  return {std::move(loaded.value), generateCertificateHash(certificate, privateKey), {}};
}

// Joins the fields into one text and hashes it, for example "7webTLSv1.2TLSv1.3" for id 7, name
// "web" and the two versions, then suites, kind and details. Order and spelling are part of the
// result: changing either gives new hashes for unchanged certificates.
std::string CertificateTLS::HashCode() const {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string text = fmt::format("{}{}{}{}", id, name, minVersion, maxVersion);
  for (std::size_t i = 0; i < cipherSuites.size(); ++i) {
    if (i > 0) text += ',';
    text += cipherSuites[i];
  }
  text += toString(locationType);
  text += flag(loadAllSans);
  // Missing details or details of another kind hash as empty ones.
  switch (locationType) {
    case CertificateLocation::Database: {
      const DatabaseDetails d = GetDatabaseDetails().value;
      text += d.certificate;
      text += flag(d.separatePrivateKey);
      break;
    }
    case CertificateLocation::Disk: {
      const DiskDetails d = GetDiskDetails().value;
      text += d.certificatePath;
      text += d.privateKeyPath;
      text += flag(d.separatePrivateKey);
      break;
    }
    // Renewal state such as retryCount, error and renewCheck stays out, so a renewal attempt alone
    // does not change the hash, while a new certificate does.
    case CertificateLocation::ACMEDB: {
      const DatabaseACMEDetails d = GetDatabaseACMEDetails().value;
      text += d.certificate;
      for (const std::string& f : d.fqdns) text += f;
      text += std::to_string(d.acmeId);
      break;
    }
  }
  return file::SHABuf(text);
}

// ---- reading the details from storage -------------------------------------------

std::string CertificateLocationDetails::Scan(const DbValue& column) {
  if (std::holds_alternative<std::monostate>(column)) return {};
  const auto* row = std::get_if<DbBytes>(&column);
  if (!row) return "cannot scan plain text query result, binary query result required";
  intermediateCertType kind;
  // The first of two passes over the same row: it reads the kind alone, since the layout of the
  // remaining fields depends on it.
  if (std::string err = scanBinaryToStruct(*row, 0, kind); !err.empty()) return err;
  switch (kind.certType) {
    case CertificateLocation::Database:
      return scanDetails<DatabaseDetails>(*row, *this);
    case CertificateLocation::Disk:
      return scanDetails<DiskDetails>(*row, *this);
    case CertificateLocation::ACMEDB:
      return scanDetails<DatabaseACMEDetails>(*row, *this);
  }
  // Zero is reported apart from other numbers outside the three kinds: it stands for a kind that
  // was not set. In both cases the details held before stay as they were.
  if (static_cast<std::int64_t>(kind.certType) == 0) return "no certificate location type found";
  return "unknown certificate location type";
}

}  // namespace zelk::ds
