/*
 * Ties the ACME account and the small request, answer and revocation bodies to their JSON keys.
 * Each table serves reading and writing alike, so renaming a key changes what is sent as well as
 * what is understood.
 */
#include "pkg/ds/acme.h"

namespace zelk::ds {

// Flags combine with a bitwise or: eabHmac is both secret and dropped when empty. The two times
// are dropped when unset, while the other keys stay even when empty, so a false eabRequired is
// still written out.
ZELK_JSON_FIELDS(ACMEAccount, field("id", &ACMEAccount::id), field("agentId", &ACMEAccount::agentId),
                 field("name", &ACMEAccount::name), field("dirUrl", &ACMEAccount::dirUrl),
                 field("contact", &ACMEAccount::contact), field("tosUrl", &ACMEAccount::tosUrl),
                 field("eabRequired", &ACMEAccount::eabRequired),
                 field("eabKey", &ACMEAccount::eabKey, secret),
                 field("eabHmac", &ACMEAccount::eabHmac, omitEmpty | secret),
                 field("caStatus", &ACMEAccount::caStatus), field("caaCheck", &ACMEAccount::caaCheck),
                 field("caaIdent", &ACMEAccount::caaIdent), field("kid", &ACMEAccount::kid),
                 field("keyPair", &ACMEAccount::keyPair, secret),
                 field("createdAt", &ACMEAccount::createdAt, omitEmpty),
                 field("updatedAt", &ACMEAccount::updatedAt, omitEmpty))

ZELK_JSON_FIELDS(ACMERevoke, field("reason", &ACMERevoke::reason))

ZELK_JSON_FIELDS(ReqAcmeDirectoryURL, field("agentId", &ReqAcmeDirectoryURL::agentId),
                 field("dirUrl", &ReqAcmeDirectoryURL::dirUrl))

ZELK_JSON_FIELDS(RespAcmeDirectoryURL, field("valid", &RespAcmeDirectoryURL::valid),
                 field("error", &RespAcmeDirectoryURL::error), field("tosUrl", &RespAcmeDirectoryURL::tosUrl),
                 field("eabRequired", &RespAcmeDirectoryURL::eabRequired))

ZELK_JSON_FIELDS(ReqAcmeDNSRecord, field("domain", &ReqAcmeDNSRecord::domain))

ZELK_JSON_FIELDS(RespAcmeDNSRecord, field("dnsRecord", &RespAcmeDNSRecord::dnsRecord))

}  // namespace zelk::ds
