/*
 * Checks the request paths that Calls builds, by comparing each result with the full expected
 * text. The tests share one "v1" instance and pass tables of pairs to expectAll; the last test
 * builds its own instances to vary the version. Together they fix how a path is put together: the
 * prefix "/api", the version, then the segments of the call, with empty ones dropped and the
 * result cleaned. No request is sent, so a case says nothing about whether a server knows the
 * path.
 */
#include "pkg/api/calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelk::api::Calls;

// One path as built and as expected. The call runs while the table is being filled, so got already
// holds the finished text when the comparison starts.
struct Case {
  std::string got;
  std::string want;
};

// Constant and shared by the tests, so the path methods they call on it have to be const.
const Calls kCalls{"v1"};

// Uses EXPECT rather than ASSERT, so one wrong path does not hide those after it. A failure is
// reported at this line, not at the table entry; the two printed paths are what identify the case.
void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// An empty ID means the whole collection and must leave no slash at the end: Agents("") gives
// "/api/v1/agents".
TEST(Calls, CollectionsWithAndWithoutID) {
  const Calls& c = kCalls;
  // IDs are plain text and are not checked as numbers. "0" and "-1" are kept as segments, since
  // only empty text counts as absent, and a word such as "validate" can stand in the ID's place.
  expectAll({
      {c.Accounts(""), "/api/v1/accounts"},
      {c.Accounts("3"), "/api/v1/accounts/3"},
      {c.Perms(""), "/api/v1/perms"},
      {c.Perms("3"), "/api/v1/perms/3"},
      {c.Roles(""), "/api/v1/roles"},
      {c.Roles("3"), "/api/v1/roles/3"},
      {c.Ownerships(""), "/api/v1/ownerships"},
      {c.RoutingRules(""), "/api/v1/routingrules"},
      {c.RoutingRules("3"), "/api/v1/routingrules/3"},
      {c.PluginGRPCs("3"), "/api/v1/plugingrpcs/3"},
      {c.RoutingPlugins("3"), "/api/v1/routingplugins/3"},
      {c.TagRoutes("3"), "/api/v1/tagroutes/3"},
      {c.ASNRoutes("3"), "/api/v1/asnroutes/3"},
      {c.CIDRRoutes("3"), "/api/v1/cidrroutes/3"},
      {c.RegExpRoutes("3"), "/api/v1/regexproutes/3"},
      {c.RejectRoutes("3"), "/api/v1/rejectroutes/3"},
      {c.GeolocationRoutes("3"), "/api/v1/geolocationroutes/3"},
      {c.ExternalRoutes("3"), "/api/v1/externalroutes/3"},
      {c.Orgs(""), "/api/v1/orgs"},
      {c.Orgs("3"), "/api/v1/orgs/3"},
      {c.Sessions("3"), "/api/v1/sessions/3"},
      {c.IDPs("3"), "/api/v1/idps/3"},
      {c.GitRepos("3"), "/api/v1/gitrepos/3"},
      {c.PrivateTokens("3"), "/api/v1/privatetokens/3"},
      {c.SharedTokens("3"), "/api/v1/sharedtokens/3"},
      {c.Agents(""), "/api/v1/agents"},
      {c.Agents("12"), "/api/v1/agents/12"},
      {c.Agents("0"), "/api/v1/agents/0"},
      {c.Agents("-1"), "/api/v1/agents/-1"},
      {c.Files("3"), "/api/v1/files/3"},
      {c.ZEMGroups(""), "/api/v1/zemgroups"},
      {c.ZEMGroups("3"), "/api/v1/zemgroups/3"},
      {c.Tags("3"), "/api/v1/tags/3"},
      {c.Domains("3"), "/api/v1/domains/3"},
      {c.Invalidations("3"), "/api/v1/invalidations/3"},
      {c.Routers(""), "/api/v1/routers"},
      {c.Routers("3"), "/api/v1/routers/3"},
      {c.ConfigSets("3"), "/api/v1/configsets/3"},
      {c.CertificatesTLS(""), "/api/v1/certificates/tls"},
      {c.CertificatesTLS("9"), "/api/v1/certificates/tls/9"},
      {c.ACMEAccounts(""), "/api/v1/acme"},
      {c.ACMEAccounts("validate"), "/api/v1/acme/validate"},
  });
}

