// The domains family: the host names the cache fleet serves and their
// certificates.
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/domain.h"
#include "pkg/ds/stats.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

// Was --clear given as true on the running command (update only)?
bool clearing() {
  // Looks the flag up by name on the command being run; with no running command, f is null and the
  // answer is false.
  cmdline::Flag* f = state().running ? state().running->flag("clear") : nullptr;
  // The flag's value is read, not just its presence, so a clear flag set to false does not count
  // as clearing.
  return f && f->boolean && *f->boolean;
}

// A domain has at most one certificate: --cert names it by ID, --clear
// removes it; the certificate's other members travel as they are.
void setCertificate(ds::Domain& d, const std::string& id) {
  // Both flags write certificate.id, --cert a number and --clear a 0, so using them together would
  // leave the result to the order they are applied in. The test comes first, so the clash is
  // reported even when the ID is malformed too.
  if (clearing()) throw Error(fmt::format("{} and {} cannot be used in combination", "clear", "cert"));
  if (id.empty()) throw Error("no certificate ID specified");
  // On success the number has already been written into the record and err is empty; only
  // certificate.id is touched here.
  if (auto err = cmdline::parseInt(id, d.certificate.id)) {
    throw Error(
        fmt::format("Domains can only have one certificate, please specify certificate ID. Error: {}", *err));
  }
}

// Describes the family once for the shared verbs: request path, messages, table columns and flags.
// The FQDN reaches a record by two routes: fromArgument takes it from the positional argument,
// while --fqdn is bound for updates only.
const Family<ds::Domain>& domains() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid for the commands that hold it.
  static const Family<ds::Domain> f{
      .path = [](std::string_view id) { return calls().Domains(id); },
      .word = "domain",
      .missingTarget = "need at least a filter or Domain ID",
      .noMatch = "no matching domains found",
      .updateQuestion = "Update %d domain(s)?",
      .deleteQuestion = "Delete %d domain(s)?",
      .columns =
          {
              {"ID", &ds::Domain::id},
              {"FQDN", &ds::Domain::fqdn},
              {"TLS Certificate",
               [](const ds::Domain& d) {
                 // An ID of 0 means no certificate and gives an empty cell. The clear flag below
                 // relies on the same convention when it writes 0.
                 return d.certificate.id != 0 ? nameID(d.certificate.name, d.certificate.id) : std::string();
               }},
              {"Created", &ds::Domain::createdAt, Shown::Verbose},
              {"Updated", &ds::Domain::updatedAt, Shown::Verbose},
          },
      .ownerType = "domain",
      .flags =
          {
              bindFieldWith<ds::Domain, std::string>("C", "cert", "certificate ID", setCertificate),
              bindField("", "fqdn", "FQDN (domain name)", &ds::Domain::fqdn, std::string(), kUpdate),
              clearFlag<ds::Domain>("clear", "Clear cert for given entry",
                                    [](ds::Domain& d) { d.certificate.id = 0; }),
          },
      .fromArgument = [](ds::Domain& d, const std::string& fqdn) { d.fqdn = fqdn; },
  };
  return f;
}

// The answer is decoded before --raw is looked at, so an answer that is no
// statistics list fails either way.
void statsDomains(cmdline::Command& c, const std::vector<std::string>&) {
  // The handler's arguments are unnamed and unused: the first part of the path is left empty and
  // the second is derived from the command, so naming a domain does not change this request.
  std::string body = apiRequest("GET", calls().DomainsStats({}, aggregationSegment(c)));
  auto stats = decodeBody<std::vector<ds::MorvaneStat>>(body);
  if (c.changed("raw")) {
    // What is passed on is the body as received plus a newline, not a re-encoding of stats, which
    // at this point has served only to prove that the answer decodes.
    body.push_back('\n');
    writeShown(stdout, std::move(body));
    return;
  }
  // The four headings label the four cells the lambda returns, position by position; change the
  // two lists together.
  printStatsTable(c, {"Domain ID", "ZEMGroup ID", "Router ID", "Agent ID"}, stats,
                  [](const ds::MorvaneStat& s) {
                    return std::vector<std::string>{std::to_string(s.domainId), std::to_string(s.zemGroupId),
                                                    std::to_string(s.routerId), std::to_string(s.agentId)};
                  });
}

}  // namespace

void registerDomain(cmdline::Command&) {
  auto& group = topLevel("domains");
  // The returned verbs are ignored because the standard handlers suffice here: the family's flags
  // and fromArgument say how a record is filled.
  standardVerbs(
      group, domains(),
      {
          .list = VerbText{.shortHelp = "List domains", .longHelp = "List the domains in the system."},
          .add =
              VerbText{
                  .use = "add [FQDN]",
                  .shortHelp = "Add new domain",
                  .longHelp =
                      "Add a domain. The FQDN is a strict domain name or a wildcard of the form "
                      "\"*.<suffix>\".\n\n"
                      "As in TLS (RFC 6125), a wildcard matches exactly one label deeper than its suffix, "
                      "not two\n"
                      "or more: *.example.com matches www.example.com but not a.b.example.com, which needs "
                      "a\n"
                      "wildcard domain of its own, just as a wildcard TLS certificate does. Exact-match "
                      "domains\n"
                      "always take priority over overlapping wildcards.\n\n"
                      "Quote a wildcard argument so that the shell does not expand it: '*.example.com'."},
          .update = VerbText{.shortHelp = "Update a domain",
                             .longHelp =
                                 "Update an existing domain. --fqdn takes a strict domain name or a wildcard "
                                 "of the form\n"
                                 "\"*.<suffix>\"; see the help of add for how wildcards match."},
          .del = VerbText{.shortHelp = "Remove one or more domain",
                          .longHelp = "Remove one or more domains that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more Domains details",
                              .longHelp = "Show all information on one or more domains as JSON."},
      });

  // Statistics are not one of the standard verbs, so the command is added to the same group
  // separately, with its own handler.
  statsCommand(group,
               VerbText{.shortHelp = "Show statistics for Domains",
                        .longHelp = "Show the statistics of one or more domains."},
               statsDomains);
}

}  // namespace zelk::cmd
