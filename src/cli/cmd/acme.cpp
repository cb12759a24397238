// The ACME account family: the accounts with certificate authorities through
// which the controller obtains and renews certificates, and the lookup of a
// domain's DNS-01 challenge host.
#include <algorithm>

#include <fmt/format.h>

#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// The default of --url. That flag is bound for add alone, so update offers no way to move an
// account to another directory.
constexpr const char* kDefaultDirectory = "https://acme-v02.api.letsencrypt.org/directory";

// The agents of a listing: fetched before the accounts, with the same filter
// query.
std::vector<ds::Agent>& listingAgents() {
  // Filled by the family's fetchFirst and read by agentCell, which gets only the account and has
  // no other way to the agents' names.
  static std::vector<ds::Agent> agents;
  return agents;
}

std::string agentCell(const ds::ACMEAccount& a) {
  // Agent ID 0 means that a random running agent is picked for each operation, as the --agent flag
  // says; negative IDs are shown the same way.
  if (a.agentId <= 0) return "Random";
  const auto& agents = listingAgents();
  auto it = std::find_if(agents.begin(), agents.end(), [&](const ds::Agent& g) { return g.id == a.agentId; });
  // An agent that is not among the fetched ones, for instance because the filter left it out,
  // still shows its ID, with "Unknown" as its name.
  return nameID(it != agents.end() ? it->name : "Unknown", a.agentId);
}

// Describes the ACME accounts for the shared verbs and for the handlers below. The URL and both
// EAB flags are bound for add only. The name flag is bound for update only, because add takes the
// name from its argument.
const Family<ds::ACMEAccount>& acmeAccounts() {
  using A = ds::ACMEAccount;
  static const Family<A> f{
      .path = [](std::string_view id) { return calls().ACMEAccounts(id); },
      .word = "acme",
      .missingTarget = "need at least a filter or ACME account ID",
      .noMatch = "no matching ACME accounts found",
      .updateQuestion = "Update ACME account?",
      .deleteQuestion = "Delete %d ACME account(s)?",
      .columns =
          {
              {"ID", &A::id},
              {"Name", &A::name},
              {"Directory URL", &A::dirUrl},
              {"Agent", agentCell},
              {"Contact Info", &A::contact},
              {"Check CAA", &A::caaCheck},
              {"TOS URL", &A::tosUrl, Shown::Verbose},
              {"CA status", &A::caStatus, Shown::Verbose},
              {"Check CAA CA Name", &A::caaIdent, Shown::Verbose},
              {"Key ID", &A::kid, Shown::Verbose},
              {"Created", &A::createdAt, Shown::Verbose},
              {"Updated", &A::updatedAt, Shown::Verbose},
          },
      .ownerType = "acmeaccount",
      .fetchFirst =
          [] { listingAgents() = decodeBody<std::vector<ds::Agent>>(apiRequest("GET", calls().Agents())); },
      .flags =
          {
              bindField("", "contact", "Contact email address for the CA", &A::contact),
              bindField("u", "url", "URL of the ACME directory. Default is the Let's Encrypt directory URL.",
                        &A::dirUrl, std::string(kDefaultDirectory), kAdd),
              bindField("a", "agent", "Agent ID (use 0 to select a random running agent for each operation)",
                        &A::agentId),
              bindField("", "caa-check", "Check if DNS CAA records allow obtaining certificates.",
                        &A::caaCheck),
              bindField(
                  "", "caa-check-ident",
                  "Identity name of the CA in CAA records. Will be read from ACME directory if not set.",
                  &A::caaIdent),
              bindField("", "eab-key", "EAB key provided by your certificate authority", &A::eabKey,
                        std::string(), kAdd),
              bindField("", "eab-hmac", "EAB HMAC provided by your certificate authority", &A::eabHmac,
                        std::string(), kAdd),
              bindField("n", "name", "Name", &A::name, std::string(), kUpdate),
          },
      // The new account takes every flag's value, defaults included.
      .fromArgument = [](A& a, const std::string& name) { a.name = name; },
      .addTakesEveryFlag = true,
  };
  return f;
}

// The address is shown only if the text starts with "http" in any letter case, so "HTTPS" counts
// too. A text shorter than four characters is no problem, as substr then returns what there is.
std::string termsQuestion(const std::string& tosUrl) {
  if (helpers::ToLowerASCII(tosUrl.substr(0, 4)) == "http")
    return fmt::format("Do you agree to the terms of service? URL: {}", tosUrl);
  return "Do you agree to the terms of service?";
}

