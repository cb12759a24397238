// The second-level skeleton of the fleet nodes, agents and routers: the
// operations both have (tags, certificate, transfer, metrics, debug,
// statistics) written once, each node type giving its texts, questions and
// paths in a `FleetNode`; and the cells their listings share.
//
//   fleetOperations(group, node) adds the operations whose texts the node
//   gives (one left out is not added), after the family's standard verbs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/ownership.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/tokens/tokens.h"
#include "src/cli/core/family.h"
#include "src/cli/core/statistics.h"

namespace zelk::ds {
struct ZEMGroup;
}  // namespace zelk::ds

namespace zelk::cmd {

// The first word separated by Unicode white space ("7.1.0 (build 3)" gives
// 7.1.0; an ideographic or no-break space separates as a blank does).
std::string firstWord(std::string_view s);
// Seconds as duration text with hours as the largest unit; empty when the
// span does not fit signed 64-bit nanoseconds.
std::string uptimeText(std::int64_t seconds);
// The token kind text followed by the owner of its private token, for
// system administrators: "(org)" or "(system)".
std::string accessLevelCell(tokens::TokenType kind, std::int64_t privateTokenId,
                            const std::vector<ds::Ownership>& owners);
// One "(id)name" line per tag.
std::string tagsCell(const std::vector<ds::Tag>& tags);
// "name(id)" of an assigned certificate; empty when its ID is 0.
std::string certificateCell(const ds::CertificateTLS& cert);
// The body of a tag assignment, {"Tags":[{"id":…},…]}, from comma-separated
// tag IDs (empty pieces skipped), or an empty list when clearing.
std::string tagsAssignmentBody(std::string_view ids, bool clear);

// The ZEM groups for the "Deployed ZEMGroups" cells of a verbose listing:
// `fetchDeployedGroups` asks for them once per listing, with -v only.
const std::vector<ds::ZEMGroup>& deployedGroups();
void fetchDeployedGroups();

// The columns of a node listing: ID, Name, Access Level, State, the node
// type's own, Tags and TLS Certificate; with -v the Deployed ZEMGroups, the
// type's own verbose ones, Last HB, Uptime, Created and Updated. The access
// level looks at the owners of the private tokens: the family's ownerType
// is "privatetoken", without owner columns.
template <class R>
std::vector<Column<R>> nodeColumns(std::function<std::string(const R&)> stateCell, std::vector<Column<R>> own,
                                   std::function<std::string(const R&)> deployedCell,
                                   std::vector<Column<R>> ownVerbose) {
  std::vector<Column<R>> cols{
      {"ID", &R::id},
      {"Name", &R::name},
      {"Access Level",
       [](const R& r, const Listing& l) {
         return accessLevelCell(r.accessLevel, r.privateTokenId, l.owners.ownerships);
       }},
      {"State", std::move(stateCell)},
  };
  for (auto& c : own) cols.push_back(std::move(c));
  cols.emplace_back("Tags", [](const R& r) { return tagsCell(r.tags); });
  cols.emplace_back("TLS Certificate", [](const R& r) { return certificateCell(r.certificate); });
  cols.emplace_back("Deployed ZEMGroups", std::move(deployedCell), Shown::Verbose);
  for (auto& c : ownVerbose) cols.push_back(std::move(c));
  cols.emplace_back("Last HB", &R::lastHB, Shown::Verbose);
  cols.emplace_back(
      "Uptime", [](const R& r) { return uptimeText(r.uptimeSeconds); }, Shown::Verbose);
  cols.emplace_back("Created", &R::createdAt, Shown::Verbose);
  cols.emplace_back("Updated", &R::updatedAt, Shown::Verbose);
  return cols;
}

// The JSON keys that the node columns read, without -v and with it.
inline const std::vector<std::string> kNodeListKeys{"name",           "accessLevel",     "privateTokenId",
                                                    "state",          "tags.id",         "tags.name",
                                                    "certificate.id", "certificate.name"};
inline const std::vector<std::string> kNodeVerboseKeys{"lastHB", "uptimeSeconds", "createdAt", "updatedAt"};
// The shared keys with the node type's own.
inline std::vector<std::string> nodeKeys(const std::vector<std::string>& shared,
                                         std::initializer_list<const char*> own) {
  std::vector<std::string> keys = shared;
  keys.insert(keys.end(), own.begin(), own.end());
  return keys;
}

// The flags of the fleet operations (one command runs per process).
struct FleetFlags {
  std::string tags;
  bool clearTags = false;
  std::string cert;
  bool clearCert = false;
  std::int64_t org = 0;
  std::int64_t privateTokenID = 0;
};
FleetFlags& fleetFlags();

// A certificate assignment prepared for the selected nodes: the question
// asked first, and the body, built only after a yes.
struct CertificateChange {
  std::string question;
  std::function<std::string()> body;
};

// What a node type gives the shared operations; `Debug` is the record of
// its debug answer.
template <class R, class Debug>
struct FleetNode {
  const Family<R>& (*family)() = nullptr;

  std::optional<VerbText> tags{};
  std::string tagsQuestion{};

  std::optional<VerbText> certificate{};
  std::function<CertificateChange(const std::vector<R>&)> certificateChange{};
  IDPath certificatePath = nullptr;

  std::optional<VerbText> transfer{};
  std::string transferQuestion{};
  IDPath transferPath = nullptr;

  std::optional<VerbText> metrics{};
  IDPath cpu = nullptr, mem = nullptr, net = nullptr;

