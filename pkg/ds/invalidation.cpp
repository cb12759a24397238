/*
 * Gives the records of content invalidation their JSON form by pairing key names with member
 * pointers, one list per record. The stored side nests: an Invalidation carries lists of
 * InvalidationError and AgentInvalidation and a boxed ZEMGroup, while GroupedInvalidationError
 * condenses errors to a count per agent, host and status code. The basic side is a request and a
 * response that holds one BasicAgentResponse per agent. Keys are spelled by hand, so renaming a
 * member leaves its key as it was, while editing a string here changes what clients exchange.
 * Fields marked omitEmpty are left out when empty.
 */
#include "pkg/ds/invalidation.h"

namespace zelk::ds {

// An error's own ID is under id, and invalidationId names the Invalidation it belongs to. The two
// times are optional members without omitEmpty, so their keys stay even when no time is set. The
// entries follow the order of the struct's members. A member that is added to a struct but not
// listed gets no key, and that is how Invalidation keeps its lock out of the JSON: its list has no
// entry for it. In that same list only zemGroup and agentErrors may be missing from the output, so
// an empty monitoredAgents is still written.
ZELK_JSON_FIELDS(InvalidationError, field("id", &InvalidationError::id),
                 field("invalidationId", &InvalidationError::invalidationId),
                 field("agentName", &InvalidationError::agentName), field("host", &InvalidationError::host),
                 field("path", &InvalidationError::path), field("statusCode", &InvalidationError::statusCode),
                 field("error", &InvalidationError::error),
                 field("objectsInvalidated", &InvalidationError::objectsInvalidated),
                 field("createdAt", &InvalidationError::createdAt),
                 field("updatedAt", &InvalidationError::updatedAt),
                 field("method", &InvalidationError::method))

ZELK_JSON_FIELDS(GroupedInvalidationError, field("agentName", &GroupedInvalidationError::agentName),
                 field("host", &GroupedInvalidationError::host),
                 field("statusCode", &GroupedInvalidationError::statusCode),
                 field("errorCount", &GroupedInvalidationError::errorCount),
                 field("objectsInvalidated", &GroupedInvalidationError::objectsInvalidated))

ZELK_JSON_FIELDS(AgentInvalidation, field("invalidationId", &AgentInvalidation::invalidationId),
                 field("agentId", &AgentInvalidation::agentId),
                 field("sequenceNumber", &AgentInvalidation::sequenceNumber),
                 field("agent", &AgentInvalidation::agent))

ZELK_JSON_FIELDS(Invalidation, field("id", &Invalidation::id), field("executeTTL", &Invalidation::executeTTL),
                 field("zemGroupId", &Invalidation::zemGroupId), field("method", &Invalidation::method),
                 field("domains", &Invalidation::domains), field("paths", &Invalidation::paths),
                 field("headers", &Invalidation::headers), field("tags", &Invalidation::tags),
                 field("monitorAgents", &Invalidation::monitorAgents),
                 field("monitoringReasons", &Invalidation::monitoringReasons),
                 field("agentErrorsCount", &Invalidation::agentErrorsCount),
                 field("duration", &Invalidation::duration), field("state", &Invalidation::state),
                 field("dranthErrors", &Invalidation::dranthErrors), field("keep", &Invalidation::keep),
                 field("name", &Invalidation::name), field("createdAt", &Invalidation::createdAt),
                 field("updatedAt", &Invalidation::updatedAt),
                 field("objectsInvalidated", &Invalidation::objectsInvalidated),
                 field("zemGroup", &Invalidation::zemGroup, omitEmpty),
                 field("agentErrors", &Invalidation::agentErrors, omitEmpty),
                 field("monitoredAgents", &Invalidation::monitoredAgents))

ZELK_JSON_FIELDS(BasicInvalidationRequest, field("domain", &BasicInvalidationRequest::domain),
                 field("retries", &BasicInvalidationRequest::retries),
                 field("attemptTTL", &BasicInvalidationRequest::attemptTTL),
                 field("headers", &BasicInvalidationRequest::headers),
                 field("method", &BasicInvalidationRequest::method),
                 field("path", &BasicInvalidationRequest::path),
                 field("broadcast", &BasicInvalidationRequest::broadcast))

ZELK_JSON_FIELDS(BasicAgentResponse, field("agentName", &BasicAgentResponse::agentName),
                 field("agentID", &BasicAgentResponse::agentID),
                 field("morvaneStatusCode", &BasicAgentResponse::morvaneStatusCode),
                 field("objectsInvalidated", &BasicAgentResponse::objectsInvalidated),
                 field("error", &BasicAgentResponse::error, omitEmpty),
                 field("retryAttempts", &BasicAgentResponse::retryAttempts),
                 field("info", &BasicAgentResponse::info, omitEmpty))

ZELK_JSON_FIELDS(BasicInvalidationResponse, field("status", &BasicInvalidationResponse::status),
                 field("agentResponses", &BasicInvalidationResponse::agentResponses),
                 field("agentDestinations", &BasicInvalidationResponse::agentDestinations))

}  // namespace zelk::ds
