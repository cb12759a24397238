// The domains family: the host names the cache fleet serves and their
// certificates.
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/domain.h"
#include "pkg/json/json.h"
#include "pkg/ds/stats.h"
#include "src/cli/core/family.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/core/families.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

struct DomainFlags {
  std::string fqdn;
  std::string cert;
  bool clear = false;
};

DomainFlags& domainFlags() {
  static DomainFlags f;
  return f;
}

Table domainTable(const std::vector<const ds::Domain*>& domains) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "FQDN", "TLS Certificate"};
  if (verbose) t.headers.insert(t.headers.end(), {"Created", "Updated"});
  Owners owners = ownershipHeaders("domain");
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  t.rows.reserve(domains.size());
  for (const ds::Domain* d : domains) {
    TableRow row{std::to_string(d->id), d->fqdn,
                 certificateCell(d->certificate)};
    if (verbose) {
      row.push_back(formatTime(d->createdAt));
      row.push_back(formatTime(d->updatedAt));
    }
    auto cells = addOwnersToOutput(owners.ownerships, d->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Domain>& domains() {
  static const Family<ds::Domain> f{
      .path = [](std::string_view id) { return calls().Domains(id); },
      .missingTarget = "need at least a filter or Domain ID",
      .noMatch = "no matching domains found",
      .updateQuestion = "Update %d domain(s)?",
      .updateClearsFilter = true,
      .deleteQuestion = "Delete %d domain(s)?",
      .table = domainTable,
  };
  return f;
}

// A domain has at most one certificate: --cert names it by ID, --clear
// removes it; the certificate's other members travel as they are.
void applyCertFlags(cmdline::Command& c, ds::Domain& d) {
  const auto& fl = domainFlags();
  const bool cert = c.changed("cert");
  if (fl.clear && cert) throw Error(fmt::format("{} and {} cannot be used in combination", "clear", "cert"));
  if (fl.clear) {
    d.certificate.id = 0;
  } else if (cert) {
    if (fl.cert.empty()) throw Error("no certificate ID specified");
    if (auto err = cmdline::parseInt(fl.cert, d.certificate.id)) {
      throw Error(
          fmt::format("Domains can only have one certificate, please specify certificate ID. Error: {}", *err));
    }
  }
}

void listDomains(cmdline::Command& c, const std::vector<std::string>&) { list(domains(), c); }

void addDomains(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::Domain d;
  d.fqdn = args[0];
  applyCertFlags(c, d);
  add(domains(), c, d);
}

void updateDomain(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = domainFlags();
  update<ds::Domain>(domains(), c, args, [&](ds::Domain& d) {
    if (c.changed("fqdn")) d.fqdn = fl.fqdn;
    applyCertFlags(c, d);
  });
}

void deleteDomains(cmdline::Command& c, const std::vector<std::string>& args) { remove(domains(), c, args); }

void inspectDomain(cmdline::Command&, const std::vector<std::string>& args) { inspect(domains(), args); }

// The answer is decoded before --raw is looked at, so an answer that is no
// statistics list fails either way.
void statsDomains(cmdline::Command& c, const std::vector<std::string>&) {
  std::string aggregation = c.changed("aggregation") ? state().aggregation : std::string();
  std::string body = apiRequest("GET", calls().DomainsStats({}, aggregation));
  auto stats = decodeBody<std::vector<ds::MorvaneStat>>(body);
  if (c.changed("raw")) {
    body.push_back('\n');
    std::fwrite(body.data(), 1, body.size(), stdout);
    return;
  }
  printStatsTable(c, {"Domain ID", "ZEMGroup ID", "Router ID", "Agent ID"}, stats, [](const ds::MorvaneStat& s) {
    return std::vector<std::string>{std::to_string(s.domainId), std::to_string(s.zemGroupId),
                                    std::to_string(s.routerId), std::to_string(s.agentId)};
  });
}

}  // namespace

void registerDomain(cmdline::Command&) {
  auto& group = topLevel("domains");
  auto& fl = domainFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::string> certFlag{"C", "cert", "certificate ID", "", &fl.cert};

  auto& ls = subcommand(group, "list", {"ls", "l"}, "List domains", "List the domains in the system.",
                 cmdline::ArgRule::none(), listDomains);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& addCmd = subcommand(group, "add [FQDN]", {"a"}, "Add new domain",
                  "Add a domain. The FQDN is a strict domain name or a wildcard of the form \"*.<suffix>\".\n\n"
                  "As in TLS (RFC 6125), a wildcard matches exactly one label deeper than its suffix, not two\n"
                  "or more: *.example.com matches www.example.com but not a.b.example.com, which needs a\n"
                  "wildcard domain of its own, just as a wildcard TLS certificate does. Exact-match domains\n"
                  "always take priority over overlapping wildcards.\n\n"
                  "Quote a wildcard argument so that the shell does not expand it: '*.example.com'.",
                  cmdline::ArgRule::exact(1), addDomains);
  RegisterCommandFlag(certFlag, addCmd);

  auto& del = subcommand(group, "delete [domain-id,... | -f]", {"d", "del", "rm"}, "Remove one or more domain",
                  "Remove one or more domains that are not in use.", atMostOne, deleteDomains);
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);
  RegisterCommandFlag(yesFlag(), del);

  auto& upd = subcommand(group, "update [domain-id,... | -f]", {"u"}, "Update a domain",
                  "Update an existing domain. --fqdn takes a strict domain name or a wildcard of the form\n"
                  "\"*.<suffix>\"; see the help of add for how wildcards match.",
                  atMostOne, updateDomain);
  upd.preRun = requireFlags;
  RegisterCommandFlag(flagType<std::string>{"", "fqdn", "FQDN (domain name)", "", &fl.fqdn}, upd);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(acceptEmptyFlag(), upd);
  RegisterCommandFlag(yesFlag(), upd);
  RegisterCommandFlag(certFlag, upd);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear cert for given entry", false, &fl.clear}, upd);

  auto& insp = subcommand(group, "inspect [domain-id,... | -f]", {"i"}, "Inspect one or more Domains details",
                   "Show all information on one or more domains as JSON.", atMostOne, inspectDomain);
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
  useInspectUsage(insp);

  auto& stats = subcommand(group, "stats [-f]", {"s", "stat"}, "Show statistics for Domains",
                    "Show the statistics of one or more domains.", cmdline::ArgRule::none(), statsDomains);
  RegisterCommandFlag(filterFlag(), stats);
  RegisterCommandFlag(aggregationFlag(), stats);
  RegisterCommandFlag(rawFlag(), stats);
  RegisterCommandFlag(verboseFlag(), stats);
}

}  // namespace zelk::cmd
