// The registration step of every command family, run once at start-up.
#pragma once

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// Runs every family's registration step, in the fixed order of start-up.
void registerFamilies(cmdline::Command& root);

// The steps from here on are listed in the order in which registerFamilies calls them. A new
// family needs its declaration here, a definition, and a call there: without the call its commands
// never join the root, and a call without a definition fails at link time.
void registerAccount(cmdline::Command& root);
void registerAcme(cmdline::Command& root);
void registerAgent(cmdline::Command& root);
void registerASNRoute(cmdline::Command& root);
void registerCertificate(cmdline::Command& root);
void registerCIDRRoute(cmdline::Command& root);
// One more family step that takes just the root; RegisterCommandFlag, despite the similar name,
// attaches a single flag to a command.
void registerCommand(cmdline::Command& root);
void registerConfigs(cmdline::Command& root);
void registerDebug(cmdline::Command& root);
void registerDomain(cmdline::Command& root);
void registerExternalRoute(cmdline::Command& root);
void registerImpersonate(cmdline::Command& root);
void registerInvalidation(cmdline::Command& root);
void registerLog(cmdline::Command& root);
void registerLogin(cmdline::Command& root);
void registerLogout(cmdline::Command& root);
void registerMfa(cmdline::Command& root);
void registerOrg(cmdline::Command& root);
void registerRole(cmdline::Command& root);
void registerRouter(cmdline::Command& root);
void registerRoutingRule(cmdline::Command& root);
void registerStats(cmdline::Command& root);
void registerTag(cmdline::Command& root);
void registerUtil(cmdline::Command& root);
void registerVersion(cmdline::Command& root);
void registerWhoami(cmdline::Command& root);
void registerZemgroup(cmdline::Command& root);

}  // namespace zelk::cmd
