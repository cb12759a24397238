#include "pkg/auth/jwtset.h"

#include <gtest/gtest.h>

namespace zelk::auth {
namespace {

TEST(JWTSet, OnlyFilledKeysAreWritten) {
  const auto s =
      ds::decode<JWTSet>(R"({"accessToken":"a.b.c","accessExpire":1700000000,"ID":"x","extra":1})");
  EXPECT_EQ(s.refreshToken, "");
  EXPECT_EQ(s.refreshExpire, 0);
  EXPECT_EQ(s.id, "");  // never travels
  EXPECT_EQ(ds::encode(s), R"({"accessToken":"a.b.c","accessExpire":1700000000})");
  EXPECT_EQ(ds::encode(JWTSet{}), "{}");

  JWTSet all{"a", "r", 1, 2, "id", "st", "https://idp/login", true, true, "u", "otpauth://totp/x"};
  EXPECT_EQ(ds::encode(all, ds::Layout::Indent2),
            "{\n  \"accessToken\": \"a\",\n  \"refreshToken\": \"r\",\n  \"accessExpire\": 1,\n"
            "  \"refreshExpire\": 2,\n  \"stateToken\": \"st\",\n  \"loginURL\": \"https://idp/login\",\n"
            "  \"mfaRequired\": true,\n  \"mfaSetupRequired\": true,\n  \"mfaSetupURL\": \"u\",\n"
            "  \"mfaSetupOtpauthUrl\": \"otpauth://totp/x\"\n}");
}

}  // namespace
}  // namespace zelk::auth
