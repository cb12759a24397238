/*
 * Turns the numbers of the record enumerations into display texts and reads a few texts back.
 * Nearly all number-to-text functions go through pick, which looks the number up in a constant
 * table whose order must follow the enumerators. Routing type names sit in one table shared by
 * Type and GetRoutingTypeToIdentifier, so both directions agree. The readers differ in strictness:
 * SubdecisionTextToType throws on an unlisted word, the Valid functions answer false, and
 * ConvertMorvaneState falls back to Unknown.
 */
#include "pkg/ds/enums.h"

#include <array>
#include <stdexcept>

#include "pkg/helpers/helpers.h"

namespace zelk::ds {

namespace {

// Text of `v` in a table indexed from `first`, or `fallback`.
template <std::size_t N>
std::string_view pick(std::int64_t v, std::int64_t first, const std::array<std::string_view, N>& texts,
                      std::string_view fallback) {
  // Testing v < first before subtracting keeps the difference from going negative or overflowing,
  // since callers pass 0 or 1 as first. With first 1 and five texts, 5 gives index 4, while 0 and
  // 6 get the fallback.
  if (v < first || v - first >= static_cast<std::int64_t>(N)) return fallback;
  const std::string_view t = texts[static_cast<std::size_t>(v - first)];
  // An empty entry marks a gap in the numbering and reads as unlisted.
  return t.empty() ? fallback : t;
}

template <class E>
std::int64_t num(E v) {
  // Lossless, as these enumerations have std::int64_t as their underlying type; numbers without an
  // enumerator pass through unchanged.
  return static_cast<std::int64_t>(v);
}

// Entry i names identifier i + 1, so a new type must go in at the position its enumerator's number
// demands.
constexpr std::array<std::string_view, 13> kRoutingTypes = {
    "History", "Tags", "GeoIP",       "LeastUtilized", "Random", "External", "Plugin",
    "ASN",     "CIDR", "Geolocation", "Reject",        "RegExp", "Score"};

}  // namespace

std::string_view NodeStateText(std::int64_t v) {
  static constexpr std::array<std::string_view, 5> t = {"Running", "Failing", "Down", "ReadOnly", "Locked"};
  return pick(v, 1, t, "Unknown");
}

std::string_view AccountTypeText(std::int64_t v) {
  static constexpr std::array<std::string_view, 3> t = {"SystemAdmin", "User", "IDP User"};
  return pick(v, 1, t, "Unknown");
}

std::string_view InvalidationStateText(std::int64_t v) {
  static constexpr std::array<std::string_view, 5> t = {"Running", "Completed", "Failed", "Retrying",
                                                        "Monitoring"};
  return pick(v, 1, t, "Unknown");
}

std::string_view SeverityText(std::int64_t v) {
  static constexpr std::array<std::string_view, 3> t = {"Info", "Warning", "Error"};
  return pick(v, 1, t, "Unknown");
}

std::string_view toString(SessionKind v) {
  static constexpr std::array<std::string_view, 3> t = {"User Login", "API Token", "Intermediate Login"};
  return pick(num(v), 1, t, "Unknown");
}

std::string_view toString(MorvaneState v) {
  static constexpr std::array<std::string_view, 5> t = {"Running", "Stopped", "Starting", "Stopping",
                                                        "Died, restarting"};
  return pick(num(v), 1, t, "Unknown");
}

std::string_view toString(DeployStatus v) {
  static constexpr std::array<std::string_view, 3> t = {"running", "success", "fail"};
  return pick(num(v), 1, t, "unknown");
}

// NotSet is 0, below the first entry, and so prints "unknown".
std::string_view toString(DeployMethod v) {
  static constexpr std::array<std::string_view, 5> t = {"random", "all", "agents", "tag", "tag-all"};
  return pick(num(v), 1, t, "unknown");
}

// Numbering starts at 0 here, so a zero-initialized status prints "pending" rather than the
// fallback.
std::string_view toString(RollingUpgradeStatus v) {
  static constexpr std::array<std::string_view, 5> t = {"pending", "running", "success", "failed", "aborted"};
  return pick(num(v), 0, t, "unknown");
}

std::string_view toString(ZGRollingUpgradeStatus v) {
  static constexpr std::array<std::string_view, 4> t = {"none", "pending", "ongoing", "applied"};
  return pick(num(v), 0, t, "unknown");
}

std::string_view toString(Subdecision v) {
  static constexpr std::array<std::string_view, 6> t = {"Healthy", "Leastutilized", "Random",
                                                        "Weight",  "N/A",           "Score"};
  return pick(num(v), 0, t, "Unknown");
}

std::string_view toString(AcmeState v) {
  static constexpr std::array<std::string_view, 6> t = {"Prepare check", "Obtaining", "Obtained",
                                                        "Failed",        "Revoked",   "Expired"};
  return pick(num(v), 1, t, "Unknown");
}

// The empty text holds place 7, which has no enumerator; without it "removeFromCRL" would move
// from 8 to 7 and the later reasons would shift too.
std::string_view toString(AcmeRevocationReason v) {
  static constexpr std::array<std::string_view, 11> t = {
      "unspecified",   "keyCompromised",       "cACompromised",   "affiliationChanged",
      "superseded",    "cessationOfOperation", "certificateHold", "",
      "removeFromCRL", "privilegeWithdrawn",   "aACompromise"};
  return pick(num(v), 0, t, "Unknown");
}

std::string_view toString(CertificateLocation v) {
  static constexpr std::array<std::string_view, 3> t = {"Database", "Disk", "ACME-DB"};
  return pick(num(v), 1, t, "Unknown");
}

std::string_view Type(RoutingTypeIdentifier v) {
  return pick(num(v), 1, kRoutingTypes, "unknown");
}

// Lower-cases and trims a copy, then takes the position of the matching word as the enumerator: "
// Weight " becomes "weight", index 3, Subdecision::Weight.
Subdecision SubdecisionTextToType(std::string_view text) {
  std::string t = helpers::ToLowerASCII(text);
  const auto first = t.find_first_not_of(" \t\n\r\v\f");
  const auto last = t.find_last_not_of(" \t\n\r\v\f");
  // Text of blanks alone has no first character to keep, and substr at npos would throw
  // std::out_of_range; the empty string matches no word and ends in the invalid_argument below.
  t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
  // Must stay in lower case and in the order of Subdecision from 0, because the index is cast
  // straight to the enumeration.
  static constexpr std::array<std::string_view, 6> words = {"healthy", "leastutilized", "random",
                                                            "weight",  "n/a",           "score"};
  for (std::size_t i = 0; i < words.size(); ++i)
    if (t == words[i]) return static_cast<Subdecision>(i);
  throw std::invalid_argument(fmt::format("Subdecision type: {}, is not a valid subdecision type", text));
}

// Index plus one undoes the offset that Type applies: "geoip" at index 2 maps to 3, GeoIP.
std::map<std::string, RoutingTypeIdentifier> GetRoutingTypeToIdentifier() {
  std::map<std::string, RoutingTypeIdentifier> m;
  for (std::size_t i = 0; i < kRoutingTypes.size(); ++i)
    m.emplace(helpers::ToLowerASCII(kRoutingTypes[i]), static_cast<RoutingTypeIdentifier>(i + 1));
  return m;
}

// The two word lists share no entry, so a type valid with one value of withIDs is refused with the
// other: "geoip" fails when withIDs is true.
bool ValidRoutingType(std::string_view text, bool withIDs) {
  const std::string t = helpers::ToLowerASCII(text);
  if (!withIDs) {
    for (std::string_view w : {"history", "geoip", "random", "external", "leastutilized", "score"})
      if (t == w) return true;
    return false;
  }
  for (std::string_view w : {"regexp", "asn", "tags", "cidr", "plugin", "reject", "geolocation"}) {
    if (t == w) return true;
    // The size test comes first so that t[w.size()] is a real character. "tags:12" passes with ':'
    // at index 4, "tags:" passes too, and "tagsx" fails.
    if (t.size() > w.size() && t.compare(0, w.size(), w) == 0 && t[w.size()] == ':') return true;
  }
  return false;
}

bool ValidRoutingPluginType(std::string_view text) {
  return helpers::ToLowerASCII(text) == "grpc";
}

// These words differ from what toString prints: Died arrives as "died, (restarting)" but shows as
// "Died, restarting", so display text can't be fed back in.
MorvaneState ConvertMorvaneState(std::string_view s) {
  if (s == "running") return MorvaneState::Running;
  if (s == "stopped") return MorvaneState::Stopped;
  if (s == "starting") return MorvaneState::Starting;
  if (s == "stopping") return MorvaneState::Stopping;
  if (s == "died, (restarting)") return MorvaneState::Died;
  return MorvaneState::Unknown;
}

}  // namespace zelk::ds
