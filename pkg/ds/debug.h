// The controller's debug answers: the running state of agents, routers, API
// gateways, core service instances and the database, and the components'
// internal usage series. The client decodes them and writes them out again,
// so only the keys declared here survive, in the declared order.
//
// Several records carry no JSON names of their own: their keys are the
// field names, capitals included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/ds/agent.h"
#include "pkg/ds/deploy.h"
#include "pkg/ds/file.h"
#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/router.h"
#include "pkg/json/free.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// The memory allocator's statistics of a component. The long pause and
// size-class tables are not carried: their keys hold null.
struct Memory {
  std::uint64_t alloc = 0;
  std::uint64_t totalAlloc = 0;
  std::uint64_t sys = 0;
  std::uint64_t lookups = 0;
  std::uint64_t mallocs = 0;
  std::uint64_t frees = 0;
  std::uint64_t heapAlloc = 0;
  std::uint64_t heapSys = 0;
  std::uint64_t heapIdle = 0;
  std::uint64_t heapInuse = 0;
  std::uint64_t heapReleased = 0;
  std::uint64_t heapObjects = 0;
  std::uint64_t stackInuse = 0;
  std::uint64_t stackSys = 0;
  std::uint64_t mSpanInuse = 0;
  std::uint64_t mSpanSys = 0;
  std::uint64_t mCacheInuse = 0;
  std::uint64_t mCacheSys = 0;
  std::uint64_t buckHashSys = 0;
  std::uint64_t gcSys = 0;
  std::uint64_t otherSys = 0;
  std::uint64_t nextGC = 0;
  std::uint64_t lastGC = 0;
  std::uint64_t pauseTotalNs = 0;
  std::uint32_t numGC = 0;
  std::uint32_t numForcedGC = 0;
  double gcCPUFraction = 0;
  bool enableGC = false;
  bool debugGC = false;
  std::optional<std::int64_t> pauseNs;
  std::optional<std::int64_t> pauseEnd;
  std::optional<std::int64_t> bySize;
};
ZELK_JSON_RECORD(Memory)

// One recent message of a component's logging package.
struct Msg {
  std::string msg;
  Time timestamp;  // always present
};
ZELK_JSON_RECORD(Msg)

// A component's recent messages, one list per level.
struct Saved {
  List<Msg> errors;
  List<Msg> warnings;
  List<Msg> infos;
  List<Msg> debugs;
};
ZELK_JSON_RECORD(Saved)

// The block that every component's debug answer begins with; it has no key
// of its own.
struct Debug {
  std::string version;
  std::string revision;
  Memory memory;
  Map<std::string, double> gcQuantile;
  std::int64_t gcLast = 0;
  double gcSum = 0;
  std::int64_t gcCount = 0;
  std::int64_t cpus = 0;
  std::int64_t cpuThreads = 0;
  std::string runtimeVersion;  // of the component's language runtime
  std::int64_t taskCount = 0;  // concurrent tasks in the component
  bool natsConnected = false;
  std::int64_t natsMaxPayload = 0;
  List<std::string> natsServers;
  std::int64_t natsNumSubscriptions = 0;
  std::uint64_t natsInMsgs = 0;
  std::uint64_t natsOutMsgs = 0;
  std::uint64_t natsInBytes = 0;
  std::uint64_t natsOutBytes = 0;
  std::uint64_t natsReconnects = 0;
  Time startedTime;  // always present
  std::string uptime;
  std::string debugFetchDuration;
  Saved logOutputs;
  Map<std::string, Map<std::string, std::string>> configuration;  // by section
  std::string hostname;
};
ZELK_JSON_RECORD(Debug)

// The debug answer of one agent.
struct AgentDebug {
  Debug debug;
  std::int64_t id = 0;
  std::string name;
  std::string dranthUID;
  Map<std::int64_t, ZEMDeploy> deployments;  // by ZEM group ID
  FileVersion rootZEM;
  List<std::string> staticTags;
  std::string state;
  AgentConfig config;
  std::int64_t rootReloads = 0;
  std::int64_t statCount = 0;
  std::uint64_t mbps = 0;
  double score = 0;
  std::int64_t zemReloads = 0;
};
ZELK_JSON_RECORD(AgentDebug)

// The debug answer of one router.
struct RouterDebug {
  Debug debug;
  std::int64_t id = 0;
  std::string dranthUID;
  std::int64_t rRuleReloads = 0;  // routing-rule reloads
  std::string name;
  List<std::string> staticTags;
  std::string state;
  RouterConfig config;
  FreeJson routingRules;                // passed through as received
  FreeJson endpoints;                   // passed through as received
  Map<std::int64_t, std::string> tags;  // tag ID to tag name
  Map<std::string, bool> nameServers;
  List<PluginGRPCHealth> grpcHealth;
};
ZELK_JSON_RECORD(RouterDebug)