  std::optional<VerbText> debug{};
  IDPath debugPath = nullptr;

  std::optional<VerbText> stats{};
  StatsPath statsPath{};
  std::vector<std::string> statsHeaders{};
  std::function<std::vector<std::string>(const ds::MorvaneStat&)> statsCells{};
};

namespace detail {

// Sends `body` with `method` to the path of every node, then the closing list.
template <class R>
void sendToEach(const Family<R>& f, cmdline::Command& c, const std::vector<R>& nodes, std::string_view method,
                IDPath path, const std::string& body) {
  for (const R& r : nodes) apiRequest(method, (calls().*path)(std::to_string(r.id)), body);
  closingList(f, c);
}

// The tag list replaces all tags: the body first, so that a bad list fails
// before anything is asked, then the question, then the nodes.
template <class R, class Debug>
void assignTags(const FleetNode<R, Debug>& n, cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = fleetFlags();
  const auto& f = n.family();
  std::string body = tagsAssignmentBody(fl.tags, fl.clearTags);
  if (!confirmed(n.tagsQuestion)) return;
  auto nodes = resolveOrFail(f, args);
  for (const R& r : nodes) apiRequest("PUT", f.path(std::to_string(r.id)), body);
  closingList(f, c);
}

template <class R, class Debug>
void assignCertificate(const FleetNode<R, Debug>& n, cmdline::Command& c,
                       const std::vector<std::string>& args) {
  const auto& f = n.family();
  auto nodes = resolveOrFail(f, args);
  CertificateChange change = n.certificateChange(nodes);
  if (!confirmed(change.question)) return;
  sendToEach(f, c, nodes, "PUT", n.certificatePath, change.body());
}

template <class R, class Debug>
void transfer(const FleetNode<R, Debug>& n, cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = fleetFlags();
  const auto& f = n.family();
  auto nodes = resolveOrFail(f, args);
  if (!c.changed("org")) throw Error("Organization ID must be specified.");
  if (!confirmed(n.transferQuestion)) return;
  ds::Transfer body{.orgID = fl.org, .privateTokenID = c.changed("private-token-id") ? fl.privateTokenID : 0};
  sendToEach(f, c, nodes, "POST", n.transferPath, ds::encode(body));
}

template <class R, class Debug>
void metrics(const FleetNode<R, Debug>& n, const std::vector<std::string>& args) {
  std::vector<std::int64_t> ids;
  for (const R& r : resolveOrFail(n.family(), args)) ids.push_back(r.id);
  printMetrics(ids, n.cpu, n.mem, n.net);
}

template <class R, class Debug>
void debug(const FleetNode<R, Debug>& n, const std::vector<std::string>& args) {
  for (const R& r : resolveOrFail(n.family(), args)) {
    ppInspect(decodeBody<Debug>(apiRequest("GET", (calls().*n.debugPath)(std::to_string(r.id)))));
  }
}

template <class R, class Debug>
void stats(const FleetNode<R, Debug>& n, cmdline::Command& c) {
  std::vector<ds::MorvaneStat> all;
  for (auto& l : getMorvaneStatsForArgs(n.statsPath, c, {})) all.insert(all.end(), l.begin(), l.end());
  printStatsTable(c, n.statsHeaders, all, n.statsCells);
}

// Adds one operation, "<name> [<word>-id,... | -f]" taking at most one
// argument unless the texts say otherwise.
cmdline::Command& addOperation(cmdline::Command& group, const VerbText& t, std::string_view name,
                               std::string_view word, std::initializer_list<const char*> aliases, Run run);
// The flags of the operations that change nodes.
void tagsFlags(cmdline::Command& c);
void certificateFlags(cmdline::Command& c);
void transferFlags(cmdline::Command& c);

}  // namespace detail

// Adds the node's operations below `group` (after the standard verbs, whose
// aliases come first). The node must outlive the command tree.
template <class R, class Debug>
void fleetOperations(cmdline::Command& group, const FleetNode<R, Debug>& n) {
  using Args = const std::vector<std::string>&;
  const std::string& word = n.family().word;
  if (n.tags) {
    detail::tagsFlags(
        detail::addOperation(group, *n.tags, "tags", word, {"t", "tag"},
                             [&n](cmdline::Command& c, Args args) { detail::assignTags(n, c, args); }));
  }
  if (n.certificate) {
    detail::certificateFlags(detail::addOperation(
        group, *n.certificate, "certificate", word, {"c", "cert"},
        [&n](cmdline::Command& c, Args args) { detail::assignCertificate(n, c, args); }));
  }
  if (n.transfer) {
    detail::transferFlags(
        detail::addOperation(group, *n.transfer, "transfer", word, {"i"},
                             [&n](cmdline::Command& c, Args args) { detail::transfer(n, c, args); }));
  }
  if (n.metrics) {
    selectionFlags(detail::addOperation(group, *n.metrics, "metrics", word, {"m", "metric"},
                                        [&n](cmdline::Command&, Args args) { detail::metrics(n, args); }));
  }
  if (n.debug) {
    selectionFlags(detail::addOperation(group, *n.debug, "debug", word, {},
                                        [&n](cmdline::Command&, Args args) { detail::debug(n, args); }));
  }
  if (n.stats) statsCommand(group, *n.stats, [&n](cmdline::Command& c, Args) { detail::stats(n, c); });
}

}  // namespace zelk::cmd