// The directory is checked before the account is sent.
void addACME(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = acmeAccounts();
  ds::ACMEAccount account;
  f.fromArgument(account, args[0]);
  // Defaults are included here: without --url the account carries the default directory, and the
  // validation below sends that value.
  applyFlags(f, c, kAdd, account, false);
  // Validation gets just the agent and the URL; the EAB values are not part of this request.
  const ds::ReqAcmeDirectoryURL check{.agentId = account.agentId, .dirUrl = account.dirUrl};
  auto dir = decodeBody<ds::RespAcmeDirectoryURL>(
      apiRequest("POST", calls().ACMEAccounts("validate"), ds::encode(check)));
  // The verdict on the directory is in the body of the answer, so a request that went through is
  // not enough to go on.
  if (!dir.valid) throw Error("ACME directory URL not valid: " + dir.error);
  // Asked as it is: the URL is no template for a count.
  if (!dir.tosUrl.empty() && !confirmed(termsQuestion(dir.tosUrl))) return;
  // Checked under -y as well: the question is skipped, the credentials are not.
  if (dir.eabRequired && !(c.changed("eab-key") && c.changed("eab-hmac"))) {
    throw Error("EAB credentials required but none are provided.");
  }
  add(f, c, account);
}

// One account by its ID, asked once.
void updateACME(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = acmeAccounts();
  auto& s = state();
  // Zero and negative IDs stop here, before the first request is made.
  if (parseID(args[0]) < 1) throw Error("ID must not be smaller than 1");
  const std::string path = f.path(args[0]);
  // The present record is fetched and the flags are laid over it, so that the PUT sends the whole
  // account and fields without a flag keep the values they had.
  auto account = decodeBody<ds::ACMEAccount>(apiRequest("GET", path));
  applyFlags(f, c, kUpdate, account);
  // Asked after the fetch but before the PUT; a refusal leaves the stored account as it was.
  if (!confirmed(f.updateQuestion, 1)) return;
  // The answer is decoded into the record: keys it lacks keep their values,
  // the account's ID among them.
  decodeBodyInto(sendRecord("PUT", path, account), account);
  // Narrows the closing list to the account just updated.
  s.selectedIDs.insert(account.id);
  s.showOnlySelected = true;
  closingList(f, c);
}

void lookupDNSACME(cmdline::Command&, const std::vector<std::string>& args) {
  const ds::ReqAcmeDNSRecord req{.domain = args[0]};
  // The host name is worked out by the answering side and printed as returned, next to the domain
  // as it was typed.
  auto answer =
      decodeBody<ds::RespAcmeDNSRecord>(apiRequest("POST", calls().ACMEDNSRecord(), ds::encode(req)));
  ppTable({"Domain", "DNS-01 Challenge Host"}, {{args[0], answer.dnsRecord}});
}

constexpr const char* kLookupLong =
    "Returns the fully resolved DNS name where the TXT record for the ACME DNS-01 challenge should be\n"
    "placed. By default this is '_acme-challenge.[domain]'; where CNAME records are configured, it is\n"
    "the final target name after following them.\n\n"
    "Example:\n"
    "\tzelk acme lookup-dns example.com";

}  // namespace

void registerAcme(cmdline::Command&) {
  auto& acme = topLevel("acme");
  const auto& f = acmeAccounts();
  // No update text is passed, because update takes exactly one ID here and is registered
  // separately below.
  auto verbs = standardVerbs(
      acme, f,
      {
          .list =
              VerbText{.shortHelp = "List ACME accounts", .longHelp = "List ACME accounts in the system."},
          .add = VerbText{.use = "add [name] --agent [agent-id]",
                          .shortHelp = "Add new ACME account",
                          .longHelp = "Add a new ACME account to the system."},
          .del =
              VerbText{.use = "delete [acme-id,...]",
                       .shortHelp = "Remove one or more ACME accounts",
                       .longHelp = "Remove one or more ACME accounts.\n"
                                   "Certificates generated by these accounts are not maintained any longer."},
          .inspect = VerbText{.use = "inspect [ACME-id,...]",
                              .shortHelp = "Inspect one or more ACME account details",
                              .longHelp = "Show all related information for an ACME account (JSON output)."},
      });
  // Puts the directory check, the terms question and the EAB check in front of the shared add. The
  // -y flag is registered with it because of that question.
  verbs.add->run = handler(addACME);
  RegisterCommandFlag(yesFlag(), *verbs.add);

  // One account by its ID: the filter only travels with the requests.
  auto& upd = subcommand(acme, "update [ACME-id]", {"u"}, "Update an ACME account",
                         "Update an existing ACME account.", cmdline::ArgRule::exact(1), updateACME);
  // This command is built by hand, so its pre-run hook, its update flags, the filter and -y are
  // attached one by one.
  upd.preRun = requireFlags;
  addBoundFlags(f, upd, kUpdate);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(yesFlag(), upd);

  // Exactly one argument is demanded, which is what lets lookupDNSACME read args[0] without
  // checking.
  subcommand(acme, "lookup-dns [domain]", {}, "Lookup the DNS record that a ACME DNS-01 challenge will use",
             kLookupLong, cmdline::ArgRule::exact(1), lookupDNSACME);
}

}  // namespace zelk::cmd