// Here the optional part may lie in the middle, so dropping it must not leave a double slash:
// AgentStats("", "1h") joins "agents" directly to "stats/1h".
TEST(Calls, OptionalSegmentsInsidePaths) {
  const Calls& c = kCalls;
  // The arguments are dropped independently of each other, which gives four forms for AgentStats.
  // InvalidationErrors differs: its second argument never appears in the path but only selects the
  // ending, so "x" gives "errors-grouped" just as "grouped" does, and empty text gives "errors".
  expectAll({
      {c.AgentStats("", "1h"), "/api/v1/agents/stats/1h"},
      {c.AgentStats("3", ""), "/api/v1/agents/3/stats"},
      {c.AgentStats("3", "1d"), "/api/v1/agents/3/stats/1d"},
      {c.AgentStats("", ""), "/api/v1/agents/stats"},
      {c.RouterStats("3", "1m"), "/api/v1/routers/3/stats/1m"},
      {c.RouterStats("", ""), "/api/v1/routers/stats"},
      {c.TagsStats("3", "10m"), "/api/v1/tags/3/stats/10m"},
      {c.DomainsStats("", "1mo"), "/api/v1/domains/stats/1mo"},
      {c.ZEMGroupsStats("4", ""), "/api/v1/zemgroups/4/stats"},
      {c.FileVersions("7", "-1"), "/api/v1/files/7/versions/-1"},
      {c.FileVersions("7", ""), "/api/v1/files/7/versions"},
      {c.FileVersions("7", "0"), "/api/v1/files/7/versions/0"},
      {c.ZEMGroupsDeployLogs("2", ""), "/api/v1/zemgroups/2/deploylogs"},
      {c.ZEMGroupsDeployLogs("2", "8"), "/api/v1/zemgroups/2/deploylogs/8"},
      {c.InvalidationErrors("5", "grouped"), "/api/v1/invalidations/5/errors-grouped"},
      {c.InvalidationErrors("5", "x"), "/api/v1/invalidations/5/errors-grouped"},
      {c.InvalidationErrors("5", ""), "/api/v1/invalidations/5/errors"},
      {c.ZEMGroupsCompile(""), "/api/v1/zemgroups/compile"},
      {c.ZEMGroupsCompile("4"), "/api/v1/zemgroups/4/compile"},
  });
}

// Most of these put the ID between the collection and the operation, as in "/accounts/1/lock".
TEST(Calls, OperationsOnOneRecord) {
  const Calls& c = kCalls;
  // Two calls put their argument last instead: ImpersonateOrg("2") ends in "org/2", and
  // AgentRouting takes the action, not an agent's ID, so "stop" ends the path. Method names do not
  // always match the segments either: ZEMGroupsAddDomain ends in "domains" and OrgsAssignAccount
  // in "assign".
  expectAll({
      {c.AccountsLock("1"), "/api/v1/accounts/1/lock"},
      {c.AccountsUnlock("1"), "/api/v1/accounts/1/unlock"},
      {c.OrgsAssignAccount("2"), "/api/v1/orgs/2/assign"},
      {c.OrgsUnassignAccount("2"), "/api/v1/orgs/2/unassign"},
      {c.OrgsEnableMFA("2"), "/api/v1/orgs/2/enable-mfa"},
      {c.OrgsDisableMFA("2"), "/api/v1/orgs/2/disable-mfa"},
      {c.ImpersonateOrg("2"), "/api/v1/auth/impersonate/org/2"},
      {c.AgentFeatures("3"), "/api/v1/agents/3/features"},
      {c.DebugAgent("3"), "/api/v1/agents/3/debug"},
      {c.AgentCPUStats("3"), "/api/v1/agents/3/stats/cpu"},
      {c.AgentMemStats("3"), "/api/v1/agents/3/stats/mem"},
      {c.AgentNetStats("3"), "/api/v1/agents/3/stats/net"},
      {c.AgentCertificate("3"), "/api/v1/agents/3/certificate"},
      {c.AgentTransfer("3"), "/api/v1/agents/3/transfer"},
      {c.AgentRouting("stop"), "/api/v1/agents/routing/stop"},
      {c.AgentRouting("resume"), "/api/v1/agents/routing/resume"},
      {c.DebugRouter("4"), "/api/v1/routers/4/debug"},
      {c.RouterCPUStats("4"), "/api/v1/routers/4/stats/cpu"},
      {c.RouterMemStats("4"), "/api/v1/routers/4/stats/mem"},
      {c.RouterNetStats("4"), "/api/v1/routers/4/stats/net"},
      {c.RouterCertificate("4"), "/api/v1/routers/4/certificate"},
      {c.RouterTransfer("4"), "/api/v1/routers/4/transfer"},
      {c.CertificatesACMERetry("5"), "/api/v1/certificates/tls/5/acme/retry"},
      {c.CertificatesACMERevoke("5"), "/api/v1/certificates/tls/5/acme/revoke"},
      {c.InvalidationsExec("6"), "/api/v1/invalidations/6/exec"},
      {c.ZEMGroupsDeploy("7"), "/api/v1/zemgroups/7/deploy"},
      {c.ZEMGroupsDeployStatus("7"), "/api/v1/zemgroups/7/deploystatus"},
      {c.ZEMGroupsRollback("7"), "/api/v1/zemgroups/7/rollback"},
      {c.ZEMGroupsReload("7"), "/api/v1/zemgroups/7/reload"},
      {c.ZEMGroupsUndeploy("7"), "/api/v1/zemgroups/7/undeploy"},
      {c.ZEMGroupsValidate("7"), "/api/v1/zemgroups/7/validate"},
      {c.ZEMGroupsValidateRouting("7"), "/api/v1/zemgroups/7/validaterouting"},
      {c.ZEMGroupsAvailableAgents("7"), "/api/v1/zemgroups/7/available-agents"},
      {c.ZEMGroupsAddDomain("7"), "/api/v1/zemgroups/7/domains"},
      {c.ZEMGroupRollingUpgrade("7"), "/api/v1/zemgroups/7/rolling-upgrade"},
      {c.ZEMGroupRollingUpgradePause("7"), "/api/v1/zemgroups/7/rolling-upgrade/pause"},
      {c.ZEMGroupRollingUpgradeResume("7"), "/api/v1/zemgroups/7/rolling-upgrade/resume"},
      {c.ZEMGroupRollingUpgradeNext("7"), "/api/v1/zemgroups/7/rolling-upgrade/next"},
      // An empty argument drops its segment here too.
      {c.AccountsLock(""), "/api/v1/accounts/lock"},
  });
}

