// The roles family: list with scope, rights and owners, inspect, add and
// update from templates and permission entries, delete, and the templates.
#include <fmt/format.h>

#include "pkg/ds/role.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/account.h"
#include "src/cli/cmd/families.h"
#include "src/cli/cmd/role.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

struct RoleFlags {
  std::string description;
  std::vector<std::string> perms;
  std::string templateName;
};

RoleFlags& roleFlags() {
  static RoleFlags f;
  return f;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

std::vector<ds::Role> getTemplates() {
  return decodeBody<std::vector<ds::Role>>(apiRequest("GET", calls().RolesTemplates()));
}

// The Resource Type, Read and Write cells: one line per right, in record order.
void rightsCells(const ds::Role& r, TableRow& row) {
  std::vector<std::string> types, reads, writes;
  for (const auto& a : r.accessRights) {
    types.push_back(a.resourceType);
    reads.emplace_back(boolText(a.read));
    writes.emplace_back(boolText(a.write));
  }
  row.push_back(joinLines(types));
  row.push_back(joinLines(reads));
  row.push_back(joinLines(writes));
}

Table roleTable(const std::vector<const ds::Role*>& roles) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "Name", "Scope", "Description"};
  if (verbose) t.headers.insert(t.headers.end(), {"Resource Type", "Read", "Write", "Created", "Updated"});
  Owners owners = ownershipHeaders("role");
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  t.rows.reserve(roles.size());
  for (const ds::Role* r : roles) {
    TableRow row{std::to_string(r->id), r->name, r->orgId < 1 ? "System" : "Organization", r->description};
    if (verbose) {
      rightsCells(*r, row);
      row.push_back(formatTime(r->createdAt));
      row.push_back(formatTime(r->updatedAt));
    }
    auto cells = addOwnersToOutput(owners.ownerships, r->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Role>& roles() {
  static const Family<ds::Role> f{
      .path = [](std::string_view id) { return calls().Roles(id); },
      .missingTarget = "need at least a filter or role ID",
      .noMatch = "no matching roles found",
      .updateQuestion =
          "Updating a roles permissions will affect all users/sessions connected to the role, would "
          "you like to continue?",
      .deleteQuestion =
          "Deletion of %d role(s) will apply regular permissions to affected users, are you sure?",
      .table = roleTable,
  };
  return f;
}

// Name, description and the merged rights: the role's own, then the
// template's, then each -p entry, a later right of a resource type winning.
// The closing list of add and update shows the rights.
void addUpdateRole(cmdline::Command& c, ds::Role& r) {
  const auto& f = roleFlags();
  if (c.changed("description")) r.description = f.description;
  if (c.changed("name")) r.name = state().name;
  RightsTable rights;
  rights.putAll(r.accessRights);
  if (c.changed("template")) {
    const auto templates = getTemplates();
    const ds::Role* t = findTemplate(templates, f.templateName);
    if (!t) throw Error(fmt::format("role with name: {} doesn't exist", f.templateName));
    rights.putAll(t->accessRights);
  }
  if (c.changed("perms")) {
    for (const auto& entry : f.perms) rights.put(parsePermEntry(entry));
  }
  r.accessRights = rights.list();
}

void listRoles(cmdline::Command& c, const std::vector<std::string>&) {
  list(roles(), c);
}

void inspectRoles(cmdline::Command&, const std::vector<std::string>& args) {
  inspect(roles(), args);
}

void addRole(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::Role r;
  r.name = args[0];
  addUpdateRole(c, r);
  auto& s = state();
  auto created = decodeBody<ds::Role>(apiRequest("POST", calls().Roles(), ds::encode(r)));
  s.verbose = true;
  s.selectedIDs.insert(created.id);
  s.showOnlySelected = true;
  listRoles(c, {});
}

void updateRole(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = roles();
  auto records = resolveOrFail(f, args);
  if (!confirmed(f.updateQuestion, records.size())) return;
  for (auto& r : records) {
    addUpdateRole(c, r);
    apiRequest("PUT", f.path(std::to_string(r.id)), ds::encode(r));
    state().verbose = true;
  }
  closingList(f, c);
}

void deleteRole(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(roles(), c, args);
}

void listTemplates(cmdline::Command&, const std::vector<std::string>&) {
  TableRows rows;
  for (const auto& t : getTemplates()) {
    TableRow row{t.name, t.description};
    rightsCells(t, row);
    rows.push_back(std::move(row));
  }
  ppTable({"Name", "Description", "Resource Type", "Read", "Write"}, rows);
}

}  // namespace

void registerRole(cmdline::Command&) {
  auto& group = topLevel("roles");
  group.longHelp =
      "Handle role related tasks.\n\n"
      "Roles combine permissions into one entity that can be assigned to user accounts and long-lived\n"
      "sessions within organizations. A change to a role's permissions applies automatically to all\n"
      "accounts and sessions associated with it.\n\n"
      "Examples:\n"
      "\tzelk roles inspect 1\n"
      "\tzelk roles list\n"
      "\tzelk roles templates\n"
      "\tzelk roles add myrole --template organizationAdmin\n"
      "\tzelk roles add myrole --template organizationAdmin --perms zemgroup:r\n"
      "\tzelk roles update 1 --perms agent:rw --perms file:r --perms zemgroup:w --perms router:-";
  auto& f = roleFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::string> description{"d", "description", "provide a description for the role", "",
                                          &f.description};
  const flagType<std::vector<std::string>> perms{
      "p",
      "perms",
      "perms defines the set of read and write permissions that the role has access to for each resource",
      {},
      &f.perms};
  const flagType<std::string> templateName{
      "", "template", "use a template to populate permissions for the role", "", &f.templateName};

  auto& ls =
      subcommand(group, "list", {"ls", "l"}, "List roles", "List all roles within the organization/system.",
                 cmdline::ArgRule::none(), listRoles);
  selectionFlags(ls);
  RegisterCommandFlag(verboseFlag(), ls);

  auto& insp =
      subcommand(group, "inspect [role-id,... | -f]", {"i"}, "Inspect role details for one or more roles",
                 "Inspect details of one or more roles (JSON output).", atMostOne, inspectRoles);
  selectionFlags(insp);
  useInspectUsage(insp);

  auto& ad = subcommand(group, "add [Name]", {"a"}, "Add new role",
                        "Add a new role to the organization/system.", cmdline::ArgRule::exact(1), addRole);
  RegisterCommandFlag(nameFlag(), ad);
  RegisterCommandFlag(description, ad);
  RegisterCommandFlag(perms, ad);
  RegisterCommandFlag(templateName, ad);
  RegisterCommandFlag(filterFlag(), ad);
  RegisterCommandFlag(yesFlag(), ad);

  auto& upd = subcommand(group, "update [role-id,... | -f]", {"u"}, "Update one or more roles",
                         "Update an existing role. Use flags to specify what should be updated.", atMostOne,
                         updateRole);
  upd.preRun = requireFlags;
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(description, upd);
  RegisterCommandFlag(perms, upd);
  RegisterCommandFlag(templateName, upd);
  selectionFlags(upd, true);

  auto& del = subcommand(group, "delete [role-id,... | -f]", {"d", "del", "rm"}, "Delete a role",
                         "Remove one or more roles that are not in use.", atMostOne, deleteRole);
  selectionFlags(del, true);

  auto& tm = subcommand(group, "templates", {"t", "tmpl", "templ"}, "List templates",
                        "List templates for roles", atMostOne, listTemplates);
  RegisterCommandFlag(filterFlag(), tm);
}

}  // namespace zelk::cmd
