// The identity providers family: the OpenID Connect client settings through
// which an organization's users log in, and the mapping of the provider's
// UIDs to roles. The client secret is never shown.
#include "src/cli/cmd/idp.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

// Manages identity provider records, including the mapping of provider UIDs to role IDs. idps()
// describes the record once, with its columns and flags, and standardVerbs derives the commands
// from that description. The mapping is handled in both directions: parseUIDToRoles reads the
// flag's text, and uidRoleCell prints the stored list in the same notation. Flags are applied in
// the descriptor's order, and setUIDToRoles consults the running command to refuse a contradictory
// pair before it touches the record.
ds::List<ds::UIDToRole> parseUIDToRoles(std::string_view value) {
  // present() makes a list that exists even without entries, which sets it apart from one that was
  // never set.
  ds::List<ds::UIDToRole> out = ds::List<ds::UIDToRole>::present();
  for (std::string_view piece : splitIDs(value)) {
    // Only the first colon splits, so a UID cannot contain one: x-y-z:12 gives UID x-y-z and role
    // ID 12, while a:b:1 gives UID a and leaves b:1 to parseID.
    auto colon = piece.find(':');
    if (colon == std::string_view::npos)
      throw Error(fmt::format("Invalid format for UID To Role: [{}]\n", piece));
    // colon + 1 stays in range: for a piece that ends in its colon it equals the length, and
    // substr returns an empty text for parseID to judge.
    out.push_back({.uid = std::string(piece.substr(0, colon)), .roleID = parseID(piece.substr(colon + 1))});
  }
  return out;
}

namespace {

// Tests for a running command first, so outside of one no flag counts as given and no null pointer
// is followed.
bool given(std::string_view flag) {
  return state().running && state().running->changed(flag);
}

// -u replaces the whole mapping; with --clear-uid-role beside it nothing is
// sent.
void setUIDToRoles(ds::IDP& idp, const std::string& value) {
  // Comes before the parsing, so with both flags present this message wins over a fault in the
  // value.
  if (given("clear-uid-role"))
    throw Error(fmt::format("flags: {} and {}, cannot be used together", "uid-role", "clear-uid-role"));
  // The assignment happens only after the whole value has parsed; a bad piece throws and leaves
  // the record's mapping as it was.
  idp.uidToRoles = parseUIDToRoles(value);
}

// Prints one mapping per line in stored order, each as uid:roleID, the form that -u accepts.
std::string uidRoleCell(const ds::IDP& idp) {
  std::vector<std::string> lines;
  lines.reserve(idp.uidToRoles.size());
  for (const auto& m : idp.uidToRoles) lines.push_back(fmt::format("{}:{}", m.uid, m.roleID));
  return joinLines(lines);
}

// The static is built on first use and shared from then on. The two mapping flags stand last, and
// clearing is bound for update only, as a new provider has no stored mapping to clear.
const Family<ds::IDP>& idps() {
  using ds::IDP;
  static const Family<IDP> f{
      .path = [](std::string_view id) { return calls().IDPs(id); },
      .word = "idp",
      .missingTarget = "need at least a filter or IDP ID",
      .noMatch = "no matching IDPs found",
      .updateQuestion = "Changing %d IDP(s), are you sure?",
      .deleteQuestion = "Delete %d IDP(s)?",
      .columns =
          {
              {"ID", &IDP::id},
              {"Org ID", &IDP::orgId},
              {"Client ID", &IDP::clientId},
              {"Client Secret", [](const IDP& i) { return ds::maskSecret(i.clientSecret); }},
              {"BaseURL", &IDP::baseURL},
              {"Scopes", &IDP::scopes},
              {"Identifier", &IDP::identifier, Shown::Verbose},
              {"Role Required", &IDP::roleRequired, Shown::Verbose},
              {"UID Role", uidRoleCell, Shown::Verbose},
              {"Created", &IDP::createdAt, Shown::Verbose},
              {"Updated", &IDP::updatedAt, Shown::Verbose},
          },
      .ownerType = "idp",
      // Applied in this order, each only when given.
      .flags =
          {
              bindField("", "client-id", "Identity Provider Client ID", &IDP::clientId),
              bindField("", "client-secret", "Identity Provider Client Secret", &IDP::clientSecret),
              bindField("", "base-url", "Identity Provider Client BaseURL", &IDP::baseURL),
              bindField("", "scopes",
                        "Identity Provider Scopes, space separated string (Example: \"offline_access "
                        "other_scopes\")",
                        &IDP::scopes),
              bindField("i", "identifier",
                        "defines the identifier within the claims containing the UIDs used by the identity "
                        "provider",
                        &IDP::identifier),
              bindField("o", "org", "Organization ID", &IDP::orgId),
              bindField("r", "role-required",
                        "Allow logins only from users whose UID matches the specified role configuration.",
                        &IDP::roleRequired),
              bindFieldWith<IDP, std::string>(
                  "u", "uid-role", "connect UIDs from a provider to a specific role ID within the controller",
                  setUIDToRoles),
              // Given at all, whatever its value, it clears the mapping.
              bindFieldWith<IDP, bool>(
                  "", "clear-uid-role", "clear the UIDs to role IDs mapping",
                  [](IDP& i, const bool&) { i.uidToRoles = ds::List<ds::UIDToRole>::present(); }, false,
                  kUpdate),
          },
  };
  return f;
}

}  // namespace

// The descriptor sets no fromArgument, so a provider is described by flags alone and add refuses
// positional arguments.
void registerIdp(cmdline::Command&) {
  auto& group = topLevel("idp");
  group.longHelp =
      "Handle Identity Provider related tasks.\n\n"
      "Examples:\n"
      "\tzelk idp inspect 1\n"
      "\tzelk idp list\n"
      "\tzelk idp add --org 1 --base-url https://idp.example.com/realms/demo --client-id demo "
      "--client-secret <client-secret> --scopes offline_access --identifier groups --uid-role x-y-z:1\n"
      "\tzelk idp delete 1\n"
      "\tzelk idp update 1 --org 1 --client-secret <new-client-secret>";
  // No handler is replaced afterwards, so the returned verbs are not kept: every verb, update
  // included, runs the standard path.
  standardVerbs(
      group, idps(),
      {
          .list = VerbText{.shortHelp = "List idps",
                           .longHelp = "List all Identity providers for the organization/system."},
          .add = VerbText{.use = "add",
                          .shortHelp = "Add new Identity Provider",
                          .longHelp = "Add a new Identity Provider to the system.",
                          .args = cmdline::ArgRule::none()},
          .update = VerbText{.use = "update [IDP-id,... | -f]",
                             .shortHelp = "Update one or more Identity Providers",
                             .longHelp = "Update an existing Identity Provider. Use flags to specify what "
                                         "should be updated."},
          .del = VerbText{.shortHelp = "Delete an Identity Provider.",
                          .longHelp = "Delete an Identity Provider"},
          .inspect =
              VerbText{.shortHelp = "Inspect Identity Provider details for one or more Identity Providers",
                       .longHelp = "Inspect details of one or more Identity Providers (JSON output)."},
      });
}

}  // namespace zelk::cmd
