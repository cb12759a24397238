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
#include "pkg/ds/deployment.h"
#include "pkg/ds/json.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing.h"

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
ZELK_JSON_FIELDS(Memory, field("Alloc", &Memory::alloc), field("TotalAlloc", &Memory::totalAlloc),
                 field("Sys", &Memory::sys), field("Lookups", &Memory::lookups),
                 field("Mallocs", &Memory::mallocs), field("Frees", &Memory::frees),
                 field("HeapAlloc", &Memory::heapAlloc), field("HeapSys", &Memory::heapSys),
                 field("HeapIdle", &Memory::heapIdle), field("HeapInuse", &Memory::heapInuse),
                 field("HeapReleased", &Memory::heapReleased), field("HeapObjects", &Memory::heapObjects),
                 field("StackInuse", &Memory::stackInuse), field("StackSys", &Memory::stackSys),
                 field("MSpanInuse", &Memory::mSpanInuse), field("MSpanSys", &Memory::mSpanSys),
                 field("MCacheInuse", &Memory::mCacheInuse), field("MCacheSys", &Memory::mCacheSys),
                 field("BuckHashSys", &Memory::buckHashSys), field("GCSys", &Memory::gcSys),
                 field("OtherSys", &Memory::otherSys), field("NextGC", &Memory::nextGC),
                 field("LastGC", &Memory::lastGC), field("PauseTotalNs", &Memory::pauseTotalNs),
                 field("NumGC", &Memory::numGC), field("NumForcedGC", &Memory::numForcedGC),
                 field("GCCPUFraction", &Memory::gcCPUFraction), field("EnableGC", &Memory::enableGC),
                 field("DebugGC", &Memory::debugGC), field("PauseNs", &Memory::pauseNs),
                 field("PauseEnd", &Memory::pauseEnd), field("BySize", &Memory::bySize))

// One recent message of a component's logging package.
struct Msg {
  std::string msg;
  Time timestamp;  // always present
};
ZELK_JSON_FIELDS(Msg, field("Msg", &Msg::msg), field("Timestamp", &Msg::timestamp))

// A component's recent messages, one list per level.
struct Saved {
  List<Msg> errors;
  List<Msg> warnings;
  List<Msg> infos;
  List<Msg> debugs;
};
ZELK_JSON_FIELDS(Saved, field("errors", &Saved::errors), field("warnings", &Saved::warnings),
                 field("infos", &Saved::infos), field("debugs", &Saved::debugs))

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
ZELK_JSON_FIELDS(Debug, field("version", &Debug::version), field("revision", &Debug::revision),
                 field("memory", &Debug::memory), field("gcQuantile", &Debug::gcQuantile),
                 field("gcLast", &Debug::gcLast), field("gcSum", &Debug::gcSum),
                 field("gcCount", &Debug::gcCount), field("CPUs", &Debug::cpus),
                 field("CPUThreads", &Debug::cpuThreads), field("runtimeVersion", &Debug::runtimeVersion),
                 field("taskCount", &Debug::taskCount), field("natsConnected", &Debug::natsConnected),
                 field("natsMaxPayload", &Debug::natsMaxPayload), field("natsServers", &Debug::natsServers),
                 field("natsNumSubscriptions", &Debug::natsNumSubscriptions),
                 field("natsInMsgs", &Debug::natsInMsgs), field("natsOutMsgs", &Debug::natsOutMsgs),
                 field("natsInBytes", &Debug::natsInBytes), field("natsOutBytes", &Debug::natsOutBytes),
                 field("natsReconnects", &Debug::natsReconnects), field("startedTime", &Debug::startedTime),
                 field("uptime", &Debug::uptime), field("debugFetchDuration", &Debug::debugFetchDuration),
                 field("logOutputs", &Debug::logOutputs), field("configuration", &Debug::configuration),
                 field("hostname", &Debug::hostname))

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
ZELK_JSON_FIELDS(AgentDebug, embed(&AgentDebug::debug), field("id", &AgentDebug::id),
                 field("name", &AgentDebug::name), field("dranthUID", &AgentDebug::dranthUID),
                 field("deployments", &AgentDebug::deployments), field("rootZEM", &AgentDebug::rootZEM),
                 field("staticTags", &AgentDebug::staticTags), field("state", &AgentDebug::state),
                 field("config", &AgentDebug::config), field("rootReloads", &AgentDebug::rootReloads),
                 field("statCount", &AgentDebug::statCount), field("mbps", &AgentDebug::mbps),
                 field("score", &AgentDebug::score), field("zemReloads", &AgentDebug::zemReloads))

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
  Json routingRules;                    // passed through as received
  Json endpoints;                       // passed through as received
  Map<std::int64_t, std::string> tags;  // tag ID to tag name
  Map<std::string, bool> nameServers;
  List<PluginGRPCHealth> grpcHealth;
};
ZELK_JSON_FIELDS(RouterDebug, embed(&RouterDebug::debug), field("id", &RouterDebug::id),
                 field("dranthUID", &RouterDebug::dranthUID),
                 field("rRuleReloads", &RouterDebug::rRuleReloads), field("name", &RouterDebug::name),
                 field("staticTags", &RouterDebug::staticTags), field("state", &RouterDebug::state),
                 field("config", &RouterDebug::config), field("routingRules", &RouterDebug::routingRules),
                 field("endpoints", &RouterDebug::endpoints), field("tags", &RouterDebug::tags),
                 field("nameServers", &RouterDebug::nameServers),
                 field("grpcHealth", &RouterDebug::grpcHealth))

