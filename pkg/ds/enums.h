// The small enumerations of the records. Integer enumerations travel in JSON
// as their numbers and may hold any number; the display operations are
// total and give a fixed fallback text for numbers they do not list. Text
// enumerations travel as their text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "pkg/tokens/tokens.h"

namespace zelk::ds {

using tokens::TokenType;

enum class NodeState : std::int64_t { Running = 1, Failing = 2, Down = 3, ReadOnly = 4, Locked = 5 };
enum class AccountType : std::int64_t { SystemAdmin = 1, User = 2, IDPUser = 3 };
enum class InvalidationState : std::int64_t {
  Running = 1,
  Completed = 2,
  Failed = 3,
  Retrying = 4,
  Monitoring = 5
};
enum class SeverityLevel : std::int64_t { Info = 1, Warning = 2, Error = 3 };
enum class SessionKind : std::int64_t { UserLogin = 1, APIToken = 2, IntermediateLogin = 3 };
// The cache server's state; agents report it as text (see ConvertMorvaneState).
enum class MorvaneState : std::int64_t {
  Unknown = 0,
  Running = 1,
  Stopped = 2,
  Starting = 3,
  Stopping = 4,
  Died = 5
};
enum class DeployStatus : std::int64_t { Running = 1, Success = 2, Fail = 3 };
// How a deployment picks the agents it validates on first; 0 is "not set".
enum class DeployMethod : std::int64_t { NotSet = 0, Random = 1, All = 2, Agents = 3, Tag = 4, TagAll = 5 };
enum class RollingUpgradeStatus : std::int64_t {
  Pending = 0,
  Running = 1,
  Success = 2,
  Failed = 3,
  Aborted = 4
};
enum class ZGRollingUpgradeStatus : std::int64_t { None = 0, Pending = 1, Ongoing = 2, Applied = 3 };
// How a route chooses among the nodes its mapping selects.
enum class Subdecision : std::int64_t {
  Healthy = 0,
  Leastutilized = 1,
  Random = 2,
  Weight = 3,
  NA = 4,
  Score = 5
};
enum class RoutingTypeIdentifier : std::int64_t {
  History = 1,
  Tags = 2,
  GeoIP = 3,
  LeastUtilized = 4,
  Random = 5,
  External = 6,
  Plugin = 7,
  ASN = 8,
  CIDR = 9,
  Geolocation = 10,
  Reject = 11,
  RegExp = 12,
  Score = 13,
};
enum class AcmeState : std::int64_t {
  PrepareCheck = 1,
  Obtaining = 2,
  Obtained = 3,
  Failed = 4,
  Revoked = 5,
  Expired = 6
};
// The revocation reason codes of RFC 5280 (7 is unused).
enum class AcmeRevocationReason : std::int64_t {
  Unspecified = 0,
  KeyCompromised = 1,
  CACompromised = 2,
  AffiliationChanged = 3,
  Superseded = 4,
  CessationOfOperation = 5,
  CertificateHold = 6,
  RemoveFromCRL = 8,
  PrivilegeWithdrawn = 9,
  AACompromise = 10,
};
enum class CertificateLocation : std::int64_t { Database = 1, Disk = 2, ACMEDB = 3 };

// Display texts of the values that have no text form of their own.
std::string_view NodeStateText(std::int64_t v);          // fallback "Unknown"
std::string_view AccountTypeText(std::int64_t v);        // fallback "Unknown"
std::string_view InvalidationStateText(std::int64_t v);  // fallback "Unknown"
std::string_view SeverityText(std::int64_t v);           // fallback "Unknown"
inline std::string_view NodeStateText(NodeState v) {
  return NodeStateText(static_cast<std::int64_t>(v));
}
inline std::string_view AccountTypeText(AccountType v) {
  return AccountTypeText(static_cast<std::int64_t>(v));
}
inline std::string_view InvalidationStateText(InvalidationState v) {
  return InvalidationStateText(static_cast<std::int64_t>(v));
}
inline std::string_view SeverityText(SeverityLevel v) {
  return SeverityText(static_cast<std::int64_t>(v));
}

// The text forms (what any formatted output of these values prints).
std::string_view toString(SessionKind v);             // fallback "Unknown"
std::string_view toString(MorvaneState v);            // fallback "Unknown"
std::string_view toString(DeployStatus v);            // fallback "unknown"
std::string_view toString(DeployMethod v);            // fallback "unknown"
std::string_view toString(RollingUpgradeStatus v);    // fallback "unknown"
std::string_view toString(ZGRollingUpgradeStatus v);  // fallback "unknown"
std::string_view toString(Subdecision v);             // fallback "Unknown"
std::string_view toString(AcmeState v);               // fallback "Unknown"
std::string_view toString(AcmeRevocationReason v);    // fallback "Unknown"
std::string_view toString(CertificateLocation v);     // fallback "Unknown"

// The decision type's name ("History", "GeoIP", ...); fallback "unknown".
std::string_view Type(RoutingTypeIdentifier v);

// Reads healthy, leastutilized, random, weight, n/a or score in any letter
// case with blanks around; anything else throws std::invalid_argument
// "Subdecision type: %s, is not a valid subdecision type" with the text as
// given.
Subdecision SubdecisionTextToType(std::string_view text);

// A fresh map from the lower-cased decision-type names to their numbers.
std::map<std::string, RoutingTypeIdentifier> GetRoutingTypeToIdentifier();

// A decision type as written in a routing rule's lookup order, with an
// optional ":" and ID for the types that point to a routing target.
using RoutingType = std::string;
// Without IDs: exactly history, geoip, random, external, leastutilized or
// score. With IDs: regexp, asn, tags, cidr, plugin, reject or geolocation,
// alone or followed by ":" and anything. Letter case never matters.
bool ValidRoutingType(std::string_view t, bool withIDs);

// The kind of a routing plugin; only grpc (any letter case) is valid.
using RoutingPluginType = std::string;
bool ValidRoutingPluginType(std::string_view t);

// The agent's reported cache-server state text, compared exactly:
// "running", "stopped", "starting", "stopping", "died, (restarting)";
// anything else is 0.
MorvaneState ConvertMorvaneState(std::string_view morvaneState);

}  // namespace zelk::ds

// Formatting a value with a text form prints that text.
#define ZELK_DS_TEXT_FORMATTER(T)                                                  \
  template <>                                                                      \
  struct fmt::formatter<zelk::ds::T> : fmt::formatter<std::string_view> {          \
    template <class Ctx>                                                           \
    auto format(zelk::ds::T v, Ctx& ctx) const {                                   \
      return fmt::formatter<std::string_view>::format(zelk::ds::toString(v), ctx); \
    }                                                                              \
  };
ZELK_DS_TEXT_FORMATTER(SessionKind)
ZELK_DS_TEXT_FORMATTER(MorvaneState)
ZELK_DS_TEXT_FORMATTER(DeployStatus)
ZELK_DS_TEXT_FORMATTER(DeployMethod)
ZELK_DS_TEXT_FORMATTER(RollingUpgradeStatus)
ZELK_DS_TEXT_FORMATTER(ZGRollingUpgradeStatus)
ZELK_DS_TEXT_FORMATTER(Subdecision)
ZELK_DS_TEXT_FORMATTER(AcmeState)
ZELK_DS_TEXT_FORMATTER(AcmeRevocationReason)
ZELK_DS_TEXT_FORMATTER(CertificateLocation)
#undef ZELK_DS_TEXT_FORMATTER
