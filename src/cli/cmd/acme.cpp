// The ACME account family: the accounts with certificate authorities through
// which the controller obtains and renews certificates, and the lookup of a
// domain's DNS-01 challenge host.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

constexpr const char* kDefaultDirectory = "https://acme-v02.api.letsencrypt.org/directory";

struct AcmeFlags {
  std::string contact;
  std::string url;
  std::int64_t agent = 0;
  bool caaCheck = false;
  std::string caaIdent;
  std::string eabKey;
  std::string eabHmac;
};

AcmeFlags& acmeFlags() {
  static AcmeFlags f;
  return f;
}

std::string agentCell(std::int64_t agentId, const std::vector<ds::Agent>& agents) {
  if (agentId <= 0) return "Random";
  auto it = std::find_if(agents.begin(), agents.end(), [&](const ds::Agent& a) { return a.id == agentId; });
  return fmt::format("{}({})", it != agents.end() ? it->name : "Unknown", agentId);
}

// The agents of a listing: fetched before the accounts, with the same filter
// query.
std::vector<ds::Agent>& listingAgents() {
  static std::vector<ds::Agent> agents;
  return agents;
}

Table acmeTable(const std::vector<const ds::ACMEAccount*>& accounts) {
  const bool verbose = state().verbose;
  const auto& agents = listingAgents();
  const Owners owners = ownershipHeaders("acmeaccount");
  Table t;
  t.headers = {"ID", "Name", "Directory URL", "Agent", "Contact Info", "Check CAA"};
  if (verbose) {
    t.headers.insert(t.headers.end(),
                     {"TOS URL", "CA status", "Check CAA CA Name", "Key ID", "Created", "Updated"});
  }
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  for (const ds::ACMEAccount* a : accounts) {
    TableRow row{std::to_string(a->id),         a->name,    a->dirUrl,
                 agentCell(a->agentId, agents), a->contact, a->caaCheck ? "true" : "false"};
    if (verbose) {
      row.insert(row.end(), {a->tosUrl, a->caStatus, a->caaIdent, a->kid, formatTime(a->createdAt),
                             formatTime(a->updatedAt)});
    }
    auto ownerCells = addOwnersToOutput(owners.ownerships, a->id);
    row.insert(row.end(), ownerCells.begin(), ownerCells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::ACMEAccount>& acmeAccounts() {
  static const Family<ds::ACMEAccount> f{
      .path = [](std::string_view id) { return calls().ACMEAccounts(id); },
      .missingTarget = "need at least a filter or ACME account ID",
      .noMatch = "no matching ACME accounts found",
      .updateQuestion = "Update ACME account?",
      .deleteQuestion = "Delete %d ACME account(s)?",
      .fetchFirst =
          [] { listingAgents() = decodeBody<std::vector<ds::Agent>>(apiRequest("GET", calls().Agents())); },
      .table = acmeTable,
  };
  return f;
}

void listACME(cmdline::Command& c, const std::vector<std::string>&) {
  list(acmeAccounts(), c);
}

void inspectACME(cmdline::Command&, const std::vector<std::string>& args) {
  inspect(acmeAccounts(), args);
}

void deleteACME(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(acmeAccounts(), c, args);
}

std::string termsQuestion(const std::string& tosUrl) {
  std::string lower = tosUrl.substr(0, 4);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == "http") return fmt::format("Do you agree to the terms of service? URL: {}", tosUrl);
  return "Do you agree to the terms of service?";
}

void addACME(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = acmeFlags();
  const ds::ReqAcmeDirectoryURL check{.agentId = fl.agent, .dirUrl = fl.url};
  auto dir = decodeBody<ds::RespAcmeDirectoryURL>(
      apiRequest("POST", calls().ACMEAccounts("validate"), ds::encode(check)));
  if (!dir.valid) throw Error("ACME directory URL not valid: " + dir.error);
  // Asked as it is: the URL is no template for a count.
  if (!dir.tosUrl.empty() && !state().yes && !yesOrNo(termsQuestion(dir.tosUrl))) return;
  // Checked under -y as well: the question is skipped, the credentials are not.
  if (dir.eabRequired && !(c.changed("eab-key") && c.changed("eab-hmac"))) {
    throw Error("EAB credentials required but none are provided.");
  }
  ds::ACMEAccount account;
  account.name = args[0];
  account.agentId = fl.agent;
  account.dirUrl = fl.url;
  account.caaCheck = fl.caaCheck;
  account.caaIdent = fl.caaIdent;
  account.contact = fl.contact;
  if (c.changed("eab-key")) account.eabKey = fl.eabKey;
  if (c.changed("eab-hmac")) account.eabHmac = fl.eabHmac;
  add(acmeAccounts(), c, account);
}

void updateACME(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = acmeFlags();
  auto& s = state();
  if (parseID(args[0]) < 1) throw Error("ID must not be smaller than 1");
  const std::string path = calls().ACMEAccounts(args[0]);
  auto account = decodeBody<ds::ACMEAccount>(apiRequest("GET", path));
  if (c.changed("name")) account.name = s.name;
  if (c.changed("contact")) account.contact = fl.contact;
  if (c.changed("agent")) account.agentId = fl.agent;
  if (c.changed("caa-check")) account.caaCheck = fl.caaCheck;
  if (c.changed("caa-check-ident")) account.caaIdent = fl.caaIdent;
  if (!confirmed(acmeAccounts().updateQuestion, 1)) return;
  // The answer is decoded into the record: keys it lacks keep their values,
  // the account's ID among them.
  decodeBodyInto(apiRequest("PUT", path, ds::encode(account)), account);
  s.selectedIDs.insert(account.id);
  s.showOnlySelected = true;
  closingList(acmeAccounts(), c);
}

void lookupDNSACME(cmdline::Command&, const std::vector<std::string>& args) {
  const ds::ReqAcmeDNSRecord req{.domain = args[0]};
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
  auto& fl = acmeFlags();
  const auto one = cmdline::ArgRule::exact(1);
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::string> contact{"", "contact", "Contact email address for the CA", "", &fl.contact};
  const flagType<std::int64_t> agent{
      "a", "agent", "Agent ID (use 0 to select a random running agent for each operation)", 0, &fl.agent};
  const flagType<bool> caaCheck{"", "caa-check", "Check if DNS CAA records allow obtaining certificates.",
                                false, &fl.caaCheck};
  const flagType<std::string> caaIdent{
      "", "caa-check-ident",
      "Identity name of the CA in CAA records. Will be read from ACME directory if not set.", "",
      &fl.caaIdent};

  auto& add = subcommand(acme, "add [name] --agent [agent-id]", {"a"}, "Add new ACME account",
                         "Add a new ACME account to the system.", one, addACME);
  RegisterCommandFlag(contact, add);
  RegisterCommandFlag(
      flagType<std::string>{"u", "url",
                            "URL of the ACME directory. Default is the Let's Encrypt directory URL.",
                            kDefaultDirectory, &fl.url},
      add);
  RegisterCommandFlag(agent, add);
  RegisterCommandFlag(caaCheck, add);
  RegisterCommandFlag(caaIdent, add);
  RegisterCommandFlag(
      flagType<std::string>{"", "eab-key", "EAB key provided by your certificate authority", "", &fl.eabKey},
      add);
  RegisterCommandFlag(flagType<std::string>{"", "eab-hmac", "EAB HMAC provided by your certificate authority",
                                            "", &fl.eabHmac},
                      add);
  RegisterCommandFlag(yesFlag(), add);

  auto& upd = subcommand(acme, "update [ACME-id]", {"u"}, "Update an ACME account",
                         "Update an existing ACME account.", one, updateACME);
  upd.preRun = requireFlags;
  RegisterCommandFlag(contact, upd);
  RegisterCommandFlag(caaCheck, upd);
  RegisterCommandFlag(caaIdent, upd);
  RegisterCommandFlag(agent, upd);
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(yesFlag(), upd);

  auto& ls = subcommand(acme, "list", {"ls", "l"}, "List ACME accounts", "List ACME accounts in the system.",
                        cmdline::ArgRule::none(), listACME);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& insp =
      subcommand(acme, "inspect [ACME-id,...]", {"i"}, "Inspect one or more ACME account details",
                 "Show all related information for an ACME account (JSON output).", atMostOne, inspectACME);
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
  useInspectUsage(insp);

  auto& del = subcommand(acme, "delete [acme-id,...]", {"d", "del", "rm"}, "Remove one or more ACME accounts",
                         "Remove one or more ACME accounts.\n"
                         "Certificates generated by these accounts are not maintained any longer.",
                         atMostOne, deleteACME);
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(yesFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);

  subcommand(acme, "lookup-dns [domain]", {}, "Lookup the DNS record that a ACME DNS-01 challenge will use",
             kLookupLong, one, lookupDNSACME);
}

}  // namespace zelk::cmd
