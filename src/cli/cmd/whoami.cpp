// whoami: the logged-in account and the organization of the session.
#include <fmt/format.h>

#include "pkg/ds/enums.h"
#include "pkg/ds/session.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/output.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

namespace {

void runWhoamiCmd(cmdline::Command&, const std::vector<std::string>&) {
  const auto who = decodeBody<ds::WhoAmI>(apiRequestWithResponseHeaders("GET", calls().WhoAmI()).body);
  const auto& a = who.account;
  // Decides two cells: without an organization the Organization cell is empty and Role shows N/A,
  // even if the account carries a role ID. Inside one, a role ID of 0 also shows N/A.
  const bool inOrg = who.org.id > 0;
  // The table has a single row, and an active impersonation names the session's organization.
  ppTable(
      {"ID", "Name", "Organization", "Role", "Email", "Account Type", "Impersonating", "Created", "Updated"},
      {{std::to_string(a.id), a.name, inOrg ? idName(who.org.id, who.org.name) : "",
        inOrg && a.role.id > 0 ? idName(a.role.id, a.role.name) : "N/A", a.email,
        std::string(ds::AccountTypeText(a.accountType)),
        who.impersonation.active ? "Yes " + idName(who.org.id, who.org.name) : "No", formatTime(a.createdAt),
        formatTime(a.updatedAt)}});
}

}  // namespace

void registerWhoami(cmdline::Command&) {
  auto& cmd = topLevel("whoami");
  // Extra arguments are accepted, and runWhoamiCmd does not look at them.
  cmd.args = cmdline::ArgRule::any();
  cmd.run = handler(runWhoamiCmd);
}

}  // namespace zelk::cmd
