#include "src/cli/core/families.h"

namespace zelk::cmd {

void registerFamilies(cmdline::Command& root) {
  // Alphabetical by source file, as the start-up order fixes it; version and
  // whoami come last.
  registerAccount(root);
  registerAcme(root);
  registerAgent(root);
  registerASNRoute(root);
  registerCertificate(root);
  registerCIDRRoute(root);
  registerCommand(root);
  registerConfigs(root);
  registerDebug(root);
  registerDomain(root);
  registerExternalRoute(root);
  registerImpersonate(root);
  registerInvalidation(root);
  registerLog(root);
  registerLogin(root);
  registerLogout(root);
  registerMfa(root);
  registerOrg(root);
  registerRole(root);
  registerRouter(root);
  registerRoutingRule(root);
  registerStats(root);
  registerTag(root);
  registerUtil(root);
  registerVersion(root);
  registerWhoami(root);
  registerZemgroup(root);
}

}  // namespace zelk::cmd
