// The organizations family: list with members and their roles, inspect,
// add and update from a fresh record, delete, assign and unassign accounts,
// MFA enforcement, and the switch of the session to another organization.
#include <cstdio>
#include <optional>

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

using ds::Org;

// Token lifetimes of an organization whose add or update leaves them empty.
constexpr std::string_view kDefaultAccessTTL = "5m";
constexpr std::string_view kDefaultRefreshTTL = "24h";

// The account that assign and unassign act on; both register their flag on this one field.
struct OrgFlags {
  std::int64_t account = 0;
};

OrgFlags& orgFlags() {
  static OrgFlags f;
  return f;
}

// Builds one line per member. A role ID of 0 means that no role is set, and the line then ends
// after the name.
std::string accountsCell(const Org& o) {
  std::vector<std::string> lines;
  for (const auto& m : o.accounts) {
    std::string line = nameID(m.name, m.id);
    if (m.role.id > 0) line += ", Role: " + nameID(m.role.name, m.role.id);
    lines.push_back(std::move(line));
  }
  return joinLines(lines);
}

// An empty text is a request for the default, so --access-expire "" gives 5m rather than a parse
// failure.
ds::Duration ttl(const std::string& text, std::string_view fallback) {
  return durationFromFlag(text.empty() ? fallback : std::string_view(text));
}

// Reads the complete provider record, because an organization carries the record itself and not
// just its ID.
ds::IDP fetchIDP(std::int64_t id) {
  return decodeBody<ds::IDP>(apiRequest("GET", calls().IDPs(std::to_string(id))));
}

// The description the generic list, add, update, delete and inspect code works from, and which the
// hand-written commands below pass along to find and list organizations. It is built once, on
// first use, and stays constant.
const Family<Org>& orgs() {
  static const Family<Org> f{
      .path = [](std::string_view id) { return calls().Orgs(id); },
      .word = "org",
      .missingTarget = "need at least a filter or Org ID",
      .noMatch = "no matching organizations found",
      .updateQuestion = "Updating organization(s) will affect users of the organization(s), are you sure?",
      .deleteQuestion = "Delete %d organization(s)?",
      .columns =
          {
              {"ID", &Org::id},
              {"Name", &Org::name},
              {"Accounts", accountsCell},
              {"IDP ID", [](const Org& o) { return cellText(o.idp.id); }},
              {"Access TTL", [](const Org& o) { return o.accessTTL.toString(); }},
              {"Refresh TTL", [](const Org& o) { return o.refreshTTL.toString(); }},
              {"Locked", &Org::locked},
              {"MFA", &Org::requireMFA},
              {"Created", &Org::createdAt, Shown::Verbose},
              {"Updated", &Org::updatedAt, Shown::Verbose},
          },
      // In this order, which decides the failure reported. An empty
      // lifetime takes the default.
      .flags =
          {
              bindDescriptor<Org, std::string>(
                  nameFlag(), [](Org& o, const std::string& name) { o.name = name; }, kUpdate),
              // --idp 0 keeps the stored identity provider.
              bindFieldWith<Org, std::int64_t>(
                  "i", "idp", "IDP ID",
                  [](Org& o, const std::int64_t& id) {
                    // This sends a request while the flags are being applied, so a provider that
                    // cannot be read stops the command before the organization is written.
                    if (id > 0) o.idp = fetchIDP(id);
                  },
                  0, kUpdate),
              bindDescriptor<Org, bool>(lockFlag(), [](Org& o, const bool& lock) { o.locked = lock; }),
              bindFieldWith<Org, std::string>(
                  "e", "access-expire", "Access token expiration for sessions",
                  [](Org& o, const std::string& v) { o.accessTTL = ttl(v, kDefaultAccessTTL); }),
              bindFieldWith<Org, std::string>(
                  "", "refresh-expire", "Refresh token expiration for sessions",
                  [](Org& o, const std::string& v) { o.refreshTTL = ttl(v, kDefaultRefreshTTL); }),
          },
      .fromArgument = [](Org& o, const std::string& name) { o.name = name; },
      .addTakesEveryFlag = true,
  };
  return f;
}

// The body is a fresh organization of the stored values that the given
// flags change; the stored identity provider is read anew unless --idp.
void updateOrg(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = orgs();
  // The lambda is given each stored organization and returns the body to send for it.
  updateWith<Org>(f, c, args, [&](const Org& stored) {
    // Starts from an empty record, so the ID, the members and the timestamps stay at their
    // defaults in the body. A new field that an update should preserve has to be copied here, or
    // it would be sent with its default.
    Org o;
    o.name = stored.name;
    o.idp = stored.idp;
    // With --idp 5 this read is skipped, since applyFlags fetches provider 5 anyway. With --idp 0
    // the flag counts as changed too, so the provider goes out just as it was stored.
    if (!c.changed("idp") && stored.idp.id > 0) o.idp = fetchIDP(stored.idp.id);
    o.locked = stored.locked;
    o.accessTTL = stored.accessTTL;
    o.refreshTTL = stored.refreshTTL;
    // No flag of update sets this, so without the copy a change of the name alone would send MFA
    // enforcement as off.
    o.requireMFA = stored.requireMFA;
    // Has to follow the copies: the given flags overwrite stored values, and in the other order
    // they would be lost.
    applyFlags(f, c, kUpdate, o);
    return o;
  });
}

