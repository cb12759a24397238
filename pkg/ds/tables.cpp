// The names of the tables that the controller stores each record type in.
// They are fixed texts, not derived from the type names: several break any
// rule (agent_invalidation, morvane_stat, acme, cidr_domain_maps).
#include "pkg/ds/account.h"
#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/ds/asn_route.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/cidr_route.h"
#include "pkg/ds/configset.h"
#include "pkg/ds/deploy.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/external_route.h"
#include "pkg/ds/file.h"
#include "pkg/ds/geolocation_route.h"
#include "pkg/ds/git_repo.h"
#include "pkg/ds/idp.h"
#include "pkg/ds/invalidation.h"
#include "pkg/ds/logentry.h"
#include "pkg/ds/org.h"
#include "pkg/ds/ownership.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/private_token.h"
#include "pkg/ds/regexp_route.h"
#include "pkg/ds/reject_route.h"
#include "pkg/ds/role.h"
#include "pkg/ds/rolling_upgrade.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing_plugin.h"
#include "pkg/ds/routing_rule.h"
#include "pkg/ds/session.h"
#include "pkg/ds/shared_token.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/tag_route.h"
#include "pkg/ds/zem_group.h"

namespace zelk::ds {

// The view points at a string literal, which lives as long as the program, so it stays valid after
// the record is gone. No member is read, so a default-constructed record gives the same answer;
// the other Table methods here work the same way.
std::string_view Account::Table() const {
  return "accounts";
}

std::string_view ACMEAccount::Table() const {
  // Neither the account part of the type name nor a plural appears, so searching for acme_accounts
  // finds nothing.
  return "acme";
}

std::string_view Agent::Table() const {
  return "agents";
}

std::string_view AgentInvalidation::Table() const {
  // Singular, while Invalidation uses the plural invalidations; the two are separate tables.
  return "agent_invalidation";
}

std::string_view ASNRoute::Table() const {
  return "asn_routes";
}

std::string_view ASNTag::Table() const {
  return "asn_tags";
}

std::string_view CertificateTLS::Table() const {
  // The plural falls on the first word and the qualifier follows, as in the certificates_location
  // names.
  return "certificates_tls";
}

std::string_view CIDRRoute::Table() const {
  return "cidr_routes";
}

std::string_view CIDRTag::Table() const {
  return "cidr_tags";
}

std::string_view Config::Table() const {
  return "configs";
}

std::string_view ConfigSet::Table() const {
  return "config_sets";
}

std::string_view ConfigValue::Table() const {
  return "config_values";
}

std::string_view DatabaseACMEDetails::Table() const {
  // Begins with the whole of DatabaseDetails' name, certificates_location_db, so table names must
  // be compared in full: a prefix test would take this table for that one.
  return "certificates_location_db_acme";
}

std::string_view DatabaseDetails::Table() const {
  return "certificates_location_db";
}

std::string_view Deploy::Table() const {
  return "deploys";
}

std::string_view DeployLog::Table() const {
  return "deploy_logs";
}

std::string_view DeployState::Table() const {
  return "deploy_states";
}

std::string_view DiskDetails::Table() const {
  return "certificates_location_disk";
}

std::string_view Domain::Table() const {
  return "domains";
}

std::string_view DomainMap::Table() const {
  return "cidr_domain_maps";
}

std::string_view DomainMap::TableName() const {
  // Forwards to Table instead of repeating the literal, so both methods answer cidr_domain_maps
  // and a rename needs one change.
  return Table();
}

std::string_view ExternalRoute::Table() const {
  return "external_routes";
}

std::string_view File::Table() const {
  return "files";
}

std::string_view FileVersion::Table() const {
  return "file_versions";
}

std::string_view GeolocationRoute::Table() const {
  return "geolocation_routes";
}

std::string_view GeolocationTag::Table() const {
  return "geolocation_tags";
}

std::string_view GitConfig::Table() const {
  return "git_configs";
}

std::string_view GitRepo::Table() const {
  return "git_repos";
}

std::string_view GroupedInvalidationError::Table() const {
  // Differs from InvalidationError's table only by the suffix, so the two must not be swapped when
  // either is edited.
  return "invalidation_errors_grouped";
}

std::string_view IDP::Table() const {
  return "idps";
}

std::string_view Invalidation::Table() const {
  return "invalidations";
}

std::string_view InvalidationError::Table() const {
  return "invalidation_errors";
}

std::string_view LoadedZEM::Table() const {
  return "loaded_zems";
}

std::string_view LogEntry::Table() const {
  // The plural is irregular: adding an s to the type name would give log_entrys.
  return "log_entries";
}

std::string_view MorvaneStat::Table() const {
  return "morvane_stat";
}

std::string_view Org::Table() const {
  return "orgs";
}

std::string_view Ownership::Table() const {
  return "ownerships";
}

std::string_view Perm::Table() const {
  return "perms";
}

std::string_view PluginGRPC::Table() const {
  return "plugin_grpcs";
}

std::string_view PrivateToken::Table() const {
  return "private_tokens";
}

std::string_view RegExpRoute::Table() const {
  // RegExp counts as one word, giving regexp_routes and not reg_exp_routes; RegExpTag does the
  // same.
  return "regexp_routes";
}

std::string_view RegExpTag::Table() const {
  return "regexp_tags";
}

std::string_view RejectRoute::Table() const {
  return "reject_routes";
}

std::string_view Role::Table() const {
  return "roles";
}

std::string_view RollingUpgrade::Table() const {
  return "rolling_upgrades";
}

std::string_view RollingUpgradeAgent::Table() const {
  return "rolling_upgrade_agents";
}

std::string_view Router::Table() const {
  return "routers";
}

std::string_view RouterState::Table() const {
  return "router_states";
}

std::string_view RoutingPlugin::Table() const {
  return "routing_plugins";
}

std::string_view RoutingRules::Table() const {
  // The type name is already plural, so nothing is added, whereas RoutingPlugin gains an s.
  return "routing_rules";
}

std::string_view Session::Table() const {
  return "sessions";
}

std::string_view SharedToken::Table() const {
  return "shared_tokens";
}

std::string_view Tag::Table() const {
  return "tags";
}

std::string_view TagRoute::Table() const {
  return "tag_routes";
}

std::string_view ZEMGroup::Table() const {
  return "zem_groups";
}

std::string_view ZGState::Table() const {
  // Keeps the short zg of the type name, whereas ZEMGroup's table is zem_groups, so neither name
  // can be built from the other.
  return "zg_states";
}

}  // namespace zelk::ds
