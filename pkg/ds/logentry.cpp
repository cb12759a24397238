/*
 * Binds the JSON keys of an audit log entry, which nests the whole account and organization beside
 * their IDs. With createdAt alone marked omitEmpty, an entry without a time simply lacks that key.
 */
#include "pkg/ds/logentry.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(LogEntry, field("id", &LogEntry::id), field("traceId", &LogEntry::traceId),
                 field("keyType", &LogEntry::keyType), field("keyId", &LogEntry::keyId),
                 field("msg", &LogEntry::msg), field("accountId", &LogEntry::accountId),
                 field("orgId", &LogEntry::orgId), field("clientIP", &LogEntry::clientIP),
                 field("severity", &LogEntry::severity), field("sessionId", &LogEntry::sessionId),
                 field("createdAt", &LogEntry::createdAt, omitEmpty), field("account", &LogEntry::account),
                 field("org", &LogEntry::org))

}  // namespace zelk::ds