// One body serves both directions and all chosen organizations; the direction picks the endpoint,
// the role and whether a question is asked.
void assignUnassignOrgAccount(cmdline::Command& c, const std::vector<std::string>& args, bool assign) {
  const auto& f = orgs();
  auto records = resolveOrFail(f, args);
  // The organizations are resolved first so that the question can state their number. Assigning
  // goes ahead without a question.
  if (!assign && !confirmed("Unassign account from %d organization(s)?", records.size())) return;
  ds::Account member;
  member.id = orgFlags().account;
  // Unassigning sends role 0, as that command has no role flag.
  member.role.id = assign ? identityFlags().role : 0;
  const std::string body = ds::encode(member);
  // One request per organization, in turn. If one throws, those before it are already changed and
  // the closing list is not reached.
  for (const auto& o : records) {
    const std::string id = std::to_string(o.id);
    apiRequest("PUT", assign ? calls().OrgsAssignAccount(id) : calls().OrgsUnassignAccount(id), body);
  }
  closingList(f, c);
}

// Turns enforcement on or off through an endpoint per organization, without a body. Unlike
// assigning, both directions ask first.
void setOrgMFA(cmdline::Command& c, const std::vector<std::string>& args, bool enable) {
  const auto& f = orgs();
  auto records = resolveOrFail(f, args);
  if (!confirmed(fmt::format("{} MFA enforcement for {} organization(s)?", enable ? "Enable" : "Disable",
                             records.size())))
    return;
  // There is no rollback: an exception in the middle leaves the earlier organizations switched and
  // the later ones as they were.
  for (const auto& o : records) {
    const std::string id = std::to_string(o.id);
    apiRequest("POST", enable ? calls().OrgsEnableMFA(id) : calls().OrgsDisableMFA(id));
  }
  closingList(f, c);
}

// --- Switching the session's organization ---

struct OrgTarget {
  std::int64_t id = 0;
  std::string name;  // shown in the closing message
};

// One reply answers both questions of the select command: which organizations the account is
// attached to, and which of them the session is in now.
ds::WhoAmI fetchWhoAmI() {
  return decodePlain<ds::WhoAmI>(apiRequest("GET", calls().WhoAmI(), {}, {.skipFilter = true}));
}

// An argument that reads as an integer is the ID, named after the attached
// organization that has it (or as typed: the selection decides whether the
// ID is one of ours); any other argument is an exact name.
OrgTarget resolveOrgArg(const std::string& arg) {
  std::int64_t id = 0;
  // parseInt reports a failure as true, so this branch is the successful parse. It also means that
  // an organization whose name is a number, such as 42, cannot be chosen by that name: 42 is taken
  // as the ID.
  if (!cmdline::parseInt(arg, id)) {
    // The name starts as the typed text and is replaced only if the lookup finds the ID. As it
    // matters just for the closing message, a failed lookup is swallowed and the switch goes on.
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
    // Here the lookup is essential, in contrast to the branch above: without the list a name
    // cannot become an ID, so the failure ends the command.
    who = fetchWhoAmI();
  } catch (const Error& e) {
    throw Error(fmt::format("failed to resolve organization name: {}", e.message()));
  }
  for (const auto& o : who.attachedOrgs) {
    // The comparison is case-sensitive and the first match wins.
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
    throw Error(fmt::format("failed to fetch organizations: {}", e.message()));
  }
  // Checked before the cases below, since front() on an empty list is undefined.
  if (who.attachedOrgs.empty()) throw Error("account is not a member of any organization");
  if (who.attachedOrgs.size() == 1) {
    const auto& only = who.attachedOrgs.front();
    // Nothing to switch: the empty result makes the caller stop without asking for new tokens, and
    // the message has already told the user why.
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
  // The ID and name are copied into a target of its own, because the list in who ends with this
  // function.
  return OrgTarget{chosen.id, chosen.name};
}

// Resolves the target, obtains tokens for it, completes an MFA setup if the reply demands one, and
// stores the result. Until the storing, the saved session still belongs to the old organization.
void selectOrg(cmdline::Command&, const std::vector<std::string>& args) {
  std::optional<OrgTarget> target = args.empty() ? resolveOrgWithoutArg() : resolveOrgArg(args[0]);
  if (!target) return;
  auth::JWTSet set = callSelectOrg(target->id);
  // The setup returns another set of tokens that replaces the first, so it has to run before
  // anything is stored.
  if (set.mfaSetupRequired) set = handleOrgMFASetup(target->id, set);
  // A switch that could not be stored did not happen: later commands would
  // still act in the old organization.
  storeTokensFromJWT(set);
  // Printed last, so the message is seen only after the new tokens were stored.
  std::fputs(fmt::format("Switched to organization {}.\n", cmdline::quote(target->name)).c_str(), stdout);
}

}  // namespace

