// The roles family: the list with scope, rights and owners, add and update
// from templates and permission entries, and the templates.
#include "src/cli/cmd/role.h"

#include <fmt/format.h>

#include "pkg/ds/role.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"

namespace zelk::cmd {

namespace {

using ds::Role;

// Each call sends its own GET, as no result is kept here. The --template flag and the templates
// subcommand both go through it.
std::vector<Role> getTemplates() {
  return decodeBody<std::vector<Role>>(apiRequest("GET", calls().RolesTemplates()));
}

// One line per right, in record order.
template <class F>
std::string rightsCell(const Role& r, F cell) {
  // The cells of one role are built from the same rights in the same order, so line n of Resource
  // Type, Read and Write belongs to the same right. A role with tags rw and then router r gives
  // the types tags, router, the reads true, true and the writes true, false, with cellText
  // choosing how the booleans are written.
  std::vector<std::string> lines;
  for (const auto& a : r.accessRights) lines.push_back(cell(a));
  return joinLines(lines);
}
std::string typesCell(const Role& r) {
  return rightsCell(r, [](const ds::AccessRight& a) { return a.resourceType; });
}
std::string readsCell(const Role& r) {
  return rightsCell(r, [](const ds::AccessRight& a) { return cellText(a.read); });
}
std::string writesCell(const Role& r) {
  return rightsCell(r, [](const ds::AccessRight& a) { return cellText(a.write); });
}

// The role's rights, then `more`, a later right of a resource type winning.
void mergeRights(Role& r, const std::vector<ds::AccessRight>& more) {
  // The table is keyed by resource type, so the order of the two putAll calls decides who wins. A
  // right is replaced whole and the flags of the two are not combined. If the role holds tags rw
  // and `more` holds tags r and router r, the result is router r, tags r.
  RightsTable rights;
  rights.putAll(r.accessRights);
  rights.putAll(more);
  // Even with an empty `more` this has an effect: the rights come back sorted by resource type
  // with one right per type, and an empty result is a present list, written as [] in the request.
  r.accessRights = rights.list();
}

// Describes roles to the shared family code. The handlers below pass this same object around, so a
// column, flag or question changed here changes for the verbs built on it.
const Family<Role>& roles() {
  using S = Shown;
  // Built on the first call and kept for the whole run, which is why a reference can be returned.
  // In the Scope column an organization ID of 0 or less reads System, and 1 or more reads
  // Organization. The rights columns are marked Verbose, so the handlers that want them shown must
  // turn verbose on.
  static const Family<Role> f{
      .path = [](std::string_view id) { return calls().Roles(id); },
      .word = "role",
      .missingTarget = "need at least a filter or role ID",
      .noMatch = "no matching roles found",
      .updateQuestion =
          "Updating a roles permissions will affect all users/sessions connected to the role, would "
          "you like to continue?",
      .deleteQuestion =
          "Deletion of %d role(s) will apply regular permissions to affected users, are you sure?",
      .columns =
          {
              {"ID", &Role::id},
              {"Name", &Role::name},
              {"Scope", [](const Role& r) { return std::string(r.orgId < 1 ? "System" : "Organization"); }},
              {"Description", &Role::description},
              {"Resource Type", typesCell, S::Verbose},
              {"Read", readsCell, S::Verbose},
              {"Write", writesCell, S::Verbose},
              {"Created", &Role::createdAt, S::Verbose},
              {"Updated", &Role::updatedAt, S::Verbose},
          },
      .ownerType = "role",
      // The template's rights, then each -p entry, over the role's own.
      .flags =
          {
              bindField<Role, std::string>("d", "description", "provide a description for the role",
                                           &Role::description),
              bindDescriptor<Role, std::string>(nameFlag(),
                                                [](Role& r, const std::string& name) { r.name = name; }),
              bindFieldWith<Role, std::string>(
                  "", "template", "use a template to populate permissions for the role",
                  [](Role& r, const std::string& name) {
                    // The list needs a name of its own because the pointer found next points into
                    // it, and it must live until the rights are merged.
                    const auto templates = getTemplates();
                    const Role* t = findTemplate(templates, name);
                    // An unknown name stops here, before this flag has changed the role.
                    if (!t) throw Error(fmt::format("role with name: {} doesn't exist", name));
                    // Only the rights are taken over; the template's name and description stay
                    // behind. For a resource type the role already holds, the template's right
                    // wins.
                    mergeRights(r, t->accessRights);
                  }),
              bindFieldWith<Role, std::vector<std::string>>(
                  "p", "perms",
                  "perms defines the set of read and write permissions that the role has access to for each "
                  "resource",
                  [](Role& r, const std::vector<std::string>& entries) {
                    // The entries are all parsed before the role is touched, so one malformed
                    // entry throws and leaves the role's rights as they were.
                    std::vector<ds::AccessRight> rights;
                    // Entry order is kept, so when a resource type is given twice the later entry
                    // stands.
                    for (const auto& entry : entries) rights.push_back(parsePermEntry(entry));
                    mergeRights(r, rights);
                  }),
          },
      .fromArgument =
          [](Role& r, const std::string& name) {
            r.name = name;
            // A new role starts with a present, empty list rather than an absent one, so an add
            // without --template or -p still sends its rights as [].
            r.accessRights = ds::List<ds::AccessRight>::present();
          },
  };
  return f;
}

void listTemplates(cmdline::Command&, const std::vector<std::string>&) {
  TableRows rows;
  for (const auto& t : getTemplates())
    rows.push_back({t.name, t.description, typesCell(t), readsCell(t), writesCell(t)});
  // The headers must keep the order in which the cells are pushed above, since nothing but the
  // position ties them together.
  ppTable({"Name", "Description", "Resource Type", "Read", "Write"}, rows);
}

}  // namespace

void registerRole(cmdline::Command&) {
  // Looks up the existing roles command rather than creating one, so its fixed record must already
  // be in the tree when this runs.
  auto& group = topLevel("roles");
  // The returned verbs give access to the commands just created; add and update get their own run
  // handlers below, in place of whatever the shared code set.
  auto verbs = standardVerbs(
      group, roles(),
      {
          .list = VerbText{.shortHelp = "List roles",
                           .longHelp = "List all roles within the organization/system."},
          .add =
              VerbText{.shortHelp = "Add new role", .longHelp = "Add a new role to the organization/system."},
          .update =
              VerbText{.shortHelp = "Update one or more roles",
                       .longHelp = "Update an existing role. Use flags to specify what should be updated."},
          .del = VerbText{.shortHelp = "Delete a role",
                          .longHelp = "Remove one or more roles that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect role details for one or more roles",
                              .longHelp = "Inspect details of one or more roles (JSON output)."},
      });
  // The list that closes add and update shows the rights.
  verbs.add->run = handler([](cmdline::Command& c, const std::vector<std::string>& args) {
    // The rights columns are Verbose ones, so without this the closing table would leave out the
    // permissions just given.
    state().verbose = true;
    addFromArgument(roles(), c, args);
  });
  RegisterCommandFlag(filterFlag(), *verbs.add);
  RegisterCommandFlag(yesFlag(), *verbs.add);
  // The rights go out in the table's order even when no flag changes them.
  verbs.update->run = handler([](cmdline::Command& c, const std::vector<std::string>& args) {
    update<Role>(roles(), c, args, [&c](Role& r) {
      // The flags come first, since --template and -p change the rights, and the merge after them
      // puts the final set in order. Stored rights router, agent go out as agent, router even if
      // just the description was changed.
      applyFlags(roles(), c, kUpdate, r);
      mergeRights(r, {});
      // Set while a role is being edited and not before update starts, so what update does ahead
      // of the first role still sees the user's own verbose setting.
      state().verbose = true;
    });
  });

  auto& tm = subcommand(group, "templates", {"t", "tmpl", "templ"}, "List templates",
                        "List templates for roles", cmdline::ArgRule::atMost(1), listTemplates);
  RegisterCommandFlag(filterFlag(), tm);
}

}  // namespace zelk::cmd
