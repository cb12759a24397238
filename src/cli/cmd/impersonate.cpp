// impersonate: a system administrator works in another organization's
// context and returns to the own session.
#include <cstdio>

#include "pkg/auth/jwtset.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

namespace {

// Moves the client between the user's own session and another organization's by exchanging its
// tokens. Both commands go through switchSession, which sends the request, decodes the token set
// from the answer and hands it to setTokensFromJWT; POST with an organization ID starts, DELETE
// stops. The confirming text comes after the switch, so an error thrown on the way keeps it from
// being printed.
void switchSession(std::string_view method, const std::string& path) {
  setTokensFromJWT(decodeBody<auth::JWTSet>(apiRequestWithResponseHeaders(method, path).body));
}

void startImpersonation(cmdline::Command&, const std::vector<std::string>& args) {
  // args.front() relies on the rule set at registration that exactly one argument is given.
  switchSession("POST", calls().ImpersonateOrg(args.front()));
  std::printf("Impersonating organization %s\n", args.front().c_str());
}

void stopImpersonation(cmdline::Command&, const std::vector<std::string>&) {
  switchSession("DELETE", calls().ImpersonateOrgStop());
  std::puts("Impersonation stopped");
}

}  // namespace

void registerImpersonate(cmdline::Command&) {
  auto& imp = topLevel("impersonate");
  auto& org = imp.add("org <org-id>", "Start impersonating an organization",
                      "Switch the current session to the context of the target organization.\n\n"
                      "Examples:\n"
                      "\tzelk impersonate org 5");
  org.args = cmdline::ArgRule::exact(1);
  org.run = handler(startImpersonation);
  auto& stop = imp.add("stop", "Stop impersonating and restore the original session",
                       "Stop impersonating and restore the original session.\n\n"
                       "Examples:\n"
                       "\tzelk impersonate stop");
  stop.args = cmdline::ArgRule::none();
  stop.run = handler(stopImpersonation);
}

}  // namespace zelk::cmd