// These take no argument, so only the version can change the result. Several have the shape of a
// record's path: "/api/v1/roles/templates" has its fixed word where Roles("3") has the ID.
TEST(Calls, FixedPaths) {
  const Calls& c = kCalls;
  expectAll({
      {c.WhoAmI(), "/api/v1/auth/whoami"},
      {c.Logout(), "/api/v1/auth/logout"},
      {c.SelectOrg(), "/api/v1/auth/select-org"},
      {c.ImpersonateOrgStop(), "/api/v1/auth/impersonate/org/stop"},
      {c.MFASetup(), "/api/v1/auth/mfa/setup"},
      {c.MFAVerify(), "/api/v1/auth/mfa/verify"},
      {c.MFADisable(), "/api/v1/auth/mfa/disable"},
      {c.SessionState(), "/api/v1/sessions/state"},
      {c.PermsRequirements(), "/api/v1/perms/requirements"},
      {c.RolesTemplates(), "/api/v1/roles/templates"},
      {c.GeolocationSuggestions(), "/api/v1/geolocationroutes/location/suggestions"},
      {c.GeolocationLookup(), "/api/v1/geolocationroutes/location/lookup"},
      {c.ACMEDNSRecord(), "/api/v1/acme/dns-record"},
      {c.CertificatesTLSCipherSuites(), "/api/v1/certificates/tls/ciphersuites"},
      {c.InvalidationsBasic(), "/api/v1/invalidations/basic"},
      {c.RouterTrace(), "/api/v1/routers/trace"},
      {c.ConfigSetDefaults(), "/api/v1/configsets/defaults"},
      {c.Configs(), "/api/v1/configs"},
      {c.Command(), "/api/v1/command"},
      {c.Debug(), "/api/v1/debug"},
      {c.APILogs(), "/api/v1/apilogs"},
      {c.AllStats(), "/api/v1/stats"},
  });
}

// Arguments are cleaned lexically like the rest of the path, never escaped.
TEST(Calls, ArgumentsAreCleanedNotEscaped) {
  // Cleaning works on the whole joined path, so an argument can remove segments that come before
  // it. FileVersions("..", "2") first joins to "/api/v1/files/../versions/2", and ".." then takes
  // "files" away.
  const Calls& c = kCalls;
  // Climbing stops at the root: in "../../../../x" the first three steps remove agents, v1 and
  // api, the fourth has nothing left to remove, and "/x" remains. "..." is an ordinary name and
  // stays. Spaces, "?" and "#" come out as given, so any escaping has to happen outside these
  // methods.
  expectAll({
      {c.Agents("1/2"), "/api/v1/agents/1/2"},
      {c.Agents("/3/"), "/api/v1/agents/3"},
      {c.Agents("a//b"), "/api/v1/agents/a/b"},
      {c.Agents("."), "/api/v1/agents"},
      {c.Agents("./4"), "/api/v1/agents/4"},
      {c.Agents(".."), "/api/v1"},
      {c.FileVersions("..", "2"), "/api/v1/versions/2"},
      {c.Agents("../../../../x"), "/x"},
      {c.Agents("../../../.."), "/"},
      {c.Agents("..."), "/api/v1/agents/..."},
      {c.Agents("a b?c#d"), "/api/v1/agents/a b?c#d"},
  });
}

// The version belongs to the instance, so two instances with different versions can be used side
// by side.
TEST(Calls, VersionIsTakenFromTheInstance) {
  EXPECT_EQ(Calls{"v2"}.Agents("1"), "/api/v2/agents/1");
  // An empty version is dropped like any other empty segment, leaving "/api/agents/1" without a
  // double slash.
  EXPECT_EQ(Calls{""}.Agents("1"), "/api/agents/1");
}

}  // namespace
