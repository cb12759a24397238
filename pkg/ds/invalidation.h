// Content invalidation: stored invalidations that the controller keeps,
// executes and monitors, the errors that agents report for them, and the
// one-shot basic invalidation sent straight to the agents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/rwlock.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"
#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// One error that an agent reported for an invalidation.
struct InvalidationError {
  std::int64_t id = 0;
  std::int64_t invalidationId = 0;
  std::string agentName;
  std::string host;  // of the failed request
  std::string path;
  std::int64_t statusCode = 0;
  std::string error;
  std::int64_t objectsInvalidated = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  std::string method;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(InvalidationError)

// The agent errors of one invalidation, grouped by agent, host and status.
struct GroupedInvalidationError {
  std::string agentName;
  std::string host;
  std::int64_t statusCode = 0;
  std::int64_t errorCount = 0;
  std::int64_t objectsInvalidated = 0;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(GroupedInvalidationError)

// One agent of an invalidation, in the invalidation's sequence.
struct AgentInvalidation {
  std::int64_t invalidationId = 0;
  std::int64_t agentId = 0;
  std::int64_t sequenceNumber = 0;
  Agent agent;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(AgentInvalidation)

// A stored invalidation. The client fills the selection (domains, tag
// sequence, ZEM group, paths) and the request settings; the rest is the
// controller's.
struct Invalidation {
  std::int64_t id = 0;
  Duration executeTTL;          // time-to-live of the invalidation request
  std::int64_t zemGroupId = 0;  // 0 when bound to none
  std::string method;
  DomainInvalidation domains;  // each given by ID or by FQDN
  List<std::string> paths;
  MapStringString headers;
  TagInvalidation tags;  // one list of tags per level, levels in order
  bool monitorAgents = false;
  MapIntString monitoringReasons;
  std::int64_t agentErrorsCount = 0;
  Duration duration;  // how long it runs or ran
  InvalidationState state{};
  List<std::string> dranthErrors;  // reported by the controller's core service
  bool keep = false;               // kept after completion for later execution
  std::string name;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Map<std::string, std::int64_t> objectsInvalidated;
  Box<ZEMGroup> zemGroup;  // the client sends a group that holds only its ID
  List<InvalidationError> agentErrors;
  List<AgentInvalidation> monitoredAgents;
  mutable RecordLock lock;  // guards dranthErrors; never travels

  std::string_view Table() const;  // the controller's storage table
  // Appends to dranthErrors under the lock; safe from several threads.
  void AppendDranthErr(std::string text);
  // How long the invalidation ran (Completed, Failed: createdAt to updatedAt)
  // or runs so far (createdAt to `now`), rounded to the millisecond, halves
  // away from zero. 0 without an ID or without the times it needs.
  Duration CalcDuration(const Time& now = Time::now()) const;
};
ZELK_JSON_RECORD(Invalidation)

// The body of the basic invalidation: one domain, one path, sent straight
// to the agents.
struct BasicInvalidationRequest {
  std::string domain;  // an FQDN
  std::int64_t retries = 0;
  Duration attemptTTL;  // time-out of each request or retry
  MapStringString headers;
  std::string method;
  std::string path;
  bool broadcast = false;  // every agent, not only those where the domain is deployed
};
ZELK_JSON_RECORD(BasicInvalidationRequest)

// One agent's result of a basic invalidation. Its ID key ends in "ID",
// unlike the other records'.
struct BasicAgentResponse {
  std::string agentName;
  std::int64_t agentID = 0;
  std::int64_t morvaneStatusCode = 0;  // what the cache server answered
  std::int64_t objectsInvalidated = 0;
  std::string error;
  std::int64_t retryAttempts = 0;
  std::string info;
};
ZELK_JSON_RECORD(BasicAgentResponse)

struct BasicInvalidationResponse {
  std::string status;
  List<BasicAgentResponse> agentResponses;
  std::int64_t agentDestinations = 0;  // agents the invalidation was sent to
};
ZELK_JSON_RECORD(BasicInvalidationResponse)

}  // namespace zelk::ds