// The timing of one request subject at an API gateway.
struct SubjectTiming {
  std::int64_t requests = 0;
  std::string reqAvgDuration;
  std::string reqLastDuration;
};
ZELK_JSON_RECORD(SubjectTiming)

struct APIInfo {
  Map<std::string, SubjectTiming> subjects;  // by request subject
};
ZELK_JSON_RECORD(APIInfo)

// The debug answer of one API gateway.
struct APIGWDebug {
  Debug debug;
  std::string componentId;
  std::string state;
  std::optional<Time> lastReceivedPing;
  std::int64_t sessions = 0;
  std::int64_t publicKeys = 0;
  APIInfo apiInfo;
};
ZELK_JSON_RECORD(APIGWDebug)

// A failing database statement and how often it failed.
struct LogQueryErr {
  std::string stmt;
  std::string err;
  std::int64_t occ = 0;
};
ZELK_JSON_RECORD(LogQueryErr)

// A frequent or slow database statement.
struct LogQueryOcc {
  std::string stmt;
  std::int64_t occ = 0;
  Duration avgTime;
};
ZELK_JSON_RECORD(LogQueryOcc)

struct QueryStats {
  Duration avgQueryDuration;
  Duration slowQueryThreshold;
  List<LogQueryErr> queryErrors;
  List<LogQueryOcc> frequentQueries;
  List<LogQueryOcc> slowQueries;
};
ZELK_JSON_RECORD(QueryStats)

// The database connection pool.
struct DBPoolStats {
  bool connected = false;
  Duration acquireDuration;
  std::int32_t maxConns = 0;
  std::int64_t acquireCount = 0;
  std::int32_t acquiredConns = 0;
  std::int64_t canceledAcquireCount = 0;
  std::int32_t constructingConns = 0;
  std::int64_t emptyAcquireCount = 0;
  Duration emptyAcquireWaitTime;
  std::int32_t idleConns = 0;
  std::int64_t maxIdleDestroyCount = 0;
  std::int64_t newConnsCount = 0;
  std::int32_t totalConns = 0;
  std::int64_t connectionExhaustedCounter = 0;
};
ZELK_JSON_RECORD(DBPoolStats)

// One event of a core service instance.
struct EventDebug {
  std::string type;
  Time at;  // always present
};
ZELK_JSON_RECORD(EventDebug)

// The debug answer of one core service instance.
struct DranthDebug {
  Debug debug;
  std::string componentId;
  std::string state;
  std::optional<Time> lastReceivedPing;
  std::string dranthUID;
  std::string pid;
  QueryStats queryStats;
  DBPoolStats databasePoolStats;
  Map<std::string, List<EventDebug>> events;  // by event kind
};
ZELK_JSON_RECORD(DranthDebug)

struct TableInfo {
  std::string name;
  std::string size;
  std::uint8_t kind = 0;
  std::int64_t rows = 0;
};
ZELK_JSON_RECORD(TableInfo)

// The controller's database.
struct DBInfo {
  std::string size;
  DBPoolStats dbStats;
  List<TableInfo> tables;
  std::string version;
};
ZELK_JSON_RECORD(DBInfo)

// One point of a usage series: the average of `p` data points.
struct InternalUsagePoint {
  std::optional<Time> t;
  double a = 0;
  std::int64_t p = 0;
};
ZELK_JSON_RECORD(InternalUsagePoint)

// A usage series of one component, with its checksum.
struct InternalUsage {
  Map<std::int64_t, InternalUsagePoint> p;
  std::string s;

  // The checksum of the series' averages and counts (time stamps take no
  // part) followed by `text`: 64 lower-case hexadecimal digits, or empty when
  // the series has no JSON form (an average that is not finite), which is
  // logged as an error.
  std::string Hash(std::string_view text) const;
};
ZELK_JSON_RECORD(InternalUsage)

// The answer of the system debug request.
struct SystemDebug {
  List<AgentDebug> agents;
  List<APIGWDebug> apigws;
  List<DranthDebug> dranth;
  List<RouterDebug> routers;
  DBInfo database;
  Map<std::string, InternalUsage> internalUsage;  // by series name
  FreeJson lastLogs;
  FreeJson configuration;
};
ZELK_JSON_RECORD(SystemDebug)

}  // namespace zelk::ds
