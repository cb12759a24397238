/*
 * Binds the reject route record, with its HTTP, DNS and plugin answers side by side in one flat
 * object, to its JSON keys.
 */
#include "pkg/ds/reject_route.h"

namespace zelk::ds {

// No field is marked omitEmpty, so a false flag, a zero status or an empty list is not singled out
// to be left out when the record is sent back.
ZELK_JSON_FIELDS(
    RejectRoute, field("id", &RejectRoute::id), field("name", &RejectRoute::name),
    field("decisionID", &RejectRoute::decisionID), field("decisionType", &RejectRoute::decisionType),
    field("httpRejectAll", &RejectRoute::httpRejectAll), field("httpRespURL", &RejectRoute::httpRespURL),
    field("httpRespCode", &RejectRoute::httpRespCode), field("httpRespBody", &RejectRoute::httpRespBody),
    field("httpRespHeaders", &RejectRoute::httpRespHeaders),
    field("dnsRejectAll", &RejectRoute::dnsRejectAll), field("dnsRespIPv4s", &RejectRoute::dnsRespIPv4s),
    field("dnsRespIPv6s", &RejectRoute::dnsRespIPv6s), field("dnsRespCNAME", &RejectRoute::dnsRespCNAME),
    field("pluginResp", &RejectRoute::pluginResp), field("createdAt", &RejectRoute::createdAt),
    field("updatedAt", &RejectRoute::updatedAt))

}  // namespace zelk::ds
