// JSON forms of the identity records that the permission, identity
// provider and token families send and read.
#include <gtest/gtest.h>

#include <string>

#include "pkg/ds/idp.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/shared_token.h"
#include "pkg/json/json.h"

namespace zelk::ds {
namespace {

TEST(PermRequirements, TypesAndTheirPermissionNames) {
  const auto r = decode<PermRequirements>(R"({"router":{},"agent":{"write":false,"read":true}})");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r.at("router").empty());
  ASSERT_EQ(r.at("agent").size(), 2u);
  EXPECT_EQ(r.at("agent").begin()->first, "read");
  EXPECT_TRUE(decode<PermRequirements>("null").empty());
  EXPECT_THROW(decode<PermRequirements>(R"({"agent":["read"]})"), DecodeError);
}

// A mapping never given is null; a cleared one is [], also after a round trip.
TEST(IDPMappings, NullOrEmpty) {
  EXPECT_NE(encode(IDP{}).find(R"("uidToRoles":null})"), std::string::npos);
  IDP cleared;
  cleared.uidToRoles = List<UIDToRole>::present();
  EXPECT_NE(encode(cleared).find(R"("uidToRoles":[]})"), std::string::npos);
  EXPECT_NE(encode(decode<IDP>(R"({"uidToRoles":[]})")).find(R"("uidToRoles":[]})"), std::string::npos);
  const auto read = decode<IDP>(R"({"uidToRoles":[{"uid":"a","roleID":3}]})");
  EXPECT_NE(encode(read).find(R"("uidToRoles":[{"uid":"a","roleID":3}]})"), std::string::npos);
}

// The nested private token carries the ID of add and update; the flat one
// is the controller's.
TEST(SharedTokenBody, NestedPrivateTokenID) {
  SharedToken t;
  t.name = "team";
  t.privateToken.id = 5;
  const std::string body = encode(t);
  EXPECT_EQ(
      body.rfind(R"({"id":0,"name":"team","token":"","privateTokenId":0,"ownerOrgId":0,"createdAt":null,)"
                 R"("updatedAt":null,"privateToken":{"id":5,"name":"","token":"","createdAt":null,)"
                 R"("updatedAt":null},"ownerOrg":{"id":0,)",
                 0),
      0u)
      << body;
  EXPECT_TRUE(body.ends_with(R"(,"sharedOrgs":null})")) << body;
}

}  // namespace
}  // namespace zelk::ds
