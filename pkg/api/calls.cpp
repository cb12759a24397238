/*
 * Builds the request paths of a versioned API and percent-encodes text for use in URLs; nothing
 * here sends a request. The methods of `Calls` hand `Version` and a list of fixed and caller-given
 * segments to `join`, which splits, cleans and concatenates them into one absolute path. They pass
 * IDs on as given, without encoding. `pathSegment` is the step a caller takes beforehand when an
 * ID must remain a single segment, while `queryComponent` encodes text for the part after the
 * path.
 */
#include "pkg/api/calls.h"

#include <initializer_list>

namespace zelk::api {

namespace {

// Joins "/api", the version and the segments, cleaning as it goes: one pass,
// one allocation in the usual case, no regular expressions.
std::string join(std::string_view version, std::initializer_list<std::string_view> segments) {
  // The 5 covers "/api" and the slash before the version; each segment then adds its length and
  // one slash. With version "v1" and the segments "accounts" and "42" that is 7 + 9 + 3 = 19, the
  // exact length of "/api/v1/accounts/42". Cleaning only shortens the result, so this is an upper
  // bound.
  std::size_t size = 5 + version.size();
  for (auto s : segments) size += s.size() + 1;
  std::string out;
  out.reserve(size);

  // Appends the parts of `text` between slashes to `out`. An argument may thus hold several
  // segments: "a/b" gives the same as "a" followed by "b". Empty text never enters the loop, which
  // is how an omitted ID leaves no trace in the path.
  auto add = [&out](std::string_view text) {
    while (!text.empty()) {
      auto slash = text.find('/');
      auto part = text.substr(0, slash);
      // Without a further slash the rest must be emptied explicitly: npos + 1 wraps to 0, so
      // substr would return the whole text again and the loop would not end.
      text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
      // Empty parts come from leading, trailing or doubled slashes, so "/a//b/" adds just "/a/b".
      if (part.empty() || part == ".") continue;
      // A ".." removes the last part together with its slash, whichever argument it came from:
      // "/api/v1/tags" is cut at index 7 and leaves "/api/v1".
      if (part == "..") {
        // Nothing lies above the root, so ".." there is dropped.
        out.resize(out.empty() ? 0 : out.rfind('/'));
        continue;
      }
      // The slash goes in front of the part, so `out` is either empty or starts with a slash, and
      // it never ends in one. The rfind above relies on this: in a non-empty `out` it finds a
      // slash.
      out += '/';
      out += part;
    }
  };
  // The prefix and the version take the same route as the segments, so their slashes are cleaned
  // too and a later ".." can remove them.
  add("api");
  add(version);
  for (auto s : segments) add(s);
  // Reached with nothing left only when ".." parts have removed everything; the root keeps the
  // path absolute.
  if (out.empty()) out.push_back('/');
  return out;
}

}  // namespace

// Collections with an optional ID.
std::string Calls::Accounts(std::string_view id) const {
  // With version "v1", an empty `id` gives "/api/v1/accounts", the collection, and "42" gives
  // "/api/v1/accounts/42", one entry. The views only have to last for the call, since the returned
  // string owns its copy.
  return join(Version, {"accounts", id});
}
std::string Calls::Perms(std::string_view id) const {
  return join(Version, {"perms", id});
}
std::string Calls::Roles(std::string_view id) const {
  return join(Version, {"roles", id});
}
std::string Calls::Ownerships(std::string_view id) const {
  return join(Version, {"ownerships", id});
}
std::string Calls::RoutingRules(std::string_view id) const {
  return join(Version, {"routingrules", id});
}
std::string Calls::PluginGRPCs(std::string_view id) const {
  return join(Version, {"plugingrpcs", id});
}
std::string Calls::RoutingPlugins(std::string_view id) const {
  return join(Version, {"routingplugins", id});
}
std::string Calls::TagRoutes(std::string_view id) const {
  return join(Version, {"tagroutes", id});
}
std::string Calls::ASNRoutes(std::string_view id) const {
  return join(Version, {"asnroutes", id});
}
std::string Calls::CIDRRoutes(std::string_view id) const {
  return join(Version, {"cidrroutes", id});
}
std::string Calls::RegExpRoutes(std::string_view id) const {
  return join(Version, {"regexproutes", id});
}
std::string Calls::RejectRoutes(std::string_view id) const {
  return join(Version, {"rejectroutes", id});
}
std::string Calls::GeolocationRoutes(std::string_view id) const {
  return join(Version, {"geolocationroutes", id});
}
std::string Calls::ExternalRoutes(std::string_view id) const {
  return join(Version, {"externalroutes", id});
}
std::string Calls::Orgs(std::string_view id) const {
  return join(Version, {"orgs", id});
}
std::string Calls::Sessions(std::string_view id) const {
  return join(Version, {"sessions", id});
}
std::string Calls::IDPs(std::string_view id) const {
  return join(Version, {"idps", id});
}
std::string Calls::GitRepos(std::string_view id) const {
  return join(Version, {"gitrepos", id});
}
std::string Calls::PrivateTokens(std::string_view id) const {
  return join(Version, {"privatetokens", id});
}
std::string Calls::SharedTokens(std::string_view id) const {
  return join(Version, {"sharedtokens", id});
}
std::string Calls::Agents(std::string_view id) const {
  return join(Version, {"agents", id});
}
std::string Calls::Files(std::string_view id) const {
  return join(Version, {"files", id});
}
std::string Calls::ZEMGroups(std::string_view id) const {
  return join(Version, {"zemgroups", id});
}
std::string Calls::Tags(std::string_view id) const {
  return join(Version, {"tags", id});
}
std::string Calls::Domains(std::string_view id) const {
  return join(Version, {"domains", id});
}
std::string Calls::Invalidations(std::string_view id) const {
  return join(Version, {"invalidations", id});
}
std::string Calls::Routers(std::string_view id) const {
  return join(Version, {"routers", id});
}
std::string Calls::ConfigSets(std::string_view id) const {
  return join(Version, {"configsets", id});
}
// The ID comes after two fixed segments here; an empty one gives the "certificates/tls"
// collection.
std::string Calls::CertificatesTLS(std::string_view id) const {
  return join(Version, {"certificates", "tls", id});
}
std::string Calls::ACMEAccounts(std::string_view id) const {
  return join(Version, {"acme", id});
}

// Statistics.
std::string Calls::AgentStats(std::string_view id, std::string_view aggregation) const {
  // Either argument may be empty and simply drops out: without `aggregation` the path ends at
  // "stats", and without `id` it becomes "agents/stats", with no doubled slash.
  return join(Version, {"agents", id, "stats", aggregation});
}
std::string Calls::RouterStats(std::string_view id, std::string_view aggregation) const {
  return join(Version, {"routers", id, "stats", aggregation});
}
std::string Calls::TagsStats(std::string_view id, std::string_view aggregation) const {
  return join(Version, {"tags", id, "stats", aggregation});
}
std::string Calls::DomainsStats(std::string_view id, std::string_view aggregation) const {
  return join(Version, {"domains", id, "stats", aggregation});
}
std::string Calls::ZEMGroupsStats(std::string_view id, std::string_view aggregation) const {
  return join(Version, {"zemgroups", id, "stats", aggregation});
}

// Two arguments.
std::string Calls::FileVersions(std::string_view fileID, std::string_view version) const {
  // An empty `version` leaves the path at "versions", below the given file. This argument is
  // unrelated to `Version`, the API version at the front.
  return join(Version, {"files", fileID, "versions", version});
}
std::string Calls::ZEMGroupsDeployLogs(std::string_view groupID, std::string_view logID) const {
  return join(Version, {"zemgroups", groupID, "deploylogs", logID});
}
std::string Calls::InvalidationErrors(std::string_view id, std::string_view grouped) const {
  // `grouped` is a switch, not a segment: only its emptiness counts and its text never reaches the
  // path. Even "false" selects "errors-grouped".
  return join(Version, {"invalidations", id, grouped.empty() ? "errors" : "errors-grouped"});
}
std::string Calls::ZEMGroupsCompile(std::string_view id) const {
  return join(Version, {"zemgroups", id, "compile"});
}

// One argument.
std::string Calls::AccountsLock(std::string_view id) const {
  return join(Version, {"accounts", id, "lock"});
}
std::string Calls::AccountsUnlock(std::string_view id) const {
  return join(Version, {"accounts", id, "unlock"});
}
std::string Calls::OrgsAssignAccount(std::string_view id) const {
  // Only the ID after "orgs" is part of the path; the account has no place in it.
  return join(Version, {"orgs", id, "assign"});
}
std::string Calls::OrgsUnassignAccount(std::string_view id) const {
  return join(Version, {"orgs", id, "unassign"});
}
std::string Calls::OrgsEnableMFA(std::string_view id) const {
  return join(Version, {"orgs", id, "enable-mfa"});
}
std::string Calls::OrgsDisableMFA(std::string_view id) const {
  return join(Version, {"orgs", id, "disable-mfa"});
}
std::string Calls::ImpersonateOrg(std::string_view id) const {
  return join(Version, {"auth", "impersonate", "org", id});
}
std::string Calls::AgentFeatures(std::string_view id) const {
  return join(Version, {"agents", id, "features"});
}
std::string Calls::DebugAgent(std::string_view id) const {
  return join(Version, {"agents", id, "debug"});
}
std::string Calls::AgentCPUStats(std::string_view id) const {
  // The same path as AgentStats(id, "cpu"); the memory and network variants differ only in the
  // last segment.
  return join(Version, {"agents", id, "stats", "cpu"});
}
std::string Calls::AgentMemStats(std::string_view id) const {
  return join(Version, {"agents", id, "stats", "mem"});
}
std::string Calls::AgentNetStats(std::string_view id) const {
  return join(Version, {"agents", id, "stats", "net"});
}
std::string Calls::AgentCertificate(std::string_view id) const {
  return join(Version, {"agents", id, "certificate"});
}
std::string Calls::AgentTransfer(std::string_view id) const {
  return join(Version, {"agents", id, "transfer"});
}
std::string Calls::AgentRouting(std::string_view action) const {
  // `action` follows the fixed word "routing", which stands where the other agent paths have the
  // ID.
  return join(Version, {"agents", "routing", action});
}
std::string Calls::DebugRouter(std::string_view id) const {
  return join(Version, {"routers", id, "debug"});
}
std::string Calls::RouterCPUStats(std::string_view id) const {
  return join(Version, {"routers", id, "stats", "cpu"});
}
std::string Calls::RouterMemStats(std::string_view id) const {
  return join(Version, {"routers", id, "stats", "mem"});
}
std::string Calls::RouterNetStats(std::string_view id) const {
  return join(Version, {"routers", id, "stats", "net"});
}
std::string Calls::RouterCertificate(std::string_view id) const {
  return join(Version, {"routers", id, "certificate"});
}
std::string Calls::RouterTransfer(std::string_view id) const {
  return join(Version, {"routers", id, "transfer"});
}
std::string Calls::CertificatesACMERetry(std::string_view id) const {
  // The "acme" here is a step below one certificate, separate from the top-level "acme" that
  // `ACMEAccounts` uses.
  return join(Version, {"certificates", "tls", id, "acme", "retry"});
}
std::string Calls::CertificatesACMERevoke(std::string_view id) const {
  return join(Version, {"certificates", "tls", id, "acme", "revoke"});
}
std::string Calls::InvalidationsExec(std::string_view id) const {
  return join(Version, {"invalidations", id, "exec"});
}
std::string Calls::ZEMGroupsDeploy(std::string_view id) const {
  return join(Version, {"zemgroups", id, "deploy"});
}
std::string Calls::ZEMGroupsDeployStatus(std::string_view id) const {
  return join(Version, {"zemgroups", id, "deploystatus"});
}
std::string Calls::ZEMGroupsRollback(std::string_view id) const {
  return join(Version, {"zemgroups", id, "rollback"});
}
std::string Calls::ZEMGroupsReload(std::string_view id) const {
  return join(Version, {"zemgroups", id, "reload"});
}
std::string Calls::ZEMGroupsUndeploy(std::string_view id) const {
  return join(Version, {"zemgroups", id, "undeploy"});
}
std::string Calls::ZEMGroupsValidate(std::string_view id) const {
  return join(Version, {"zemgroups", id, "validate"});
}
std::string Calls::ZEMGroupsValidateRouting(std::string_view id) const {
  return join(Version, {"zemgroups", id, "validaterouting"});
}
std::string Calls::ZEMGroupsAvailableAgents(std::string_view id) const {
  // Segment names are literals, not derived from the method names, and their spelling varies:
  // "available-agents" has a hyphen, "validaterouting" and "deploystatus" have none.
  return join(Version, {"zemgroups", id, "available-agents"});
}
std::string Calls::ZEMGroupsAddDomain(std::string_view id) const {
  // The path names only the sub-collection "domains"; that something is added does not show in it.
  return join(Version, {"zemgroups", id, "domains"});
}
std::string Calls::ZEMGroupRollingUpgrade(std::string_view id) const {
  // The bare path of the upgrade; pause, resume and next each append one more segment to it.
  return join(Version, {"zemgroups", id, "rolling-upgrade"});
}
std::string Calls::ZEMGroupRollingUpgradePause(std::string_view id) const {
  return join(Version, {"zemgroups", id, "rolling-upgrade", "pause"});
}
std::string Calls::ZEMGroupRollingUpgradeResume(std::string_view id) const {
  return join(Version, {"zemgroups", id, "rolling-upgrade", "resume"});
}
std::string Calls::ZEMGroupRollingUpgradeNext(std::string_view id) const {
  return join(Version, {"zemgroups", id, "rolling-upgrade", "next"});
}

// Fixed paths.
std::string Calls::WhoAmI() const {
  return join(Version, {"auth", "whoami"});
}
std::string Calls::Logout() const {
  return join(Version, {"auth", "logout"});
}
std::string Calls::SelectOrg() const {
  return join(Version, {"auth", "select-org"});
}
std::string Calls::ImpersonateOrgStop() const {
  // Equals ImpersonateOrg("stop"), so "stop" cannot be told apart from an ID at this place.
  return join(Version, {"auth", "impersonate", "org", "stop"});
}
std::string Calls::MFASetup() const {
  return join(Version, {"auth", "mfa", "setup"});
}
std::string Calls::MFAVerify() const {
  return join(Version, {"auth", "mfa", "verify"});
}
std::string Calls::MFADisable() const {
  return join(Version, {"auth", "mfa", "disable"});
}
std::string Calls::SessionState() const {
  // Equals Sessions("state"): the fixed word takes the place of the ID. The same holds for other
  // fixed paths below a collection, such as "templates" under roles or "basic" under
  // invalidations.
  return join(Version, {"sessions", "state"});
}
std::string Calls::PermsRequirements() const {
  return join(Version, {"perms", "requirements"});
}
std::string Calls::RolesTemplates() const {
  return join(Version, {"roles", "templates"});
}
std::string Calls::GeolocationSuggestions() const {
  return join(Version, {"geolocationroutes", "location", "suggestions"});
}
std::string Calls::GeolocationLookup() const {
  return join(Version, {"geolocationroutes", "location", "lookup"});
}
std::string Calls::ACMEDNSRecord() const {
  return join(Version, {"acme", "dns-record"});
}
std::string Calls::CertificatesTLSCipherSuites() const {
  return join(Version, {"certificates", "tls", "ciphersuites"});
}
std::string Calls::InvalidationsBasic() const {
  return join(Version, {"invalidations", "basic"});
}
std::string Calls::RouterTrace() const {
  return join(Version, {"routers", "trace"});
}
std::string Calls::ConfigSetDefaults() const {
  return join(Version, {"configsets", "defaults"});
}
std::string Calls::Configs() const {
  return join(Version, {"configs"});
}
std::string Calls::Command() const {
  return join(Version, {"command"});
}
std::string Calls::Debug() const {
  return join(Version, {"debug"});
}
std::string Calls::APILogs() const {
  return join(Version, {"apilogs"});
}
std::string Calls::AllStats() const {
  return join(Version, {"stats"});
}

namespace {

// Every byte but ASCII letters, digits and those of `kept` as %XX, a blank
// as "+" when `blankAsPlus`.
std::string percentEncode(std::string_view text, std::string_view kept, bool blankAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A lower bound only: each escaped byte takes three characters, so the string may still grow.
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
    // into `kHex`.
    const auto ch = static_cast<unsigned char>(c);
    // Explicit ranges keep the choice independent of the locale. A "%" is in neither caller's
    // `kept`, so text that is already encoded gets encoded again: "%2F" becomes "%252F".
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        kept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else if (c == ' ' && blankAsPlus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first, then the low one: 0xC3 gives "C" and "3". Multi-byte UTF-8 characters are
      // escaped byte by byte, so "é" becomes "%C3%A9".
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 0xF]);
    }
  }
  return out;
}

}  // namespace

// Encodes text so that `join` takes it as one segment: a slash becomes "%2F" and no longer splits,
// as in "a/b" to "a%2Fb". A blank becomes "%20", and empty text stays empty, which `join` skips.
std::string pathSegment(std::string_view text) {
  // Text made of dots alone has them escaped, ".." as "%2E%2E", because `join` would otherwise
  // drop "." and go up a level at "..". In other text, such as "a.b", dots stay as they are.
  const bool dots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  return percentEncode(text, dots ? "-_~$&+:=@" : "-_~$&+:=@.", false);
}

std::string queryComponent(std::string_view text) {
  // Fewer characters are kept than in a path: "&" and "=" separate query parameters, and "+"
  // stands for a blank here, so a real plus must become "%2B". "a b&c" gives "a+b%26c".
  return percentEncode(text, "-_.~", true);
}

}  // namespace zelk::api