// The timing of one request subject at an API gateway.
struct SubjectTiming {
  std::int64_t requests = 0;
  std::string reqAvgDuration;
  std::string reqLastDuration;
};
ZELK_JSON_FIELDS(SubjectTiming, field("Requests", &SubjectTiming::requests),
                 field("ReqAvgDuration", &SubjectTiming::reqAvgDuration),
                 field("ReqLastDuration", &SubjectTiming::reqLastDuration))

struct APIInfo {
  Map<std::string, SubjectTiming> subjects;  // by request subject
};
ZELK_JSON_FIELDS(APIInfo, field("Subjects", &APIInfo::subjects))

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
ZELK_JSON_FIELDS(APIGWDebug, embed(&APIGWDebug::debug), field("componentId", &APIGWDebug::componentId),
                 field("state", &APIGWDebug::state), field("lastReceivedPing", &APIGWDebug::lastReceivedPing),
                 field("sessions", &APIGWDebug::sessions), field("publicKeys", &APIGWDebug::publicKeys),
                 field("apiInfo", &APIGWDebug::apiInfo))

// A failing database statement and how often it failed.
struct LogQueryErr {
  std::string stmt;
  std::string err;
  std::int64_t occ = 0;
};
ZELK_JSON_FIELDS(LogQueryErr, field("Stmt", &LogQueryErr::stmt), field("Err", &LogQueryErr::err),
                 field("Occ", &LogQueryErr::occ))

// A frequent or slow database statement.
struct LogQueryOcc {
  std::string stmt;
  std::int64_t occ = 0;
  Duration avgTime;
};
ZELK_JSON_FIELDS(LogQueryOcc, field("Stmt", &LogQueryOcc::stmt), field("Occ", &LogQueryOcc::occ),
                 field("AvgTime", &LogQueryOcc::avgTime))

