// Records target, deployment and identity: deployment, domains, errors, accounts and tokens.
#include "pkg/ds/account.h"
#include "pkg/ds/deploy.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/errors.h"
#include "pkg/ds/file.h"
#include "pkg/ds/git_repo.h"
#include "pkg/ds/idp.h"
#include "pkg/ds/org.h"
#include "pkg/ds/ownership.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/private_token.h"
#include "pkg/ds/role.h"
#include "pkg/ds/rolling_upgrade.h"
#include "pkg/ds/session.h"
#include "pkg/ds/shared_token.h"
#include "pkg/ds/zem_group.h"
#include "tests/fuzz/records_fuzz.h"

namespace records_fuzz {

// The using-directive sits inside the function, so the many short names of zelk::ds, such as File,
// Role or Domain, are not opened to the whole of records_fuzz.
std::span<const Entry> identityRecords() {
  using namespace zelk::ds;
  // Static as well as constexpr: the caller gets a view, and a table local to the call would leave
  // it dangling.
  static constexpr auto table =
      entries<FileVersion, File, GitRepo, GitConfig, ZGState, ZEMGroup, DeployState, Deploy, DeployLog,
              RollingUpgradeAgent, RollingUpgrade, ZEMDeploy, Domain, ErrorMsg, OAuthError, AccessRight, Role,
              Account, UIDToRole, IDP, Org, Perm, Session, CustomSession, PrivateToken, SharedToken,
              Ownership>();
  return table;
}

}  // namespace records_fuzz
