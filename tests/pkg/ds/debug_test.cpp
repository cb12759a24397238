/*
 * Pins how the debug answers of agents, routers and the whole system are read and written again,
 * and how the usage series is hashed. The answers share a common block of process, memory and bus
 * figures, whose expected text is kept in constants and spliced into each larger expectation.
 * Input is deliberately out of order, incomplete or padded with unknown keys, and the output must
 * come back in one fixed order. The hash tests depend on that JSON form too, as the digest is
 * taken over encoded text.
 */
#include "pkg/ds/debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "pkg/log/log.h"

namespace zelk::ds {
namespace {

// Nested records of other families are written in their own forms, which
// their own tests pin down.
template <class T>
std::string form(std::string_view json) {
  // Decoding and encoding the record on its own gives the text it must also have when nested, so a
  // change to that record's form does not break the expectations here.
  return encode(decode<T>(json));
}

// EnableGC comes first in the input below but near the end here, and BySize, which the input
// leaves out, is written as null. The constant must stay above kDebugOut, which copies it while
// being initialised; within one file such initialisation runs from top to bottom.
const std::string kMemoryOut =
    R"({"Alloc":1024,"TotalAlloc":4096,"Sys":8192,"Lookups":0,"Mallocs":10,"Frees":5,"HeapAlloc":1024,)"
    R"("HeapSys":2048,"HeapIdle":512,"HeapInuse":1536,"HeapReleased":256,"HeapObjects":5,"StackInuse":64,)"
    R"("StackSys":64,"MSpanInuse":8,"MSpanSys":16,"MCacheInuse":2,"MCacheSys":4,"BuckHashSys":1,"GCSys":32,)"
    R"("OtherSys":3,"NextGC":4096,"LastGC":1714550000000000000,"PauseTotalNs":12345,"NumGC":12,)"
    R"("NumForcedGC":1,"GCCPUFraction":0.0001,"EnableGC":true,"DebugGC":false,"PauseNs":null,)"
    R"("PauseEnd":null,"BySize":null})";

// The common block as a component sends it: keys out of order, an unknown
// key, the memory's pause tables as null or missing.
const std::string kDebugIn =
    R"("hostname":"edge-fra-1","version":"2.4.1","revision":"a1b2c3","memory":{"EnableGC":true,"Alloc":1024,)"
    R"("TotalAlloc":4096,"Sys":8192,"Lookups":0,"Mallocs":10,"Frees":5,"HeapAlloc":1024,"HeapSys":2048,)"
    R"("HeapIdle":512,"HeapInuse":1536,"HeapReleased":256,"HeapObjects":5,"StackInuse":64,"StackSys":64,)"
    R"("MSpanInuse":8,"MSpanSys":16,"MCacheInuse":2,"MCacheSys":4,"BuckHashSys":1,"GCSys":32,"OtherSys":3,)"
    R"("NextGC":4096,"LastGC":1714550000000000000,"PauseTotalNs":12345,"NumGC":12,"NumForcedGC":1,)"
    R"("GCCPUFraction":0.0001,"DebugGC":false,"PauseNs":null,"PauseEnd":null},)"
    R"("gcQuantile":{"p99":0.0012,"p50":0.0003},"gcLast":1714550000,"gcSum":0.25,"gcCount":12,)"
    R"("CPUs":4,"CPUThreads":8,"runtimeVersion":"rt-1.22","taskCount":57,"natsConnected":true,)"
    R"("natsMaxPayload":1048576,"natsServers":["nats://10.0.0.1:4222"],"natsNumSubscriptions":9,)"
    R"("natsInMsgs":18446744073709551615,"natsOutMsgs":2,"natsInBytes":3,"natsOutBytes":4,"natsReconnects":0,)"
    R"("startedTime":"2026-05-01T08:00:00.123+02:00","uptime":"2h0m0s","debugFetchDuration":"1.2ms",)"
    R"("logOutputs":{"errors":[{"Msg":"lost <bus>","Timestamp":"2026-05-01T09:00:00Z"}],"warnings":[],)"
    R"("infos":null,"next":{"errors":1}},"configuration":{"nats":{"url":"nats://10.0.0.1:4222"},"log":{}},)"
    R"("heapProfile":"...")";

const std::string kDebugOut =
    R"("version":"2.4.1","revision":"a1b2c3","memory":)" + kMemoryOut +
    R"(,"gcQuantile":{"p50":0.0003,"p99":0.0012},"gcLast":1714550000,"gcSum":0.25,"gcCount":12,)"
    R"("CPUs":4,"CPUThreads":8,"runtimeVersion":"rt-1.22","taskCount":57,"natsConnected":true,)"
    R"("natsMaxPayload":1048576,"natsServers":["nats://10.0.0.1:4222"],"natsNumSubscriptions":9,)"
    R"("natsInMsgs":18446744073709551615,"natsOutMsgs":2,"natsInBytes":3,"natsOutBytes":4,"natsReconnects":0,)"
    R"("startedTime":"2026-05-01T08:00:00.123+02:00","uptime":"2h0m0s","debugFetchDuration":"1.2ms",)"
    R"("logOutputs":{"errors":[{"Msg":"lost \u003cbus\u003e","Timestamp":"2026-05-01T09:00:00Z"}],)"
    R"("warnings":[],"infos":null,"debugs":null},)"
    R"("configuration":{"log":{},"nats":{"url":"nats://10.0.0.1:4222"}},"hostname":"edge-fra-1")";

// The common block of a component that sent none of it.
const std::string kZeroDebugOut =
    R"("version":"","revision":"","memory":{"Alloc":0,"TotalAlloc":0,"Sys":0,"Lookups":0,"Mallocs":0,)"
    R"("Frees":0,"HeapAlloc":0,"HeapSys":0,"HeapIdle":0,"HeapInuse":0,"HeapReleased":0,"HeapObjects":0,)"
    R"("StackInuse":0,"StackSys":0,"MSpanInuse":0,"MSpanSys":0,"MCacheInuse":0,"MCacheSys":0,)"
    R"("BuckHashSys":0,"GCSys":0,"OtherSys":0,"NextGC":0,"LastGC":0,"PauseTotalNs":0,"NumGC":0,)"
    R"("NumForcedGC":0,"GCCPUFraction":0,"EnableGC":false,"DebugGC":false,"PauseNs":null,"PauseEnd":null,)"
    R"("BySize":null},"gcQuantile":null,"gcLast":0,"gcSum":0,"gcCount":0,"CPUs":0,"CPUThreads":0,)"
    R"("runtimeVersion":"","taskCount":0,"natsConnected":false,"natsMaxPayload":0,"natsServers":null,)"
    R"("natsNumSubscriptions":0,"natsInMsgs":0,"natsOutMsgs":0,"natsInBytes":0,"natsOutBytes":0,)"
    R"("natsReconnects":0,"startedTime":"0001-01-01T00:00:00Z","uptime":"","debugFetchDuration":"",)"
    R"("logOutputs":{"errors":null,"warnings":null,"infos":null,"debugs":null},"configuration":null,)"
    R"("hostname":"")";

TEST(AgentDebug, CommonBlockFirstAndUndeclaredKeysDropped) {
  const std::string deploy12 = R"({"ZEMGroupID":12,"ZEMGroupName":"shop","Status":"deployed","Reloads":2})";
  const std::string deploy3 = R"({"ZEMGroupID":3,"ZEMGroupName":"api","Error":"compile failed"})";
  const std::string rootZEM = R"({"fileId":1,"name":"root.zem","version":3,"sha":"ff00"})";
  const std::string config = R"({"agentId":7,"baseURL":"http://10.0.0.7:8080","latitude":50.1})";
  // The id stands before the common block here and after it in the expected text, and loadedZEMs
  // is a key that must not come back. Name and hostname carry the same value but are separate
  // keys, and both are written.
  const std::string in = R"({"id":7,)" + kDebugIn +
                         R"(,"name":"edge-fra-1","dranthUID":"u-7","deployments":{"3":)" + deploy3 +
                         R"(,"12":)" + deploy12 + R"(},"rootZEM":)" + rootZEM +
                         R"(,"staticTags":["fra","eu"],"state":"Running","config":)" + config +
                         R"(,"rootReloads":1,"statCount":240,"mbps":950,"score":0.75,"zemReloads":4,)"
                         R"("loadedZEMs":[{"name":"x"}]})";
  const auto d = decode<AgentDebug>(in);
  // The count is 2^64 - 1, the largest unsigned 64-bit value. A detour through a signed integer or
  // a double could not hold it exactly.
  EXPECT_EQ(d.debug.natsInMsgs, std::numeric_limits<std::uint64_t>::max());
  // The object key "12" is text in JSON but an integer key in the decoded map.
  EXPECT_EQ(d.deployments.at(12).zemGroupName, "shop");
  // Deployment 12 is written before 3 although it is the larger number, because the keys are
  // ordered as text and "1" sorts before "3".
  EXPECT_EQ(encode(d),
            "{" + kDebugOut + R"(,"id":7,"name":"edge-fra-1","dranthUID":"u-7","deployments":{"12":)" +
                form<ZEMDeploy>(deploy12) + R"(,"3":)" + form<ZEMDeploy>(deploy3) + R"(},"rootZEM":)" +
                form<FileVersion>(rootZEM) + R"(,"staticTags":["fra","eu"],"state":"Running","config":)" +
                form<AgentConfig>(config) +
                R"(,"rootReloads":1,"statCount":240,"mbps":950,"score":0.75,"zemReloads":4})");
}

TEST(RouterDebug, FreeValuesPassThroughWithSortedKeys) {
  const std::string config = R"({"routerId":2,"dnsRouting":true})";
  const std::string health = R"({"routerId":2,"pluginGRPCId":1,"connected":true})";
  // None of the common block is sent, so the output must supply all of it from zero values. The
  // routing rules nest an object inside an array inside an object, to show that sorting reaches
  // the inner keys while the array keeps its order.
  const std::string in =
      R"({"id":2,"dranthUID":"u-2","rRuleReloads":3,"name":"rt-1","staticTags":["eu"],"state":"Running",)"
      R"("config":)" +
      config +
      R"(,"routingRules":{"z":1,"a":[1,{"y":null,"b":"<"}]},"endpoints":null,"tags":{"9":"eu","10":"fra"},)"
      R"("nameServers":{"ns2.example.com":false,"ns1.example.com":true},"grpcHealth":[)" +
      health + "]}";
  // The tags change from 9, 10 to 10, 9, again by text order. The null endpoints stay null, and so
  // does the null y inside the rules: free values lose no keys. In the zero block the missing
  // start time is written as year 1, not as null.
  EXPECT_EQ(
      form<RouterDebug>(in),
      "{" + kZeroDebugOut +
          R"(,"id":2,"dranthUID":"u-2","rRuleReloads":3,"name":"rt-1","staticTags":["eu"],"state":"Running",)"
          R"("config":)" +
          form<RouterConfig>(config) +
          R"(,"routingRules":{"a":[1,{"b":"\u003c","y":null}],"z":1},"endpoints":null,)"
          R"("tags":{"10":"fra","9":"eu"},"nameServers":{"ns1.example.com":true,"ns2.example.com":false},)"
          R"("grpcHealth":[)" +
          form<PluginGRPCHealth>(health) + "]}");
}

TEST(SystemDebug, WholeAnswerKeepsOnlyDeclaredKeys) {
  const std::string in =
      R"({"agents":[],"apigws":[{"componentId":"gw-1","state":"Running","lastReceivedPing":null,"sessions":4,)"
      R"("publicKeys":2,"extra":1}],)"
      R"("dranth":[{"componentId":"d-1","state":"Running","lastReceivedPing":"2026-05-01T10:00:00Z",)"
      R"("dranthUID":"u-1","pid":"4711","queryStats":{"avgQueryDuration":"1.5ms","slowQueryThreshold":"500ms",)"
      R"("queryErrors":[{"Stmt":"SELECT 1","Err":"timeout","Occ":2,"x":0}],)"
      R"("frequentQueries":[{"Stmt":"SELECT * FROM agents","Occ":100,"AvgTime":2000000}],"slowQueries":null},)"
      R"("databasePoolStats":{"Connected":true,"AcquireDuration":"3ms","MaxConns":20,"AcquireCount":500,)"
      R"("AcquiredConns":2,"CanceledAcquireCount":0,"ConstructingConns":0,"EmptyAcquireCount":1,)"
      R"("EmptyAcquireWaitTime":"0s","IdleConns":5,"MaxIdleDestroyCount":0,"NewConnsCount":7,"TotalConns":7,)"
      R"("ConnectionExhaustedCounter":0},"events":{"reload":[{"Type":"config","At":"2026-05-01T09:59:00+02:00"}]}}],)"
      R"("routers":null,)"
      R"("database":{"Size":"120 MB","DBStats":{"Connected":true,"MaxConns":20},)"
      R"("Tables":[{"Name":"agents","Size":"1 MB","Kind":114,"Rows":12}],"Version":"16.2","extra":true},)"
      R"("internalUsage":{"cpu":{"p":{"1":{"t":"2026-05-01T10:00:00Z","a":0.5,"p":3},"0":{"a":0.25,"p":1}},)"
      R"("s":"abc"}},"lastLogs":{"zeta":["x"],"alpha":{"b":1,"a":2}},)"
      R"("configuration":{"port":8443,"host":"0.0.0.0"},"future":{"x":1}})";
  // An empty agents list stays [] and a null routers list stays null. AvgTime arrives as 2000000
  // nanoseconds and leaves as the text 2ms. DBStats names two of its keys and gets the rest as
  // zeros, with its durations as 0s, and the gateway gains an apiInfo whose Subjects is null. In
  // the usage series the points are sorted by key, and the point without a time stamp gets no t.
  // The undeclared extra, x and future keys are dropped, whereas lastLogs and configuration keep
  // all their keys, sorted.
  EXPECT_EQ(
      form<SystemDebug>(in),
      R"({"agents":[],"apigws":[{)" + kZeroDebugOut +
          R"(,"componentId":"gw-1","state":"Running","lastReceivedPing":null,"sessions":4,"publicKeys":2,)"
          R"("apiInfo":{"Subjects":null}}],"dranth":[{)" +
          kZeroDebugOut +
          R"(,"componentId":"d-1","state":"Running","lastReceivedPing":"2026-05-01T10:00:00Z",)"
          R"("dranthUID":"u-1","pid":"4711","queryStats":{"avgQueryDuration":"1.5ms",)"
          R"("slowQueryThreshold":"500ms","queryErrors":[{"Stmt":"SELECT 1","Err":"timeout","Occ":2}],)"
          R"("frequentQueries":[{"Stmt":"SELECT * FROM agents","Occ":100,"AvgTime":"2ms"}],"slowQueries":null},)"
          R"("databasePoolStats":{"Connected":true,"AcquireDuration":"3ms","MaxConns":20,"AcquireCount":500,)"
          R"("AcquiredConns":2,"CanceledAcquireCount":0,"ConstructingConns":0,"EmptyAcquireCount":1,)"
          R"("EmptyAcquireWaitTime":"0s","IdleConns":5,"MaxIdleDestroyCount":0,"NewConnsCount":7,)"
          R"("TotalConns":7,"ConnectionExhaustedCounter":0},)"
          R"("events":{"reload":[{"Type":"config","At":"2026-05-01T09:59:00+02:00"}]}}],"routers":null,)"
          R"("database":{"Size":"120 MB","DBStats":{"Connected":true,"AcquireDuration":"0s","MaxConns":20,)"
          R"("AcquireCount":0,"AcquiredConns":0,"CanceledAcquireCount":0,"ConstructingConns":0,)"
          R"("EmptyAcquireCount":0,"EmptyAcquireWaitTime":"0s","IdleConns":0,"MaxIdleDestroyCount":0,)"
          R"("NewConnsCount":0,"TotalConns":0,"ConnectionExhaustedCounter":0},)"
          R"("Tables":[{"Name":"agents","Size":"1 MB","Kind":114,"Rows":12}],"Version":"16.2"},)"
          R"("internalUsage":{"cpu":{"p":{"0":{"a":0.25,"p":1},"1":{"t":"2026-05-01T10:00:00Z","a":0.5,"p":3}},)"
          R"("s":"abc"}},"lastLogs":{"alpha":{"a":2,"b":1},"zeta":["x"]},)"
          R"("configuration":{"host":"0.0.0.0","port":8443}})");
}

TEST(Memory, PauseTablesAreNullableIntegers) {
  struct Case {
    std::string in;
    std::string tail;  // from "PauseNs" on; empty when decoding fails
  };
  // A missing key reads the same as null, and a single integer such as 5 is kept. An array is
  // refused even when it holds integers, and BySize refuses one as well.
  const Case cases[] = {
      {R"({"PauseNs":null,"PauseEnd":null,"BySize":null})",
       R"("PauseNs":null,"PauseEnd":null,"BySize":null})"},
      {"{}", R"("PauseNs":null,"PauseEnd":null,"BySize":null})"},
      {R"({"PauseEnd":5})", R"("PauseNs":null,"PauseEnd":5,"BySize":null})"},
      {R"({"PauseNs":[1,2]})", ""},
      {R"({"BySize":[{"Size":8}]})", ""},
  };
  for (const auto& c : cases) {
    // Rows with an empty tail expect a DecodeError and stop here; without the continue, the form
    // call below would throw out of the test.
    if (c.tail.empty()) {
      EXPECT_THROW(decode<Memory>(c.in), DecodeError) << c.in;
      continue;
    }
    const std::string out = form<Memory>(c.in);
    // The search text begins with the DebugGC key and ends with the closing brace, so it also pins
    // that the three pause keys follow DebugGC directly and that BySize is the last key of the
    // object.
    EXPECT_NE(out.find(R"("DebugGC":false,)" + c.tail), std::string::npos) << c.in << " gave " << out;
  }
  // One bad value fails the whole answer.
  EXPECT_THROW(decode<SystemDebug>(R"({"agents":[{"memory":{"PauseNs":[0]}}]})"), DecodeError);
}

// The digests are fixed texts, so they also guard the number format. An average of 1e-7 has to be
// hashed in that spelling; writing it as 1e-07 would give another digest for the same data.
TEST(InternalUsage, Hash) {
  // Digests of the texts {}abc and {"10":{"a":0.5,"p":2},"9":{"a":1e-7,"p":1}}zelk.
  EXPECT_EQ(InternalUsage{}.Hash("abc"), "b1131bb4f70138692414186f8d716784611369e6c41b08d2652d8897b6356618");

  // The points are given as 9 then 10 but hashed as "10" then "9", the same text order as in the
  // encoded answers. The argument is appended straight after the JSON, with nothing in between.
  auto series = decode<InternalUsage>(
      R"({"p":{"9":{"t":"2026-05-01T10:00:00Z","a":1e-7,"p":1},"10":{"a":0.5,"p":2}},"s":"old"})");
  const std::string want = "b9cc3e3d469019b0fbdc8f34d5004bb713caf881044e7dce395a0973a0350b00";
  EXPECT_EQ(series.Hash("zelk"), want);
  // Time stamps and the stored checksum take no part.
  series.p.at(10).t = Time::parse("2030-01-01T00:00:00Z");
  // One time stamp is changed and the other removed, which covers both a different value and a
  // missing one. The digest must match the earlier one after that and differ once the argument
  // gains a character.
  series.p.at(9).t.reset();
  series.s = "new";
  EXPECT_EQ(series.Hash("zelk"), want);
  EXPECT_NE(series.Hash("zelk!"), want);
}

TEST(InternalUsage, HashOfAnAverageWithoutJSONFormIsEmptyAndLogged) {
  // Empties the error queue first, so that messages left by earlier tests are not counted in the
  // checks for exactly one entry below.
  log::TakeQueued(log::Error);
  const std::pair<double, const char*> cases[] = {
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& [a, text] : cases) {
    InternalUsage series;
    // The first point has a valid average, so the empty result shows that one bad point spoils the
    // whole hash; it is not merely skipped. Hash reports this through the return value and the
    // log, and does not throw.
    series.p[1] = InternalUsagePoint{std::nullopt, 0.5, 1};
    series.p[2] = InternalUsagePoint{std::nullopt, a, 1};
    EXPECT_EQ(series.Hash("x"), "") << text;
    // Taking the messages also clears them for the next pass. If they stayed queued, the second
    // case would find two entries.
    const auto queued = log::TakeQueued(log::Error);
    // This has to be an ASSERT, because the next check reads the first entry and must not run on
    // an empty list.
    ASSERT_EQ(queued.size(), 1u) << text;
    // The match stops at the opening bracket after the value, so the text that follows it is left
    // open.
    EXPECT_NE(
        queued[0].find(std::string("failed to marshal json for internal usage: json: unsupported value: ") +
                       text + " ["),
        std::string::npos)
        << queued[0];
  }
}

}  // namespace
}  // namespace zelk::ds
