/*
 * Ties the usage lists of a certificate to their JSON keys. No field is marked omitEmpty, so a
 * list without entries keeps its key; a list added to the struct needs an entry here too.
 */
#include "pkg/ds/certificate_usage.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(ExtendedInformation, field("linkedAgents", &ExtendedInformation::linkedAgents),
                 field("possibleAgents", &ExtendedInformation::possibleAgents),
                 field("linkedRouters", &ExtendedInformation::linkedRouters),
                 field("possibleRouters", &ExtendedInformation::possibleRouters),
                 field("linkedDomains", &ExtendedInformation::linkedDomains),
                 field("possibleDomains", &ExtendedInformation::possibleDomains),
                 field("possibleFQDNs", &ExtendedInformation::possibleFQDNs))

}  // namespace zelk::ds
