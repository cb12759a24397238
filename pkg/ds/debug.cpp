/*
 * Computes a hash of an internal usage series and lists the JSON keys of the debug records.
 * InternalUsage::Hash copies the series into a reduced form, encodes it as JSON and hashes the
 * bytes together with a text from the caller. The field list of InternalUsagePoint is therefore
 * more than a wire format: a changed key or field order there changes the hashes. The four
 * component records bring in their common Debug part through embed, which gives it no key of its
 * own, and SystemDebug gathers them with database, usage, log and configuration data.
 */
#include "pkg/ds/debug.h"

#include "pkg/ds/detail/debug_fields.h"

#include <cmath>

#include "pkg/file/file.h"
#include "pkg/log/log.h"

namespace zelk::ds {

namespace {

// JSON has no form for these; the encoder's own text for them.
std::string unsupportedValue(double d) {
  // NaN must be tested first: an ordered comparison with it is false, so the next line would
  // report it as -Inf.
  if (std::isnan(d)) return "json: unsupported value: NaN";
  // Only the sign is looked at, so the caller must pass a non-finite value; a plain 1.5 would be
  // named +Inf.
  return d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
}

}  // namespace

// Hashes the JSON of the map keys with each point's a and p, followed by `text`. Neither a point's
// t nor the member s goes in, so series that differ only there get the same hash. The object
// itself isn't changed. An empty result means that a point could not be encoded; it must not be
// compared as a hash, since two failed series would look equal.
std::string InternalUsage::Hash(std::string_view text) const {
  // A fresh, present map: an empty series encodes as {}, not null.
  auto points = Map<std::int64_t, InternalUsagePoint>::present();
  for (const auto& [key, point] : p) {
    // Checked before encoding because JSON has no NaN or infinity. The first such value gives up
    // the whole hash instead of skipping its point, since a skipped point would make the series
    // hash like a shorter, valid one.
    if (!std::isfinite(point.a)) {
      log::Errorf("failed to marshal json for internal usage: {}", unsupportedValue(point.a));
      return "";
    }
    // With t set to nullopt, omitEmpty leaves its key out, so a point with a = 1.5 adds only its a
    // and p under its map key. The values follow the member order t, a, p; reordering the struct
    // means reordering them here.
    points[key] = InternalUsagePoint{std::nullopt, point.a, point.p};
  }
  std::string bytes = encode(points);
  // The text follows the JSON with no separator; the closing brace of the map marks where it
  // starts. For an empty series and the text "abc", the hashed bytes are "{}abc".
  bytes += text;
  return file::SHABuf(bytes);
}

// The Memory keys are the field names of Go's runtime.MemStats, so their capitals must stay even
// where the members differ: gcSys is written as GCSys, mSpanInuse as MSpanInuse. The lists below
// mix such capitalised keys with lower-case ones, so take a key's spelling from its entry and not
// from the member name. In InternalUsagePoint, t alone is marked omitEmpty, and Hash relies on
// that mark to keep it out of the hashed bytes.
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

ZELK_JSON_FIELDS(Msg, field("Msg", &Msg::msg), field("Timestamp", &Msg::timestamp))

ZELK_JSON_FIELDS(Saved, field("errors", &Saved::errors), field("warnings", &Saved::warnings),
                 field("infos", &Saved::infos), field("debugs", &Saved::debugs))

ZELK_JSON_CODEC(Debug)

ZELK_JSON_FIELDS(AgentDebug, embed(&AgentDebug::debug), field("id", &AgentDebug::id),
                 field("name", &AgentDebug::name), field("dranthUID", &AgentDebug::dranthUID),
                 field("deployments", &AgentDebug::deployments), field("rootZEM", &AgentDebug::rootZEM),
                 field("staticTags", &AgentDebug::staticTags), field("state", &AgentDebug::state),
                 field("config", &AgentDebug::config), field("rootReloads", &AgentDebug::rootReloads),
                 field("statCount", &AgentDebug::statCount), field("mbps", &AgentDebug::mbps),
                 field("score", &AgentDebug::score), field("zemReloads", &AgentDebug::zemReloads))

ZELK_JSON_FIELDS(RouterDebug, embed(&RouterDebug::debug), field("id", &RouterDebug::id),
                 field("dranthUID", &RouterDebug::dranthUID),
                 field("rRuleReloads", &RouterDebug::rRuleReloads), field("name", &RouterDebug::name),
                 field("staticTags", &RouterDebug::staticTags), field("state", &RouterDebug::state),
                 field("config", &RouterDebug::config), field("routingRules", &RouterDebug::routingRules),
                 field("endpoints", &RouterDebug::endpoints), field("tags", &RouterDebug::tags),
                 field("nameServers", &RouterDebug::nameServers),
                 field("grpcHealth", &RouterDebug::grpcHealth))

ZELK_JSON_FIELDS(SubjectTiming, field("Requests", &SubjectTiming::requests),
                 field("ReqAvgDuration", &SubjectTiming::reqAvgDuration),
                 field("ReqLastDuration", &SubjectTiming::reqLastDuration))

ZELK_JSON_FIELDS(APIInfo, field("Subjects", &APIInfo::subjects))

ZELK_JSON_FIELDS(APIGWDebug, embed(&APIGWDebug::debug), field("componentId", &APIGWDebug::componentId),
                 field("state", &APIGWDebug::state), field("lastReceivedPing", &APIGWDebug::lastReceivedPing),
                 field("sessions", &APIGWDebug::sessions), field("publicKeys", &APIGWDebug::publicKeys),
                 field("apiInfo", &APIGWDebug::apiInfo))

ZELK_JSON_FIELDS(LogQueryErr, field("Stmt", &LogQueryErr::stmt), field("Err", &LogQueryErr::err),
                 field("Occ", &LogQueryErr::occ))

ZELK_JSON_FIELDS(LogQueryOcc, field("Stmt", &LogQueryOcc::stmt), field("Occ", &LogQueryOcc::occ),
                 field("AvgTime", &LogQueryOcc::avgTime))

ZELK_JSON_FIELDS(QueryStats, field("avgQueryDuration", &QueryStats::avgQueryDuration),
                 field("slowQueryThreshold", &QueryStats::slowQueryThreshold),
                 field("queryErrors", &QueryStats::queryErrors),
                 field("frequentQueries", &QueryStats::frequentQueries),
                 field("slowQueries", &QueryStats::slowQueries))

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

ZELK_JSON_FIELDS(EventDebug, field("Type", &EventDebug::type), field("At", &EventDebug::at))

ZELK_JSON_FIELDS(DranthDebug, embed(&DranthDebug::debug), field("componentId", &DranthDebug::componentId),
                 field("state", &DranthDebug::state),
                 field("lastReceivedPing", &DranthDebug::lastReceivedPing),
                 field("dranthUID", &DranthDebug::dranthUID), field("pid", &DranthDebug::pid),
                 field("queryStats", &DranthDebug::queryStats),
                 field("databasePoolStats", &DranthDebug::databasePoolStats),
                 field("events", &DranthDebug::events))

ZELK_JSON_FIELDS(TableInfo, field("Name", &TableInfo::name), field("Size", &TableInfo::size),
                 field("Kind", &TableInfo::kind), field("Rows", &TableInfo::rows))

ZELK_JSON_FIELDS(DBInfo, field("Size", &DBInfo::size), field("DBStats", &DBInfo::dbStats),
                 field("Tables", &DBInfo::tables), field("Version", &DBInfo::version))

ZELK_JSON_FIELDS(InternalUsagePoint, field("t", &InternalUsagePoint::t, omitEmpty),
                 field("a", &InternalUsagePoint::a), field("p", &InternalUsagePoint::p))

ZELK_JSON_FIELDS(InternalUsage, field("p", &InternalUsage::p), field("s", &InternalUsage::s))

ZELK_JSON_FIELDS(SystemDebug, field("agents", &SystemDebug::agents), field("apigws", &SystemDebug::apigws),
                 field("dranth", &SystemDebug::dranth), field("routers", &SystemDebug::routers),
                 field("database", &SystemDebug::database),
                 field("internalUsage", &SystemDebug::internalUsage),
                 field("lastLogs", &SystemDebug::lastLogs),
                 field("configuration", &SystemDebug::configuration))

}  // namespace zelk::ds
