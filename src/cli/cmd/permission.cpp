// The permissions family: one account's read and write access to one
// resource type within one organization, the role that overrides it, and
// the permissions that resource types require.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pkg/ds/org.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/permtypes.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Organization ID → account ID → the account as that organization lists it,
// with the role it holds there; built for one listing.
using RoleLookup = std::map<std::int64_t, std::map<std::int64_t, ds::Account>>;

RoleLookup& roleLookup() {
  static RoleLookup lookup;
  return lookup;
}

void fetchRoleLookup() {
  auto& lookup = roleLookup();
  lookup.clear();
  for (auto& org : fetchAll<ds::Org>(calls().Orgs())) {
    auto& members = lookup[org.id];
    for (auto& account : org.accounts) members[account.id] = std::move(account);
  }
}

// The lookup goes by the controller's flat IDs, not the nested records.
std::string overridingRole(const ds::Perm& p) {
  const auto& lookup = roleLookup();
  auto org = lookup.find(p.orgId);
  if (org == lookup.end()) return {};
  auto account = org->second.find(p.accountId);
  if (account == org->second.end() || account->second.role.id <= 0) return {};
  return nameID(account->second.role.name, account->second.role.id);
}

ds::Perm withResourceType(std::string resourceType) {
  ds::Perm p;
  p.resourceType = std::move(resourceType);
  return p;
}

const Family<ds::Perm>& perms() {
  static const Family<ds::Perm> f{
      .path = [](std::string_view id) { return calls().Perms(id); },
      .word = "perm",
      .missingTarget = "need at least a filter or Perm ID",
      .noMatch = "no matching perms found",
      .updateQuestion = "Update of %d permission(s) will affect access for the user(s), are you sure?",
      .deleteQuestion = "Deletion of %d permission(s) will affect access for the user(s), are you sure?",
      .columns =
          {
              {"ID", &ds::Perm::id},
              {"Resource Type", &ds::Perm::resourceType},
              {"Account", [](const ds::Perm& p) { return nameID(p.account.name, p.account.id); }},
              {"Org", [](const ds::Perm& p) { return nameID(p.org.name, p.org.id); }},
              {"Read", &ds::Perm::read},
              {"Write", &ds::Perm::write},
              {"Overridden By Role", overridingRole},
              {"Created", &ds::Perm::createdAt, Shown::Verbose},
              {"Updated", &ds::Perm::updatedAt, Shown::Verbose},
          },
      .fetchForRows = [](const std::vector<const ds::Perm*>&) { fetchRoleLookup(); },
      // Add takes every value, defaults included; update only those given.
      .flags =
          {
              bindFieldWith<ds::Perm, std::int64_t>(
                  "a", "account", "Account ID",
                  [](ds::Perm& p, const std::int64_t& id) { p.account.id = id; }),
              bindFieldWith<ds::Perm, std::int64_t>(
                  "o", "org", "Organization ID", [](ds::Perm& p, const std::int64_t& id) { p.org.id = id; }),
              bindField("r", "read", "Read permissions", &ds::Perm::read),
              bindField("w", "write", "Write permissions", &ds::Perm::write),
              bindField("", "revoke", "Revoke logged in sessions", &ds::Perm::revokeTokens),
          },
      .fromArgument = [](ds::Perm& p, const std::string& type) { p.resourceType = type; },
      .addTakesEveryFlag = true,
  };
  return f;
}

void addPerm(cmdline::Command& c, const std::vector<std::string>& args) {
  if (!confirmed("Adding permission will affect access for the user, are you sure?")) return;
  addFromArgument(perms(), c, args);
}

// Each body is a fresh permission from the stored values changed by the
// given flags; the stored revokeTokens is never carried over, and the ID
// travels in the path only.
void updatePerm(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = perms();
  updateWith<ds::Perm>(f, c, args, [&](const ds::Perm& stored) {
    ds::Perm p = withResourceType(stored.resourceType);
    p.read = stored.read;
    p.write = stored.write;
    p.account.id = stored.account.id;
    p.org.id = stored.org.id;
    applyFlags(f, c, kUpdate, p);
    return p;
  });
}

// The requirements of the comma-separated resource types, each piece as
// typed; no argument asks with an empty list.
void requiredPerms(cmdline::Command&, const std::vector<std::string>& args) {
  auto request = ds::List<ds::Perm>::present();
  if (!args.empty()) {
    for (std::string_view piece : splitIDs(args[0])) request.push_back(withResourceType(std::string(piece)));
  }
  auto answer = decodeBody<ds::PermRequirements>(sendRecord("POST", calls().PermsRequirements(), request));
  TableRows rows;
  rows.reserve(answer.size());
  for (const auto& [type, required] : answer) {
    std::string names;
    // The inner map is ordered by bytes already.
    for (const auto& entry : required) {
      if (!names.empty()) names += ", ";
      names += entry.first;
    }
    rows.push_back({type, std::move(names)});
  }
  ppTable({"Resource", "Required Permissions"}, rows);
}

// The permission registry's words, each on a line of its own behind a tab.
std::string withResourceTypes(std::string_view text) {
  std::string types;
  for (std::string_view word : ds::PermGetTypesSorted()) {
    if (!types.empty()) types += "\n\t";
    types += word;
  }
  std::string out(text);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, types);
  return out;
}

}  // namespace

void registerPermission(cmdline::Command&) {
  auto& group = topLevel("permission");
  // The top-level record's text names the registry's resource types at %s.
  group.longHelp = withResourceTypes(group.longHelp);
  const auto& f = perms();
  auto verbs = standardVerbs(
      group, f,
      {
          .list = VerbText{.shortHelp = "List permissions",
                           .longHelp = "List all permissions for the organization/system."},
          .add = VerbText{.use = "add [Type]",
                          .shortHelp = "Add new permission",
                          .longHelp = withResourceTypes(
                              "Add a new permission to the organization/system.\nValid permissions:\n\t%s")},
          .update = VerbText{.use = "update [Perm-id,... | -f]",
                             .shortHelp = "Update one or more permissions",
                             .longHelp = "Update an existing permission. Use flags to specify what should be "
                                         "updated."},
          .del = VerbText{.shortHelp = "Delete a permission.", .longHelp = "Delete a permission."},
          .inspect = VerbText{.shortHelp = "Inspect permission details for one or more permissions",
                              .longHelp = "Inspect details of one or more permissions (JSON output)."},
      });
  verbs.add->run = handler(addPerm);
  RegisterCommandFlag(yesFlag(), *verbs.add);
  verbs.update->run = handler(updatePerm);

  subcommand(group, "required", {"r", "req", "requirements"},
             "List requried permissions for given resource type(s).",
             "List all permissions required for one or more resource type(s).", cmdline::ArgRule::atMost(1),
             requiredPerms);
}

}  // namespace zelk::cmd
