/*
 * Drives three version helpers with tables of input and expected result. ParseServerHeader takes a
 * product and version out of a header, ParseVersion turns version text into three numbers, and
 * CompatibleVersion compares two version texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pkg/helpers/helpers.h"

namespace {

using namespace zelk::helpers;

// The token ends at the first space or tab, so a leading space leaves it empty and both results
// are empty. Later slashes stay in the version: "a/b/c d/e" gives "a" and "b/c".
TEST(ParseServerHeader, SplitsTheFirstTokenAtItsFirstSlash) {
  struct {
    std::string header, product, version;
  } cases[] = {
      {"MorvaneControllerAPIGW/7.6.0 (linux)", "MorvaneControllerAPIGW", "7.6.0"},
      {"MorvaneControllerAPIGW/7.6.0\tmore", "MorvaneControllerAPIGW", "7.6.0"},
      {"MorvaneControllerUI", "MorvaneControllerUI", ""},
      {"a/b/c d/e", "a", "b/c"},
      {"/7.6.0", "", "7.6.0"},
      {" leading/1.2.3", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto got = ParseServerHeader(c.header);
    EXPECT_EQ(got.product, c.product) << c.header;
    EXPECT_EQ(got.version, c.version) << c.header;
  }
}

// Text after a third dot is ignored, so "7.6.0.x" still gives 7, 6, 0, but "7.6.0-rc1" fails
// because "0-rc1" is no integer.
TEST(ParseVersion, ThreeIntegersAndNothingElse) {
  struct {
    std::string text;
    std::optional<VersionNumbers> want;
  } cases[] = {
      {"7.6.0", VersionNumbers{7, 6, 0}},
      {"7.6.0.1", VersionNumbers{7, 6, 0}},
      {"7.6.0.x", VersionNumbers{7, 6, 0}},
      {"+7.-6.0", VersionNumbers{7, -6, 0}},
      {"007.6.0", VersionNumbers{7, 6, 0}},
      {"9223372036854775807.-9223372036854775808.0", VersionNumbers{INT64_MAX, INT64_MIN, 0}},
      {"7.6", std::nullopt},
      {"7.6.0-rc1", std::nullopt},
      {"7..0", std::nullopt},
      {"7.6.+", std::nullopt},
      {"7.6.+-1", std::nullopt},
      {"7.6. 0", std::nullopt},
      {"7.6.9223372036854775808", std::nullopt},
      {"v7.6.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseVersion(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->major, c.want->major) << c.text;
      EXPECT_EQ(got->minor, c.want->minor) << c.text;
      EXPECT_EQ(got->patch, c.want->patch) << c.text;
    }
  }
}

TEST(CompatibleVersion, SameMajorAndMinorOrUnparsable) {
  struct {
    std::string a, b;
    bool want;
  } cases[] = {
      {"7.6.0", "7.6.9", true}, {"7.6.0", "7.7.0", false}, {"7.6.0", "8.6.0", false},
      {"7.6.0", "dev", true},   {"7.6", "1.0.0", true},    {"", "", true},
  };
  // One unparsable side is enough for true: "7.6" has two parts, so it matches even "1.0.0".
  for (const auto& c : cases) EXPECT_EQ(CompatibleVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
