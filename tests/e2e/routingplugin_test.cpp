// The routing plugins end to end: an add sends every flag's value, an
// update only those given and the plugin service's record as read, and
// the list columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::Json;
using harness::listBody;
using harness::record;

class RoutingPluginTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/routingplugins", 200, record(5).dump());
    fc.on("GET", "/api/v1/routingplugins", 200, listBody({record(5)}));
  }
};

TEST_F(RoutingPluginTest, AddSendsEveryFlag) {
  auto res = run({"routingplugin", "add", "p", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  ASSERT_EQ(sent("POST").size(), 1u);
  EXPECT_EQ(sent("POST")[0].body,
            R"({"id":0,"name":"p","pluginId":0,"pluginType":"","reject":false,"createdAt":null,)"
            R"("updatedAt":null,"plugin":null})");

  fc.clearRecords();
  run({"rp", "a", "p", "--type", "GRPC", "--id", "4", "--reject"});
  auto body = Json::parse(sent("POST")[0].body);
  EXPECT_EQ(body["pluginType"], "GRPC");  // sent as typed
  EXPECT_EQ(body["pluginId"], 4);
  EXPECT_EQ(body["reject"], true);
}

TEST_F(RoutingPluginTest, UpdateKeepsThePluginRecord) {
  // Keys of the free value in an order of their own, numbers and nesting.
  const std::string plugin =
      R"({"uri":"grpc.example.com:8080","id":1,"health":[{"routerId":2,"connected":true}],"ratio":0.5})";
  fc.on("GET", "/api/v1/routingplugins/3", 200,
        R"({"id":3,"name":"p","pluginId":1,"pluginType":"grpc","reject":true,"plugin":)" + plugin + "}");
  fc.on("PUT", "/api/v1/routingplugins/3", 200, "{}");
  auto res = run({"routingplugin", "update", "3", "--id", "2", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  ASSERT_EQ(sent("PUT").size(), 1u);
  auto body = Json::parse(sent("PUT")[0].body);
  EXPECT_EQ(body["pluginId"], 2);
  EXPECT_EQ(body["pluginType"], "grpc");
  EXPECT_EQ(body["reject"], true);
  EXPECT_EQ(body["plugin"], Json::parse(plugin));

  fc.clearRecords();
  run({"routingplugin", "update", "3", "--reject=false", "-y"});
  EXPECT_EQ(Json::parse(sent("PUT")[0].body)["reject"], false);
}

TEST_F(RoutingPluginTest, Columns) {
  fc.on("GET", "/api/v1/routingplugins?", 200,
        listBody({record(1, {{"name", "a"}, {"pluginId", 4}, {"pluginType", "grpc"}, {"reject", true}})}));
  EXPECT_EQ(run({"routingplugin", "list", "--csv"}).out,
            "ID,Name,Reject,Plugin Type,Plugin ID\n1,a,true,grpc,4\n");
  EXPECT_EQ(run({"routingplugin", "list", "-v", "--csv"}).out,
            "ID,Name,Reject,Plugin Type,Plugin ID,Created,Updated\n1,a,true,grpc,4,,\n");
}

}  // namespace