struct QueryStats {
  Duration avgQueryDuration;
  Duration slowQueryThreshold;
  List<LogQueryErr> queryErrors;
  List<LogQueryOcc> frequentQueries;
  List<LogQueryOcc> slowQueries;
};
ZELK_JSON_FIELDS(QueryStats, field("avgQueryDuration", &QueryStats::avgQueryDuration),
                 field("slowQueryThreshold", &QueryStats::slowQueryThreshold),
                 field("queryErrors", &QueryStats::queryErrors),
                 field("frequentQueries", &QueryStats::frequentQueries),
                 field("slowQueries", &QueryStats::slowQueries))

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
ZELK_JSON_FIELDS(DBPoolStats, field("Connected", &DBPoolStats::connected),
                 field("AcquireDuration", &DBPoolStats::acquireDuration),
                 field("MaxConns", &DBPoolStats::maxConns), field("AcquireCount", &DBPoolStats::acquireCount),
                 field("AcquiredConns", &DBPoolStats::acquiredConns),
                 field("CanceledAcquireCount", &DBPoolStats::canceledAcquireCount),
                 field("ConstructingConns", &DBPoolStats::constructingConns),
                 field("EmptyAcquireCount", &DBPoolStats::emptyAcquireCount),
                 field("EmptyAcquireWaitTime", &DBPoolStats::emptyAcquireWaitTime),
                 field("IdleConns", &DBPoolStats::idleConns),
                 field("MaxIdleDestroyCount", &DBPoolStats::maxIdleDestroyCount),
                 field("NewConnsCount", &DBPoolStats::newConnsCount),
                 field("TotalConns", &DBPoolStats::totalConns),
                 field("ConnectionExhaustedCounter", &DBPoolStats::connectionExhaustedCounter))

// One event of a core service instance.
struct EventDebug {
  std::string type;
  Time at;  // always present
};
ZELK_JSON_FIELDS(EventDebug, field("Type", &EventDebug::type), field("At", &EventDebug::at))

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
ZELK_JSON_FIELDS(DranthDebug, embed(&DranthDebug::debug), field("componentId", &DranthDebug::componentId),
                 field("state", &DranthDebug::state),
                 field("lastReceivedPing", &DranthDebug::lastReceivedPing),
                 field("dranthUID", &DranthDebug::dranthUID), field("pid", &DranthDebug::pid),
                 field("queryStats", &DranthDebug::queryStats),
                 field("databasePoolStats", &DranthDebug::databasePoolStats),
                 field("events", &DranthDebug::events))

struct TableInfo {
  std::string name;
  std::string size;
  std::uint8_t kind = 0;
  std::int64_t rows = 0;
};
ZELK_JSON_FIELDS(TableInfo, field("Name", &TableInfo::name), field("Size", &TableInfo::size),
                 field("Kind", &TableInfo::kind), field("Rows", &TableInfo::rows))

// The controller's database.
struct DBInfo {
  std::string size;
  DBPoolStats dbStats;
  List<TableInfo> tables;
  std::string version;
};
ZELK_JSON_FIELDS(DBInfo, field("Size", &DBInfo::size), field("DBStats", &DBInfo::dbStats),
                 field("Tables", &DBInfo::tables), field("Version", &DBInfo::version))

// One point of a usage series: the average of `p` data points.
struct InternalUsagePoint {
  std::optional<Time> t;
  double a = 0;
  std::int64_t p = 0;
};
ZELK_JSON_FIELDS(InternalUsagePoint, field("t", &InternalUsagePoint::t, omitEmpty),
                 field("a", &InternalUsagePoint::a), field("p", &InternalUsagePoint::p))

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
ZELK_JSON_FIELDS(InternalUsage, field("p", &InternalUsage::p), field("s", &InternalUsage::s))

// The answer of the system debug request.
struct SystemDebug {
  List<AgentDebug> agents;
  List<APIGWDebug> apigws;
  List<DranthDebug> dranth;
  List<RouterDebug> routers;
  DBInfo database;
  Map<std::string, InternalUsage> internalUsage;  // by series name
  Json lastLogs;
  Json configuration;
};
ZELK_JSON_FIELDS(SystemDebug, field("agents", &SystemDebug::agents), field("apigws", &SystemDebug::apigws),
                 field("dranth", &SystemDebug::dranth), field("routers", &SystemDebug::routers),
                 field("database", &SystemDebug::database),
                 field("internalUsage", &SystemDebug::internalUsage),
                 field("lastLogs", &SystemDebug::lastLogs),
                 field("configuration", &SystemDebug::configuration))

}  // namespace zelk::ds
