// ACME: the accounts with a certificate authority through which the
// controller obtains and renews TLS certificates, the bodies of the
// directory check and the DNS-01 host lookup, and the revocation body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// The update sends the whole record back as read, server fields included.
struct ACMEAccount {
  std::int64_t id = 0;
  std::int64_t agentId = 0;  // 0: a random running agent for each operation
  std::string name;
  std::string dirUrl;  // the authority's ACME directory
  std::string contact;
  std::string tosUrl;
  bool eabRequired = false;  // the authority requires external account binding
  std::string eabKey;
  std::string eabHmac;  // the controller does not store it
  std::string caStatus;
  bool caaCheck = false;  // check that CAA records allow issuing
  std::string caaIdent;   // empty: read from the directory
  std::string kid;
  std::string keyPair;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ACMEAccount)

// The body of an ACME certificate's revocation.
struct ACMERevoke {
  AcmeRevocationReason reason{};  // travels as its RFC 5280 code
};
ZELK_JSON_RECORD(ACMERevoke)

// The directory check: does the URL answer as an ACME directory?
struct ReqAcmeDirectoryURL {
  std::int64_t agentId = 0;  // the agent that checks; 0: a random running one
  std::string dirUrl;
};
ZELK_JSON_RECORD(ReqAcmeDirectoryURL)

struct RespAcmeDirectoryURL {
  bool valid = false;
  std::string error;   // why it is not valid
  std::string tosUrl;  // empty when the directory names no terms
  bool eabRequired = false;
};
ZELK_JSON_RECORD(RespAcmeDirectoryURL)

// The DNS-01 host lookup: where the challenge's TXT record of a domain goes.
struct ReqAcmeDNSRecord {
  std::string domain;
};
ZELK_JSON_RECORD(ReqAcmeDNSRecord)

struct RespAcmeDNSRecord {
  // "_acme-challenge." and the domain, or the final target of the CNAME
  // records that redirect that name.
  std::string dnsRecord;
};
ZELK_JSON_RECORD(RespAcmeDNSRecord)

}  // namespace zelk::ds
