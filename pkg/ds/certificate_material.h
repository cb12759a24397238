// What the controller does with a TLS certificate record's material: checks
// of the storage details, PEM blocks, X.509 parsing, loading the key pair
// for a TLS server, and fingerprints. The members of CertificateTLS that use
// these (Validate, Populate, ValidateMaterial, Materialize,
// ToLoadableCertificate, HashCode) are declared with the record.
//
// An error is a text, empty on success. No error ever carries key material.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "pkg/ds/certificate.h"

namespace zelk::ds {

using X509Ptr = std::shared_ptr<X509>;
using PrivateKeyPtr = std::shared_ptr<EVP_PKEY>;

// One PEM block (RFC 7468): its type text and its decoded bytes.
struct PEMBlock {
  std::string type;
  std::string bytes;
};

// A certificate chain, leaf first, with the leaf's private key: what a TLS
// server loads.
struct TLSCertificate {
  std::vector<X509Ptr> chain;
  PrivateKeyPtr privateKey;
  bool empty() const { return chain.empty(); }
};

struct LoadableCertificate {
  TLSCertificate certificate;  // empty on failure
  std::string hash;            // generateCertificateHash of the material
  std::string error;
  bool ok() const { return error.empty(); }
};

// ---- PEM and X.509 -------------------------------------------------------------

// Every PEM block of the text, in order; text outside blocks is skipped, and
// so is a block that does not decode.
std::vector<PEMBlock> getPEMBlocks(std::string_view text);
// The blocks whose type contains `word`, in order: "CERTIFICATE" for the
// certificates, "PRIVATE KEY" for RSA, EC and PKCS #8 keys alike.
std::vector<PEMBlock> getPEMBlockTypes(std::span<const PEMBlock> blocks, std::string_view word);
// The block written as PEM text, 64 base64 characters a line.
std::string encodePEM(const PEMBlock& block);

// The CERTIFICATE blocks of the text that parse as X.509 certificates, in
// order: a damaged block, or one of another kind, does not spoil the others.
// Empty when none parses.
std::vector<X509Ptr> parsedCertificates(std::string_view text);
// The first block parsed as an X.509 certificate; "no PEM blocks provided"
// without blocks.
Checked<X509Ptr> getLeafCertificate(std::span<const PEMBlock> certificateBlocks);
// The leaf certificate of a PEM text. Errors: "no PEM blocks in
// certificate", "could not find any public keys", or the parser's.
Checked<X509Ptr> GetX509(std::string_view pem);

// Loads a key pair: the chain is every CERTIFICATE block of `certificatePEM`
// in order, the key the first private-key block of `keyPEM`, which must
// match the leaf's public key. Encrypted keys are refused, never prompted
// for.
Checked<TLSCertificate> loadX509KeyPair(std::string_view certificatePEM, std::string_view keyPEM);
// Loads a key pair from one text holding the certificates and the key.
// Errors: "Could not find certificate block in PEM", "Could not find
// private key block in PEM", or the loader's.
Checked<TLSCertificate> loadFromConcatenatedPEM(std::string_view pem);

// SHA-256 (lower-case hex) of {"cpath":<certificate>,"pkpath":<key>} in
// compact JSON: the fingerprint that tells agents and routers whether the
// material changed.
std::string generateCertificateHash(std::string_view certificate, std::string_view privateKey);

// ---- checks of the storage kinds ----------------------------------------------

// Certificate and key in the database: both present as the separate switch
// requires, one certificate block and exactly one private key that parse
// and match, not expired, every DNS SAN a usable host name.
std::string validateDatabaseDetails(std::string_view certificate, std::string_view privateKey,
                                    bool separatePrivateKey);
// Absolute paths for the certificate and, when separate, the key; the files
// are not read.
std::string validateDiskDetails(std::string_view certificatePath, std::string_view privateKeyPath,
                                bool separatePrivateKey);
// Nothing to check until the ACME order gave a valid certificate; then as
// the database kind without the SAN check, and an ACME account and a first
// FQDN set.
std::string validateDatabaseACMEDetails(const DatabaseACMEDetails& details);

// The record's PEM material in the database kind's form, files read for the
// Disk kind; checked by validPEMMaterial.
Checked<DatabaseDetails> pemMaterial(const CertificateTLS& certificate);
// Errors: "certificate is empty", "private key is empty" (when separate).
Checked<DatabaseDetails> validPEMMaterial(DatabaseDetails material);

}  // namespace zelk::ds
