#include "pkg/ds/tag.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk::ds {
namespace {

TEST(Tag, AnswerRoundTrip) {
  const auto tags = decode<std::vector<Tag>>(
      R"([{"id":3,"name":"edge-eu","static":true,"orgId":2,"createdAt":"2026-03-01T12:00:00+05:30",)"
      R"("updatedAt":null,"agents":[1,2]}])");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_TRUE(tags[0].isStatic);
  EXPECT_EQ(encode(tags),
            R"([{"id":3,"name":"edge-eu","static":true,"orgId":2,"createdAt":"2026-03-01T12:00:00+05:30",)"
            R"("updatedAt":null}])");
}

TEST(Tag, BodiesTheClientBuilds) {
  // Create and rename send the name only, assignment the ID only.
  Tag named;
  named.name = "edge-us";
  EXPECT_EQ(encode(named),
            R"({"id":0,"name":"edge-us","static":false,"orgId":0,"createdAt":null,"updatedAt":null})");
  Tag byID;
  byID.id = 4;
  EXPECT_EQ(encode(std::vector<Tag>{byID}),
            R"([{"id":4,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null}])");
}

}  // namespace
}  // namespace zelk::ds
