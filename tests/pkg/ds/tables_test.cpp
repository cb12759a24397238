#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "pkg/ds/account.h"
#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/ds/asn_route.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/certificate_usage.h"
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
namespace {

struct TableCase {
  std::string_view record;
  std::string_view got;
  std::string_view want;
};

template <class T>
TableCase of(std::string_view want) {
  return {typeName<T>(), T{}.Table(), want};
}

TEST(Tables, EveryStoredRecordNamesItsTable) {
  const TableCase got[] = {
      of<Account>("accounts"),
      of<ACMEAccount>("acme"),
      of<Agent>("agents"),
      of<AgentInvalidation>("agent_invalidation"),
      of<ASNRoute>("asn_routes"),
      of<ASNTag>("asn_tags"),
      of<CertificateTLS>("certificates_tls"),
      of<CIDRRoute>("cidr_routes"),
      of<CIDRTag>("cidr_tags"),
      of<Config>("configs"),
      of<ConfigSet>("config_sets"),
      of<ConfigValue>("config_values"),
      of<DatabaseACMEDetails>("certificates_location_db_acme"),
      of<DatabaseDetails>("certificates_location_db"),
      of<Deploy>("deploys"),
      of<DeployLog>("deploy_logs"),
      of<DeployState>("deploy_states"),
      of<DiskDetails>("certificates_location_disk"),
      of<Domain>("domains"),
      of<DomainMap>("cidr_domain_maps"),
      of<ExternalRoute>("external_routes"),
      of<File>("files"),
      of<FileVersion>("file_versions"),
      of<GeolocationRoute>("geolocation_routes"),
      of<GeolocationTag>("geolocation_tags"),
      of<GitRepo>("git_repos"),
      of<GroupedInvalidationError>("invalidation_errors_grouped"),
      of<InvalidationError>("invalidation_errors"),
      of<LoadedZEM>("loaded_zems"),
      of<LogEntry>("log_entries"),
      of<Org>("orgs"),
      of<Ownership>("ownerships"),
      of<Perm>("perms"),
      of<PluginGRPC>("plugin_grpcs"),
      of<PrivateToken>("private_tokens"),
      of<RegExpRoute>("regexp_routes"),
      of<RegExpTag>("regexp_tags"),
      of<RejectRoute>("reject_routes"),
      of<Role>("roles"),
      of<RollingUpgrade>("rolling_upgrades"),
      of<RollingUpgradeAgent>("rolling_upgrade_agents"),
      of<Router>("routers"),
      of<RouterState>("router_states"),
      of<RoutingPlugin>("routing_plugins"),
      of<RoutingRules>("routing_rules"),
      of<Session>("sessions"),
      of<SharedToken>("shared_tokens"),
      of<Tag>("tags"),
      of<TagRoute>("tag_routes"),
      of<MorvaneStat>("morvane_stat"),
      of<ZEMGroup>("zem_groups"),
      of<ZGState>("zg_states"),
      of<GitConfig>("git_configs"),
      of<IDP>("idps"),
      of<Invalidation>("invalidations"),
  };
  std::set<std::string_view> distinct;
  for (const TableCase& c : got) {
    EXPECT_EQ(c.got, c.want) << c.record;
    distinct.insert(c.got);
  }
  // Two records sharing a table would overwrite each other's rows.
  EXPECT_EQ(distinct.size(), std::size(got));
}

TEST(Tables, DomainMapAnswersThroughBothNames) {
  const DomainMap m;
  EXPECT_EQ(m.Table(), "cidr_domain_maps");
  EXPECT_EQ(m.TableName(), "cidr_domain_maps");
}

}  // namespace
}  // namespace zelk::ds
