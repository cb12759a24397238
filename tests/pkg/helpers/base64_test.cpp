#include "pkg/helpers/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelk::helpers::Base64Decode;
using zelk::helpers::Base64Encode;

TEST(Base64, EncodesEveryRemainder) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  std::string binary("\0\xff\xfe>?", 5);
  EXPECT_EQ(Base64Encode(binary), "AP/+Pj8=");
  EXPECT_EQ(Base64Decode(Base64Encode(binary)).bytes, binary);
}

TEST(Base64, Decodes) {
  struct Case {
    std::string text;
    std::string want;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Zm9vYmFy", "foobar", ""},
      {"Zm9vYg==", "foob", ""},
      {"Zm9vYmE=", "fooba", ""},
      {"Zm9v\nYmFy\r\n", "foobar", ""},  // wrapped lines
      {"Zm9v YmFy", "", "illegal base64 data at input byte 4"},
      {"Zm9vYmF", "", "illegal base64 data at input byte 4"},  // incomplete group
      {"Zg=", "", "illegal base64 data at input byte 0"},
      {"Z===", "", "illegal base64 data at input byte 1"},
      {"Zg==Zm9v", "", "illegal base64 data at input byte 4"},  // data after padding
      {"Zg=a", "", "illegal base64 data at input byte 3"},
      {"Zm-v", "", "illegal base64 data at input byte 2"},  // URL alphabet
  };
  for (const auto& c : cases) {
    auto got = Base64Decode(c.text);
    EXPECT_EQ(got.error.value_or(""), c.error) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(got.bytes, c.want) << c.text;
    }
  }
  EXPECT_EQ(Base64Decode("Zm9v YmFy", " ").bytes, "foobar");
}

}  // namespace
