// Every record family decoded from bytes, alone and as a list: the first
// byte picks the type, the rest is the answer body. What decodes must encode
// to a text that decodes again, and settle on one text, in every layout.
#include <cstdint>
#include <string>
#include <tuple>

#include "pkg/auth/jwtset.h"
#include "pkg/ds/account.h"
#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/ds/asn_route.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/certificate_usage.h"
#include "pkg/ds/cidr_route.h"
#include "pkg/ds/command.h"
#include "pkg/ds/configset.h"
#include "pkg/ds/debug.h"
#include "pkg/ds/deploy.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/errors.h"
#include "pkg/ds/external_route.h"
#include "pkg/ds/file.h"
#include "pkg/ds/geolocation_route.h"
#include "pkg/ds/git_repo.h"
#include "pkg/ds/health_check.h"
#include "pkg/ds/idp.h"
#include "pkg/ds/invalidation.h"
#include "pkg/ds/logentry.h"
#include "pkg/ds/org.h"
#include "pkg/ds/ownership.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/private_token.h"
#include "pkg/ds/regexp_route.h"
#include "pkg/ds/role.h"
#include "pkg/ds/rolling_upgrade.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing_plugin.h"
#include "pkg/ds/session.h"
#include "pkg/ds/shared_token.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/tag_route.h"
#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

namespace {

using namespace zelk::ds;

using Records = std::tuple<
    // acme
    ACMEAccount, ACMERevoke, ReqAcmeDirectoryURL, RespAcmeDirectoryURL, ReqAcmeDNSRecord, RespAcmeDNSRecord,
    // agents
    AgentConfig, LoadedZEM, Agent, QMOD, Features, Transfer,
    // certificates
    DatabaseDetails, DiskDetails, DatabaseACMEDetails, CertificateTLS, CipherSuitesByVersion,
    ExtendedInformation,
    // commands and configuration sets
    Command, ConfigValue, ConfigSet, Config,
    // debug answers
    Memory, Msg, Saved, Debug, AgentDebug, RouterDebug, SubjectTiming, APIInfo, APIGWDebug, LogQueryErr,
    LogQueryOcc, QueryStats, DBPoolStats, EventDebug, DranthDebug, TableInfo, DBInfo, InternalUsagePoint,
    InternalUsage, SystemDebug,
    // deployment
    FileVersion, File, GitRepo, GitConfig, ZGState, ZEMGroup, DeployState, Deploy, DeployLog,
    RollingUpgradeAgent, RollingUpgrade, ZEMDeploy,
    // domains, errors
    Domain, ErrorMsg, OAuthError,
    // identity
    AccessRight, Role, Account, UIDToRole, IDP, Org, Perm, Session, CustomSession, PrivateToken, SharedToken,
    Ownership,
    // invalidation
    InvalidationError, GroupedInvalidationError, AgentInvalidation, Invalidation, BasicInvalidationRequest,
    BasicAgentResponse, BasicInvalidationResponse,
    // logs, routers
    LogEntry, RouterConfig, RouterState, RoutingHealth, Router,
    // routing
    HealthCheck, ExternalRoute, TagRoute, ASNTag, ASNRoute, CIDRTag, DomainMap, CIDRRoute, RegExpTag,
    RegExpRoute, GeolocationTag, GeolocationRoute, RoutingPlugin, PluginGRPCHealth, PluginGRPC,
    // session
    ImpersonationInfo, Credentials, MFACodeRequest, MFASetupResponse, MFAVerifyResponse, SelectOrgRequest,
    WhoAmI, zelk::auth::JWTSet,
    // statistics, tags
    Stat, StatValue, MorvaneStat, combined, Tag>;

constexpr std::size_t kCount = std::tuple_size_v<Records>;
// Seven bits of the first byte pick the type.
static_assert(kCount <= 128, "records_fuzz: more types than the first byte can pick");

// Decodes our own text; a failure is a finding.
template <class T>
T decodeOwn(const std::string& text) {
  try {
    return decode<T>(text);
  } catch (const DecodeError& e) {
    fuzz::fail(std::string("the encoded form does not decode: ") + e.what() + "\n" + text);
  }
}

// The first encoding may differ from the second where absent and empty
// parts are told apart on reading only (an absent key keeps no details, an
// empty object makes empty ones); from then on the text is fixed.
template <class T>
void roundTrip(std::string_view body) {
  T first;
  try {
    first = decode<T>(body);
  } catch (const DecodeError&) {
    return;
  }
  for (Layout layout : {Layout::Compact, Layout::Indent1, Layout::Indent2}) {
    const std::string once = encode(decodeOwn<T>(encode(first, layout)), layout);
    const std::string twice = encode(decodeOwn<T>(once), layout);
    if (once != twice) fuzz::fail("encoding is not stable:\n" + once + "\n" + twice);
    // The printed form with secrets masked must be JSON as well.
    (void)parseJson(encode(first, layout, Secrets::Mask));
  }
}

template <std::size_t I = 0>
void dispatch(std::size_t pick, bool list, std::string_view body) {
  if constexpr (I < kCount) {
    if (pick == I) {
      using T = std::tuple_element_t<I, Records>;
      if (list)
        roundTrip<List<T>>(body);
      else
        roundTrip<T>(body);
      return;
    }
    dispatch<I + 1>(pick, list, body);
  }
}

}  // namespace

ZELK_FUZZ_TARGET(records) {
  if (size < 1) return 0;
  const std::size_t pick = data[0] >> 1;
  if (pick >= kCount) return 0;
  dispatch(pick, data[0] & 1, fuzz::text(data + 1, size - 1));
  return 0;
}
