// The address-range check of the CIDR routes and domain maps, and the
// number reading that every mapping grammar shares.
#include <gtest/gtest.h>

#include <string>

#include "src/cli/cmd/cidrroute.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"

namespace {

TEST(MappingGrammar, CIDRCheck) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"216.86.96.0/19", true},
      {"0.0.0.0/0", true},
      {"10.0.0.0/32", true},
      {"10.0.0.0/08", true},  // a leading zero in the length is read as decimal
      {"10.0.0.0/033", false},
      {"10.0.0.0/33", false},
      {"12:3456:78:90ab:cd:ef01:23:30/125", true},
      {"::/0", true},
      {"fe80::/128", true},
      {"fe80::/129", false},
      {"::ffff:1.2.3.4/120", true},  // an IPv4-mapped address has 128 bits
      {"10.0.0.0", false},
      {"10.0.0.0/", false},
      {"10.0.0.0/+8", false},
      {"10.0.0.0/ 8", false},
      {" 10.0.0.0/8", false},
      {"10.0.0.0/8 ", false},
      {"010.0.0.0/8", false},
      {"1.2.3/8", false},
      {"fe80::1%eth0/64", false},
      {"banana/8", false},
      {"10.0.0.0/8/8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(zelk::cmd::checkCIDR(c.text)) << c.text;
    } else {
      try {
        zelk::cmd::checkCIDR(c.text);
        ADD_FAILURE() << c.text << " accepted";
      } catch (const zelk::Error& e) {
        // The message repeats the input unchanged, blanks included, so the empty text leaves
        // nothing after the colon.
        EXPECT_EQ(std::string(e.what()), "invalid CIDR address: " + c.text);
      }
    }
  }
}

// Blanks and tabs are skipped at both ends but not between digits, and the digits are decimal. The
// last two cases sit at the 64-bit edge: 9223372036854775808 is one more than the largest value,
// while its negative is exactly INT64_MIN.
TEST(MappingGrammar, IntegersWithBlanksAroundThem) {
  const struct {
    std::string text;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"12", true, 12},
      {" -3\t", true, -3},
      {"+7", true, 7},
      {"", false, 0},
      {" ", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
  };
  for (const auto& c : cases) {
    std::int64_t v = 0;
    EXPECT_EQ(zelk::cmd::readInteger(c.text, v), c.ok) << c.text;
    // A refused text says nothing about v, so the value is compared for accepted ones alone.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
