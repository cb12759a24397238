// The endpoint catalogue: every path of the controller's REST API that the
// client asks for. Each operation returns a path only (no host, no query).
//
// Path rule shared by every operation: "/api", `Version` and the operation's
// segments are joined with "/" and cleaned lexically (empty and "." segments
// vanish, ".." removes the segment before it, no trailing "/"). An empty
// argument drops its segment, so an operation called without an ID gives the
// collection path; any other text ("0" and "-1" included) is a segment, and an
// argument holding "/" gives several. Arguments are neither checked nor escaped.
#pragma once

#include <string>
#include <string_view>

namespace zelk::api {

struct Calls {
  // API version segment, set once at start-up ("v1").
  std::string Version;

  // Collections, followed by /{id} when id is not empty.
  std::string Accounts(std::string_view id = {}) const;
  std::string Perms(std::string_view id = {}) const;
  std::string Roles(std::string_view id = {}) const;
  std::string Ownerships(std::string_view id = {}) const;
  std::string RoutingRules(std::string_view id = {}) const;
  std::string PluginGRPCs(std::string_view id = {}) const;
  std::string RoutingPlugins(std::string_view id = {}) const;
  std::string TagRoutes(std::string_view id = {}) const;
  std::string ASNRoutes(std::string_view id = {}) const;
  std::string CIDRRoutes(std::string_view id = {}) const;
  std::string RegExpRoutes(std::string_view id = {}) const;
  std::string RejectRoutes(std::string_view id = {}) const;
  std::string GeolocationRoutes(std::string_view id = {}) const;
  std::string ExternalRoutes(std::string_view id = {}) const;
  std::string Orgs(std::string_view id = {}) const;
  std::string Sessions(std::string_view id = {}) const;
  std::string IDPs(std::string_view id = {}) const;
  std::string GitRepos(std::string_view id = {}) const;
  std::string PrivateTokens(std::string_view id = {}) const;
  std::string SharedTokens(std::string_view id = {}) const;
  std::string Agents(std::string_view id = {}) const;
  std::string Files(std::string_view id = {}) const;
  std::string ZEMGroups(std::string_view id = {}) const;
  std::string Tags(std::string_view id = {}) const;
  std::string Domains(std::string_view id = {}) const;
  std::string Invalidations(std::string_view id = {}) const;
  std::string Routers(std::string_view id = {}) const;
  std::string ConfigSets(std::string_view id = {}) const;
  std::string CertificatesTLS(std::string_view id = {}) const;
  std::string ACMEAccounts(std::string_view id = {}) const;

  // Statistics: {collection}[/{id}]/stats[/{aggregation}]. All five share one
  // signature, so a caller can hold any of them as a member pointer.
  std::string AgentStats(std::string_view id, std::string_view aggregation) const;
  std::string RouterStats(std::string_view id, std::string_view aggregation) const;
  std::string TagsStats(std::string_view id, std::string_view aggregation) const;
  std::string DomainsStats(std::string_view id, std::string_view aggregation) const;
  std::string ZEMGroupsStats(std::string_view id, std::string_view aggregation) const;

  // files/{fileID}/versions[/{version}]; version "-1" asks for the latest.
  std::string FileVersions(std::string_view fileID, std::string_view version = {}) const;
  // zemgroups/{groupID}/deploylogs[/{logID}].
  std::string ZEMGroupsDeployLogs(std::string_view groupID, std::string_view logID = {}) const;
  // invalidations/{id}/errors, or errors-grouped when grouped is not empty.
  std::string InvalidationErrors(std::string_view id, std::string_view grouped = {}) const;
  // zemgroups[/{id}]/compile.
  std::string ZEMGroupsCompile(std::string_view id = {}) const;

  // One argument that callers always give.
  std::string AccountsLock(std::string_view id) const;
  std::string AccountsUnlock(std::string_view id) const;
  std::string OrgsAssignAccount(std::string_view id) const;
  std::string OrgsUnassignAccount(std::string_view id) const;
  std::string OrgsEnableMFA(std::string_view id) const;
  std::string OrgsDisableMFA(std::string_view id) const;
  std::string ImpersonateOrg(std::string_view id) const;
  std::string AgentFeatures(std::string_view id) const;
  std::string DebugAgent(std::string_view id) const;
  std::string AgentCPUStats(std::string_view id) const;
  std::string AgentMemStats(std::string_view id) const;
  std::string AgentNetStats(std::string_view id) const;
  std::string AgentCertificate(std::string_view id) const;
  std::string AgentTransfer(std::string_view id) const;
  // agents/routing/{action}, action "stop" or "resume".
  std::string AgentRouting(std::string_view action) const;
  std::string DebugRouter(std::string_view id) const;
  std::string RouterCPUStats(std::string_view id) const;
  std::string RouterMemStats(std::string_view id) const;
  std::string RouterNetStats(std::string_view id) const;
  std::string RouterCertificate(std::string_view id) const;
  std::string RouterTransfer(std::string_view id) const;
  std::string CertificatesACMERetry(std::string_view id) const;
  std::string CertificatesACMERevoke(std::string_view id) const;
  std::string InvalidationsExec(std::string_view id) const;
  std::string ZEMGroupsDeploy(std::string_view id) const;
  std::string ZEMGroupsDeployStatus(std::string_view id) const;
  std::string ZEMGroupsRollback(std::string_view id) const;
  std::string ZEMGroupsReload(std::string_view id) const;
  std::string ZEMGroupsUndeploy(std::string_view id) const;
  std::string ZEMGroupsValidate(std::string_view id) const;
  std::string ZEMGroupsValidateRouting(std::string_view id) const;
  std::string ZEMGroupsAvailableAgents(std::string_view id) const;
  std::string ZEMGroupsAddDomain(std::string_view id) const;
  std::string ZEMGroupRollingUpgrade(std::string_view id) const;
  std::string ZEMGroupRollingUpgradePause(std::string_view id) const;
  std::string ZEMGroupRollingUpgradeResume(std::string_view id) const;
  std::string ZEMGroupRollingUpgradeNext(std::string_view id) const;

  // Fixed paths.
  std::string WhoAmI() const;
  std::string Logout() const;
  std::string SelectOrg() const;
  std::string ImpersonateOrgStop() const;
  std::string MFASetup() const;
  std::string MFAVerify() const;
  std::string MFADisable() const;
  std::string SessionState() const;
  std::string PermsRequirements() const;
  std::string RolesTemplates() const;
  std::string GeolocationSuggestions() const;
  std::string GeolocationLookup() const;
  std::string ACMEDNSRecord() const;
  std::string CertificatesTLSCipherSuites() const;
  std::string InvalidationsBasic() const;
  std::string RouterTrace() const;
  std::string ConfigSetDefaults() const;
  std::string Configs() const;
  std::string Command() const;
  std::string Debug() const;
  std::string APILogs() const;
  std::string AllStats() const;
};

// A text as one path segment, for an argument that must never reach another
// path or add a query: what is neither unreserved nor a sub-delimiter a
// segment allows is percent-encoded, and so is a segment of dots only.
std::string pathSegment(std::string_view text);

// A text as one query component: letters, digits and "-_.~" as they are, a
// blank as "+", every other byte percent-encoded.
std::string queryComponent(std::string_view text);

}  // namespace zelk::api
