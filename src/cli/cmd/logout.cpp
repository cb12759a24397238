// logout: ends the session at the controller and blanks the stored tokens.
#include "src/cli/cmd/families.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

namespace {

void runLogoutCmd(cmdline::Command&, const std::vector<std::string>&) {
  apiRequestWithResponseHeaders("POST", calls().Logout());
  auto& c = config();
  for (const char* key : {"accessToken", "refreshToken", "accessExpire", "refreshExpire"})
    c.setString(key, "");
  c.writeBack();
}

}  // namespace

void registerLogout(cmdline::Command&) {
  auto& cmd = topLevel("logout");
  cmd.args = cmdline::ArgRule::any();
  cmd.run = handler(runLogoutCmd);
}

}  // namespace zelk::cmd