void registerOrg(cmdline::Command&) {
  auto& group = topLevel("organization");
  const auto& f = orgs();
  // Creates the verbs that the family description can serve by itself and hands them back, so that
  // single ones can be adjusted afterwards.
  auto verbs = standardVerbs(
      group, f,
      {
          .list = VerbText{.shortHelp = "List organizations",
                           .longHelp = "List all organizationsfor the system."},
          .add = VerbText{.shortHelp = "Add new organization",
                          .longHelp = "Add a new organization to the system."},
          .update =
              VerbText{.use = "update [Org-id,... | -f]",
                       .shortHelp = "Update one or more organizations",
                       .longHelp = "Update an existing organization. Use flags to specify what should be "
                                   "updated."},
          .del = VerbText{.shortHelp = "Delete an organization.", .longHelp = "Delete an organization."},
          .inspect = VerbText{.shortHelp = "Inspect organization details for one or more organizations",
                              .longHelp = "Inspect details of one or more organization (JSON output)."},
      });
  // Replaces the standard update handler, which knows nothing of the fresh body and the renewed
  // provider that updateOrg prepares. The flags and the help text registered above stay in place.
  verbs.update->run = handler(updateOrg);

  // Several organizations still fit into the one argument, as a comma-separated list of IDs;
  // select shares the limit and takes one ID or name.
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  // One descriptor for assign and unassign, so both write to the same field that the shared
  // handler reads.
  const flagType<std::int64_t> account{"a", "account", "Account ID", 0, &orgFlags().account};
  auto& as =
      subcommand(group, "assign [org-id,... | -f]", {"a"}, "Assign an account to an organization.",
                 "As a system admin this will add the account with full permissions to the organization. "
                 "Otherwise, minimal permissions is given by default.",
                 atMostOne, [](cmdline::Command& c, const std::vector<std::string>& args) {
                   assignUnassignOrgAccount(c, args, true);
                 });
  RegisterCommandFlag(account, as);
  // Only assign has the role flag; the handler ignores the role when unassigning.
  RegisterCommandFlag(roleFlag(), as);
  selectionFlags(as);
  // Without this the default 0 would be sent as the account ID, as the handler does not check it.
  as.markRequired("account");

  auto& un =
      subcommand(group, "unassign [org-id,... | -f]", {"a"}, "Unassign an account from an organization.",
                 "This will remove an account from an organization. All permissions and sessions for the "
                 "account in the organization are revoked.",
                 atMostOne, [](cmdline::Command& c, const std::vector<std::string>& args) {
                   assignUnassignOrgAccount(c, args, false);
                 });
  RegisterCommandFlag(account, un);
  // True is passed for the commands whose handlers ask for confirmation: unassign here and the two
  // MFA commands below, but not assign.
  selectionFlags(un, true);
  un.markRequired("account");

  subcommand(group, "select [org-id | org-name]", {"s", "switch"}, "Switch to a different organization",
             "Switch the current session to a different organization.\n\n"
             "When the organization requires MFA and it has not been set up for your account yet,\n"
             "you are asked to scan a QR code with your authenticator app and to enter a TOTP code.\n\n"
             "Examples:\n"
             "\tzelk organization select\n"
             "\tzelk organization select 2\n"
             "\tzelk organization select myorg",
             atMostOne, selectOrg);

  // A mere group without a handler of its own; the work is done by the two commands added to it.
  auto& mfa = subcommand(group, "mfa", {}, "Manage MFA enforcement for organizations",
                         "Manage Multi-Factor Authentication enforcement for organizations.",
                         cmdline::ArgRule::none(), nullptr);
  // This command and disable differ only in the boolean their lambda passes on, which selects both
  // the wording of the question and the endpoint.
  auto& en = subcommand(
      mfa, "enable [org-id,... | -f]", {}, "Enable MFA enforcement for an organization",
      "Enable MFA enforcement for an organization. All users in this organization will be "
      "required to set up MFA.",
      atMostOne, [](cmdline::Command& c, const std::vector<std::string>& args) { setOrgMFA(c, args, true); });
  selectionFlags(en, true);
  auto& dis = subcommand(
      mfa, "disable [org-id,... | -f]", {}, "Disable MFA enforcement for an organization",
      "Disable MFA enforcement for an organization. Users will no longer be required to have MFA "
      "enabled.",
      atMostOne,
      [](cmdline::Command& c, const std::vector<std::string>& args) { setOrgMFA(c, args, false); });
  selectionFlags(dis, true);
}

}  // namespace zelk::cmd
