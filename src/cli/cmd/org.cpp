// The organizations family: list with members and their roles, inspect,
// add and update from a fresh record, delete, assign and unassign accounts,
// MFA enforcement, and the switch of the session to another organization.
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "pkg/auth/jwtset.h"
#include "pkg/ds/account.h"
#include "pkg/ds/idp.h"
#include "pkg/ds/org.h"
#include "pkg/ds/session.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/account.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/selectorg.h"

namespace zelk::cmd {

namespace {

// Token lifetimes of an organization whose add or update leaves them empty.
constexpr std::string_view kDefaultAccessTTL = "5m";
constexpr std::string_view kDefaultRefreshTTL = "24h";

struct OrgFlags {
  std::string accessExpire;
  std::string refreshExpire;
  std::int64_t idp = 0;
  std::int64_t account = 0;
};

OrgFlags& orgFlags() {
  static OrgFlags f;
  return f;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

std::string accountsCell(const ds::Org& o) {
  std::vector<std::string> lines;
  for (const auto& m : o.accounts) {
    std::string line = fmt::format("{}({})", m.name, m.id);
    if (m.role.id > 0) line += fmt::format(", Role: {}({})", m.role.name, m.role.id);
    lines.push_back(std::move(line));
  }
  return joinCapped(lines, lines.size());
}

Table orgTable(const std::vector<const ds::Org*>& orgs) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "Name", "Accounts", "IDP ID", "Access TTL", "Refresh TTL", "Locked", "MFA"};
  if (verbose) t.headers.insert(t.headers.end(), {"Created", "Updated"});
  t.rows.reserve(orgs.size());
  for (const ds::Org* o : orgs) {
    TableRow row{std::to_string(o->id),   o->name,
                 accountsCell(*o),        std::to_string(o->idp.id),
                 o->accessTTL.toString(), o->refreshTTL.toString(),
                 boolText(o->locked),     boolText(o->requireMFA)};
    if (verbose) {
      row.push_back(formatTime(o->createdAt));
      row.push_back(formatTime(o->updatedAt));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Org>& orgs() {
  static const Family<ds::Org> f{
      .path = [](std::string_view id) { return calls().Orgs(id); },
      .missingTarget = "need at least a filter or Org ID",
      .noMatch = "no matching organizations found",
      .updateQuestion = "Updating organization(s) will affect users of the organization(s), are you sure?",
      .deleteQuestion = "Delete %d organization(s)?",
      .table = orgTable,
  };
  return f;
}

ds::Duration ttl(const std::string& text, std::string_view fallback) {
  try {
    return ds::Duration::parse(text.empty() ? fallback : std::string_view(text));
  } catch (const std::invalid_argument& e) {
    throw Error(e.what());
  }
}

// The body of add and update: a fresh organization holding only these values.
std::string addUpdateOrg(const std::string& name, const std::string& access, const std::string& refresh,
                         bool locked, bool requireMFA, const ds::IDP& idp, std::string_view method,
                         const std::string& path) {
  ds::Org o;
  o.name = name;
  o.locked = locked;
  o.accessTTL = ttl(access, kDefaultAccessTTL);
  o.refreshTTL = ttl(refresh, kDefaultRefreshTTL);
  o.requireMFA = requireMFA;
  o.idp = idp;
  return apiRequest(method, path, ds::encode(o));
}

void listOrgs(cmdline::Command& c, const std::vector<std::string>&) {
  list(orgs(), c);
}

void inspectOrgs(cmdline::Command&, const std::vector<std::string>& args) {
  inspect(orgs(), args);
}

void addOrg(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = orgFlags();
  const std::string body = addUpdateOrg(args[0], f.accessExpire, f.refreshExpire, identityFlags().lock, false,
                                        ds::IDP{}, "POST", calls().Orgs());
  auto& s = state();
  s.selectedIDs.insert(decodeBody<ds::Org>(body).id);
  s.showOnlySelected = true;
  listOrgs(c, {});
}

void updateOrg(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fam = orgs();
  const auto& f = orgFlags();
  auto records = resolveOrFail(fam, args);
  if (!confirmed(fam.updateQuestion, records.size())) return;
  for (const auto& o : records) {
    const std::string& name = c.changed("name") ? state().name : o.name;
    ds::IDP idp = o.idp;
    const std::int64_t idpID = c.changed("idp") ? f.idp : o.idp.id;
    if (idpID > 0) idp = decodeBody<ds::IDP>(apiRequest("GET", calls().IDPs(std::to_string(idpID))));
    const bool locked = c.changed("lock") ? identityFlags().lock : o.locked;
    const std::string access = c.changed("access-expire") ? f.accessExpire : o.accessTTL.toString();
    const std::string refresh = c.changed("refresh-expire") ? f.refreshExpire : o.refreshTTL.toString();
    addUpdateOrg(name, access, refresh, locked, o.requireMFA, idp, "PUT", calls().Orgs(std::to_string(o.id)));
  }
  closingList(orgs(), c);
}

void deleteOrg(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(orgs(), c, args);
}

void assignUnassignOrgAccount(cmdline::Command& c, const std::vector<std::string>& args, bool assign) {
  const auto& fam = orgs();
  auto records = resolveOrFail(fam, args);
  if (!assign && !confirmed("Unassign account from %d organization(s)?", records.size())) return;
  ds::Account member;
  member.id = orgFlags().account;
  member.role.id = assign ? identityFlags().role : 0;
  const std::string body = ds::encode(member);
  for (const auto& o : records) {
    const std::string id = std::to_string(o.id);
    apiRequest("PUT", assign ? calls().OrgsAssignAccount(id) : calls().OrgsUnassignAccount(id), body);
  }
  closingList(fam, c);
}

void assignOrgAccount(cmdline::Command& c, const std::vector<std::string>& args) {
  assignUnassignOrgAccount(c, args, true);
}
void unassignOrgAccount(cmdline::Command& c, const std::vector<std::string>& args) {
  assignUnassignOrgAccount(c, args, false);
}

void setOrgMFA(cmdline::Command& c, const std::vector<std::string>& args, bool enable) {
  const auto& fam = orgs();
  auto records = resolveOrFail(fam, args);
  const std::string question = fmt::format("{} MFA enforcement for {} organization(s)?",
                                           enable ? "Enable" : "Disable", records.size());
  if (!state().yes && !yesOrNo(question)) return;
  for (const auto& o : records) {
    const std::string id = std::to_string(o.id);
    apiRequest("POST", enable ? calls().OrgsEnableMFA(id) : calls().OrgsDisableMFA(id));
  }
  closingList(orgs(), c);
}

void enableOrgMFA(cmdline::Command& c, const std::vector<std::string>& args) {
  setOrgMFA(c, args, true);
}
void disableOrgMFA(cmdline::Command& c, const std::vector<std::string>& args) {
  setOrgMFA(c, args, false);
}

// --- Switching the session's organization ---

struct OrgTarget {
  std::int64_t id = 0;
  std::string name;  // shown in the closing message
};

ds::WhoAmI fetchWhoAmI() {
  const std::string body = apiRequest("GET", calls().WhoAmI(), {}, {.skipFilter = true});
  try {
    return ds::decode<ds::WhoAmI>(body);
  } catch (const ds::DecodeError& e) {
    throw Error(e.what());
  }
}

// An argument that reads as an integer is the ID, named after the attached
// organization that has it (or as typed: the selection decides whether the
// ID is one of ours); any other argument is an exact name.
OrgTarget resolveOrgArg(const std::string& arg) {
  std::int64_t id = 0;
  if (!cmdline::parseInt(arg, id)) {
    OrgTarget t{id, arg};
    try {
      for (const auto& o : fetchWhoAmI().attachedOrgs) {
        if (o.id == id) {
          t.name = o.name;
          break;
        }
      }
    } catch (const Error&) {
    }
    return t;
  }
  ds::WhoAmI who;
  try {
    who = fetchWhoAmI();
  } catch (const Error& e) {
    throw Error(fmt::format("failed to resolve organization name: {}", e.what()));
  }
  for (const auto& o : who.attachedOrgs) {
    if (o.name == arg) return {o.id, o.name};
  }
  throw Error(fmt::format("organization {} not found in your attached organizations", cmdline::quote(arg)));
}

// Without an argument: the only attached organization, or the user's choice
// among several; none when the only one is already the current one.
std::optional<OrgTarget> resolveOrgWithoutArg() {
  ds::WhoAmI who;
  try {
    who = fetchWhoAmI();
  } catch (const Error& e) {
    throw Error(fmt::format("failed to fetch organizations: {}", e.what()));
  }
  if (who.attachedOrgs.empty()) throw Error("account is not a member of any organization");
  if (who.attachedOrgs.size() == 1) {
    const auto& only = who.attachedOrgs.front();
    if (only.id == who.org.id) {
      std::fputs(
          fmt::format("Already in the only available organization {}.\n", cmdline::quote(only.name)).c_str(),
          stdout);
      return std::nullopt;
    }
    std::fputs(fmt::format("Auto-selecting the only available organization {}.\n", cmdline::quote(only.name))
                   .c_str(),
               stdout);
    return OrgTarget{only.id, only.name};
  }
  const ds::Org& chosen = chooseAttachedOrg(who);
  return OrgTarget{chosen.id, chosen.name};
}

void selectOrg(cmdline::Command&, const std::vector<std::string>& args) {
  std::optional<OrgTarget> target = args.empty() ? resolveOrgWithoutArg() : resolveOrgArg(args[0]);
  if (!target) return;
  auth::JWTSet set = callSelectOrg(target->id);
  if (set.mfaSetupRequired) set = handleOrgMFASetup(target->id, set);
  // A switch that could not be stored did not happen: later commands would
  // still act in the old organization.
  storeTokensFromJWT(set);
  std::fputs(fmt::format("Switched to organization {}.\n", cmdline::quote(target->name)).c_str(), stdout);
}

}  // namespace

void registerOrg(cmdline::Command&) {
  auto& group = topLevel("organization");
  group.longHelp =
      "Handle organization related tasks.\n\n"
      "Examples:\n"
      "\tzelk organization inspect 1\n"
      "\tzelk organization add myorg\n"
      "\tzelk organization list\n"
      "\tzelk organization list -f name=my*\n"
      "\tzelk organization delete 1\n"
      "\tzelk organization assign 1 --account 1\n"
      "\tzelk organization assign 1 --account 1 --role 1\n"
      "\tzelk organization unassign 1 --account 1\n"
      "\tzelk organization mfa enable 1\n"
      "\tzelk organization mfa disable 1";
  auto& f = orgFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::string> accessExpire{"e", "access-expire", "Access token expiration for sessions", "",
                                           &f.accessExpire};
  const flagType<std::string> refreshExpire{"", "refresh-expire", "Refresh token expiration for sessions", "",
                                            &f.refreshExpire};
  const flagType<std::int64_t> account{"a", "account", "Account ID", 0, &f.account};

  auto& ls = subcommand(group, "list", {"ls", "l"}, "List organizations",
                        "List all organizationsfor the system.", cmdline::ArgRule::none(), listOrgs);
  selectionFlags(ls);
  RegisterCommandFlag(verboseFlag(), ls);

  auto& insp = subcommand(
      group, "inspect [org-id,... | -f]", {"i"}, "Inspect organization details for one or more organizations",
      "Inspect details of one or more organization (JSON output).", atMostOne, inspectOrgs);
  selectionFlags(insp);
  useInspectUsage(insp);

  auto& ad = subcommand(group, "add [Name]", {"a"}, "Add new organization",
                        "Add a new organization to the system.", cmdline::ArgRule::exact(1), addOrg);
  RegisterCommandFlag(lockFlag(), ad);
  RegisterCommandFlag(accessExpire, ad);
  RegisterCommandFlag(refreshExpire, ad);

  auto& upd = subcommand(group, "update [Org-id,... | -f]", {"u"}, "Update one or more organizations",
                         "Update an existing organization. Use flags to specify what should be updated.",
                         atMostOne, updateOrg);
  upd.preRun = requireFlags;
  RegisterCommandFlag(lockFlag(), upd);
  RegisterCommandFlag(accessExpire, upd);
  RegisterCommandFlag(refreshExpire, upd);
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(flagType<std::int64_t>{"i", "idp", "IDP ID", 0, &f.idp}, upd);
  selectionFlags(upd, true);

  auto& del = subcommand(group, "delete [org-id,... | -f]", {"d", "del", "rm"}, "Delete an organization.",
                         "Delete an organization.", atMostOne, deleteOrg);
  selectionFlags(del, true);

  auto& as =
      subcommand(group, "assign [org-id,... | -f]", {"a"}, "Assign an account to an organization.",
                 "As a system admin this will add the account with full permissions to the organization. "
                 "Otherwise, minimal permissions is given by default.",
                 atMostOne, assignOrgAccount);
  RegisterCommandFlag(account, as);
  RegisterCommandFlag(roleFlag(), as);
  selectionFlags(as);
  as.markRequired("account");

  auto& un =
      subcommand(group, "unassign [org-id,... | -f]", {"a"}, "Unassign an account from an organization.",
                 "This will remove an account from an organization. All permissions and sessions for the "
                 "account in the organization are revoked.",
                 atMostOne, unassignOrgAccount);
  RegisterCommandFlag(account, un);
  selectionFlags(un, true);
  un.markRequired("account");

  auto& sel =
      subcommand(group, "select [org-id | org-name]", {"s", "switch"}, "Switch to a different organization",
                 "Switch the current session to a different organization.\n\n"
                 "When the organization requires MFA and it has not been set up for your account yet,\n"
                 "you are asked to scan a QR code with your authenticator app and to enter a TOTP code.\n\n"
                 "Examples:\n"
                 "\tzelk organization select\n"
                 "\tzelk organization select 2\n"
                 "\tzelk organization select myorg",
                 atMostOne, selectOrg);
  (void)sel;

  auto& mfa = subcommand(group, "mfa", {}, "Manage MFA enforcement for organizations",
                         "Manage Multi-Factor Authentication enforcement for organizations.",
                         cmdline::ArgRule::none(), nullptr);
  auto& en = subcommand(mfa, "enable [org-id,... | -f]", {}, "Enable MFA enforcement for an organization",
                        "Enable MFA enforcement for an organization. All users in this organization will be "
                        "required to set up MFA.",
                        atMostOne, enableOrgMFA);
  selectionFlags(en, true);
  auto& dis =
      subcommand(mfa, "disable [org-id,... | -f]", {}, "Disable MFA enforcement for an organization",
                 "Disable MFA enforcement for an organization. Users will no longer be required to have MFA "
                 "enabled.",
                 atMostOne, disableOrgMFA);
  selectionFlags(dis, true);
}

}  // namespace zelk::cmd
