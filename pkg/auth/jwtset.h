// The token set that login, token renewal, organization selection,
// impersonation and session creation answer with.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/json/json.h"

namespace zelk::auth {

// Every key is left out when its field is empty, so a printed set shows only
// what the controller filled.
struct JWTSet {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t accessExpire = 0;   // Unix seconds
  std::int64_t refreshExpire = 0;  // Unix seconds
  std::string id;                  // never travels
  std::string stateToken;          // identity-provider login: the body of each state poll
  std::string loginURL;            // identity-provider login: the address to open
  bool mfaRequired = false;
  bool mfaSetupRequired = false;
  std::string mfaSetupURL;
  std::string mfaSetupOtpauthUrl;  // otpauth URI of the authenticator enrolment
};
ZELK_JSON_RECORD(JWTSet)

}  // namespace zelk::auth
