#include "pkg/ds/permtypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

namespace {

using namespace zelk::ds;

TEST(PermGetTypesSorted, TheFortyFourWordsInByteOrder) {
  auto words = PermGetTypesSorted();
  ASSERT_EQ(words.size(), 44u);
  EXPECT_EQ(words.front(), "account");
  EXPECT_EQ(words.back(), "zemgroup");
  EXPECT_TRUE(std::ranges::is_sorted(words));
  for (std::string_view w : {"acmeaccount", "basicinvalidationrequest", "certificatetls", "customsession",
                             "gitconfig", "logentry", "routertrace", "routingrules", "plugingrpc"}) {
    EXPECT_NE(std::ranges::find(words, w), words.end()) << w;
  }
  // The second registry's tagset is not a permission type.
  EXPECT_EQ(std::ranges::find(words, "tagset"), words.end());
}

// Only the type matters, so the records need not be complete here; the lists
// used are ones that may hold an incomplete type (a vector unwraps the same
// way, through its value type).
TEST(PermGetType, RecordReferenceOrList) {
  const ACMEAccount* acme = nullptr;
  std::shared_ptr<ZEMGroup> group;
  std::span<const Tag> tagSpan;
  std::initializer_list<Tag> tagList;
  EXPECT_EQ(PermGetType(acme), "acmeaccount");
  EXPECT_EQ(PermGetType(group), "zemgroup");
  EXPECT_EQ(PermGetType(tagSpan), "tag");
  EXPECT_EQ(PermGetType(tagList), "tag");
  static_assert(PermType<RoutingRules>::value == "routingrules");
  static_assert(PermType<CertificateTLS>::value == "certificatetls");
}

}  // namespace
