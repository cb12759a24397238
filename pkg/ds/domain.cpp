/*
 * Maps a domain to its JSON keys; fqdn and the times drop out when empty, id and certificate stay.
 */
#include "pkg/ds/domain.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(Domain, field("id", &Domain::id), field("fqdn", &Domain::fqdn, omitEmpty),
                 field("createdAt", &Domain::createdAt, omitEmpty),
                 field("updatedAt", &Domain::updatedAt, omitEmpty),
                 field("certificate", &Domain::certificate))

}  // namespace zelk::ds
