/*
 * Pins down the JSON of invalidations, their errors and the basic request and response, mostly by
 * decoding, encoding and comparing with literal text. Where a record nests a domain, tag, agent or
 * ZEM group, the expected text comes from encoding that part alone, so a change to its form does
 * not break these tests. Input and output differ in several places, because durations, map order,
 * escapes, nulls and unknown keys are normalised on the way. Values of the wrong shape must throw
 * DecodeError.
 */
#include "pkg/ds/invalidation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelk::ds {
namespace {

// Nested records of other families are written in their own forms, which
// their own tests pin down.
template <class T>
std::string form(std::string_view json) {
  // Decoding first fills in the keys that the input leaves out, so a fragment such as {"id":6}
  // yields the full text the record has when nested.
  return encode(decode<T>(json));
}

TEST(Invalidation, EmptyRecordForms) {
  // Custom forms give {} and [] where plain lists and maps give null; the
  // agent errors and the ZEM group are left out.
  EXPECT_EQ(encode(Invalidation{}),
            R"({"id":0,"executeTTL":"0s","zemGroupId":0,"method":"","domains":[],"paths":null,"headers":{},)"
            R"("tags":[],"monitorAgents":false,"monitoringReasons":{},"agentErrorsCount":0,"duration":"0s",)"
            R"("state":0,"dranthErrors":null,"keep":false,"name":"","createdAt":null,"updatedAt":null,)"
            R"("objectsInvalidated":null,"monitoredAgents":null})");
}

TEST(Invalidation, AnswerRoundTrip) {
  const std::string agent = R"({"id":7,"name":"edge-fra-1","state":1})";
  // Uses spellings the encoder does not. The TTL "10m" comes back as "10m0s"; the duration
  // 1500000000 is a number of nanoseconds and comes back as "1.5s". The null zemGroup and the
  // unknown key progress disappear.
  const std::string in =
      R"({"id":42,"executeTTL":"10m","zemGroupId":0,"method":"PURGE",)"
      R"("domains":[{"id":3,"fqdn":"shop.example.com"}],"paths":["/img/*","/q?a=1&b=<2>"],)"
      R"("headers":{"X-Reason":"deploy","Accept":"*/*"},"tags":[[{"id":5,"name":"fra"}],[{"id":6}]],)"
      R"("monitorAgents":true,"monitoringReasons":{"2":"slow","10":"timeout"},"agentErrorsCount":1,)"
      R"("duration":1500000000,"state":5,"dranthErrors":["queue full"],"keep":true,"name":"release",)"
      R"("createdAt":null,"updatedAt":"2026-05-01T10:00:01.0009+02:00","objectsInvalidated":{"edge-fra-1":12},)"
      R"("zemGroup":null,"agentErrors":[{"id":1,"invalidationId":42,"agentName":"edge-fra-1",)"
      R"("host":"shop.example.com","path":"/img/a.png","statusCode":503,"error":"upstream down",)"
      R"("objectsInvalidated":0,"createdAt":"2026-05-01T08:00:00Z","updatedAt":null,"method":"PURGE"}],)"
      R"("monitoredAgents":[{"invalidationId":42,"agentId":7,"sequenceNumber":1,"agent":)" +
      agent + R"(}],"progress":50})";
  const auto inv = decode<Invalidation>(in);
  EXPECT_FALSE(inv.createdAt.has_value());
  EXPECT_EQ(inv.state, InvalidationState::Monitoring);
  EXPECT_EQ(inv.monitoringReasons.at(10), "timeout");
  EXPECT_EQ(inv.executeTTL, Duration(10 * Duration::Minute));
  EXPECT_EQ(
      encode(inv),
      R"({"id":42,"executeTTL":"10m0s","zemGroupId":0,"method":"PURGE",)"
      R"("domains":[)" +
          form<Domain>(R"({"id":3,"fqdn":"shop.example.com"})") +
          R"(],"paths":["/img/*","/q?a=1\u0026b=\u003c2\u003e"],)"
          R"("headers":{"Accept":"*/*","X-Reason":"deploy"},"tags":[[)" +
          form<Tag>(R"({"id":5,"name":"fra"})") + "],[" + form<Tag>(R"({"id":6})") +
          R"(]],"monitorAgents":true,"monitoringReasons":{"10":"timeout","2":"slow"},"agentErrorsCount":1,)"
          R"("duration":"1.5s","state":5,"dranthErrors":["queue full"],"keep":true,"name":"release",)"
          R"("createdAt":null,"updatedAt":"2026-05-01T10:00:01.0009+02:00",)"
          R"("objectsInvalidated":{"edge-fra-1":12},"agentErrors":[{"id":1,"invalidationId":42,)"
          R"("agentName":"edge-fra-1","host":"shop.example.com","path":"/img/a.png","statusCode":503,)"
          R"("error":"upstream down","objectsInvalidated":0,"createdAt":"2026-05-01T08:00:00Z",)"
          R"("updatedAt":null,"method":"PURGE"}],)"
          R"("monitoredAgents":[{"invalidationId":42,"agentId":7,"sequenceNumber":1,"agent":)" +
          form<Agent>(agent) + "}]}");
}

TEST(Invalidation, ZEMGroupWrittenWholeWhenSet) {
  Invalidation body;
  body.paths = {"/"};
  ZEMGroup group;
  group.id = 4;
  body.zemGroup = group;
  const std::string out = encode(body);
  // Spells out the neighbours along with the group, so a match also proves its place: after
  // objectsInvalidated and straight before monitoredAgents, with the empty agentErrors left out in
  // between.
  const std::string whole = R"("objectsInvalidated":null,"zemGroup":)" + encode(group) + ",";
  EXPECT_NE(out.find(whole + R"("monitoredAgents":null})"), std::string::npos) << out;

  // Read back, the group is there again; null or a missing key leaves none.
  EXPECT_EQ(decode<Invalidation>(out).zemGroup->id, 4);
  EXPECT_FALSE(decode<Invalidation>(R"({"zemGroup":null})").zemGroup);
  EXPECT_FALSE(decode<Invalidation>("{}").zemGroup);
}

// The same key holds a map of counts in Invalidation and a single number in InvalidationError, and
// each must refuse the other's shape. Keys of monitoringReasons must read as integers, so "slow"
// throws although it is valid JSON.
TEST(Invalidation, ObjectsInvalidatedIsAMapOnlyInTheInvalidation) {
  EXPECT_THROW(decode<Invalidation>(R"({"objectsInvalidated":3})"), DecodeError);
  EXPECT_THROW(decode<InvalidationError>(R"({"objectsInvalidated":{"a":1}})"), DecodeError);
  EXPECT_THROW(decode<Invalidation>(R"({"monitoringReasons":{"slow":"x"}})"), DecodeError);
}

TEST(InvalidationRecords, RoundTrips) {
  struct Case {
    std::string name, in, out;
    // Points at an instantiation of form, which hides the record type behind one signature and
    // lets different records share the table.
    std::string (*roundTrip)(std::string_view);
  };
  // In the first response, the second agent spells its key agentId and is still read, but agentID
  // is written. Empty error and info are left out, while a retryAttempts of 0 stays. Null headers
  // in the request come back as {}, and the unknown key x is dropped.
  const Case cases[] = {
      {"grouped errors",
       R"({"agentName":"edge-1","host":"a.example","statusCode":404,"errorCount":3,"objectsInvalidated":9,"x":1})",
       R"({"agentName":"edge-1","host":"a.example","statusCode":404,"errorCount":3,"objectsInvalidated":9})",
       form<GroupedInvalidationError>},
      {"error without times", R"({"id":2,"statusCode":500,"method":"BAN"})",
       R"({"id":2,"invalidationId":0,"agentName":"","host":"","path":"","statusCode":500,"error":"",)"
       R"("objectsInvalidated":0,"createdAt":null,"updatedAt":null,"method":"BAN"})",
       form<InvalidationError>},
      {"basic request",
       R"({"domain":"shop.example.com","retries":3,"attemptTTL":"2s","headers":null,"method":"PURGE",)"
       R"("path":"/a","broadcast":true})",
       R"({"domain":"shop.example.com","retries":3,"attemptTTL":"2s","headers":{},"method":"PURGE",)"
       R"("path":"/a","broadcast":true})",
       form<BasicInvalidationRequest>},
      {"basic response",
       R"({"status":"partial","agentResponses":[)"
       R"({"agentName":"edge-1","agentID":7,"morvaneStatusCode":200,"objectsInvalidated":4,"error":"",)"
       R"("retryAttempts":0,"info":""},)"
       R"({"agentName":"edge-2","agentId":8,"morvaneStatusCode":504,"objectsInvalidated":0,)"
       R"("error":"timeout","retryAttempts":2,"info":"gave up"}],"agentDestinations":2})",
       R"({"status":"partial","agentResponses":[)"
       R"({"agentName":"edge-1","agentID":7,"morvaneStatusCode":200,"objectsInvalidated":4,"retryAttempts":0},)"
       R"({"agentName":"edge-2","agentID":8,"morvaneStatusCode":504,"objectsInvalidated":0,)"
       R"("error":"timeout","retryAttempts":2,"info":"gave up"}],"agentDestinations":2})",
       form<BasicInvalidationResponse>},
      {"basic response without agents", R"({"status":"none","agentResponses":[],"agentDestinations":0})",
       R"({"status":"none","agentResponses":[],"agentDestinations":0})", form<BasicInvalidationResponse>},
  };
  for (const auto& c : cases) EXPECT_EQ(c.roundTrip(c.in), c.out) << c.name;
}

// Fields never set still appear, retries as 0 and broadcast as false. A duration below one second
// is written in a smaller unit: "500ms", not "0.5s".
TEST(BasicInvalidationRequest, BodyFromFlags) {
  BasicInvalidationRequest body;
  body.domain = "shop.example.com";
  body.attemptTTL = Duration(500 * Duration::Millisecond);
  body.headers["Host"] = "origin";
  body.method = "PURGE";
  body.path = "/";
  EXPECT_EQ(encode(body),
            R"({"domain":"shop.example.com","retries":0,"attemptTTL":"500ms","headers":{"Host":"origin"},)"
            R"("method":"PURGE","path":"/","broadcast":false})");
}

}  // namespace
}  // namespace zelk::ds
