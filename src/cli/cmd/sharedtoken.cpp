// The shared tokens family: tokens through which one organization lets
// others use the components of one of its private tokens, listed with those
// components and the organizations that use them, and taken into use by the
// receiving organizations. The token text is shown: handing it out is what
// these commands are for.
#include <string>
#include <vector>

#include "pkg/ds/shared_token.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/token_family.h"

namespace zelk::cmd {

namespace {

// Storage that outlives registration, because the --private-token-id flag is given its address and
// fills it at parse time. updateSharedToken reads it after checking that the flag was given, so an
// absent flag leaves the token's current private token in place instead of sending the initial 0.
std::int64_t& privateTokenFlag() {
  static std::int64_t id = 0;
  return id;
}

// Add and update send a fresh token with only its name and the nested
// private token's ID; the flat privateTokenId stays 0.
ds::SharedToken forPrivateToken(const std::string& name, std::int64_t privateTokenId) {
  ds::SharedToken t;
  t.name = name;
  t.privateToken.id = privateTokenId;
  return t;
}

// An owner ID of 0 gives "[system]"; otherwise the cell joins the owner's name and ID through
// nameID.
std::string ownerCell(const ds::SharedToken& t) {
  return t.ownerOrg.id != 0 ? nameID(t.ownerOrg.name, t.ownerOrg.id) : std::string("[system]");
}

// A component belongs to a shared token through the private token it shares.
std::string agentsCell(const ds::SharedToken& t) {
  // The lookup key is the ID of the private token, not t.id. tokenComponents() is read here
  // without a fetch, so fetchTokenComponents(), which the family calls from fetchForRows, has to
  // run before the cells are built.
  return componentsCell(tokenComponents().agents, t.privateToken.id, ComponentForm::NameID);
}
std::string routersCell(const ds::SharedToken& t) {
  return componentsCell(tokenComponents().routers, t.privateToken.id, ComponentForm::NameID);
}

// The one description from which the handlers below and standardVerbs work: paths, messages,
// columns and the fetch for the rows. It is built on the first call and then shared by reference.
// Cells that need more than a plain field are functions of the token, such as Users, which counts
// sharedOrgs, so three organizations show as 3.
const Family<ds::SharedToken>& sharedTokens() {
  using ds::SharedToken;
  static const Family<SharedToken> f{
      .path = [](std::string_view id) { return calls().SharedTokens(id); },
      .word = "sharedToken",
      .missingTarget = "need at least a filter or SharedToken ID",
      .noMatch = "no matching SharedTokens found",
      .updateQuestion = "Changing %d shared token(s), are you sure?",
      .deleteQuestion = "Components using the token(s) will stop working. Delete %d Shared Token(s)?",
      .columns =
          {
              {"ID", &SharedToken::id},
              {"Name", &SharedToken::name},
              {"Agents", agentsCell},
              {"Routers", routersCell},
              {"Token", &SharedToken::token},
              {"Users", [](const SharedToken& t) { return std::to_string(t.sharedOrgs.size()); }},
              {"Owner", ownerCell},
              {"Private Token",
               [](const SharedToken& t) { return idName(t.privateToken.id, t.privateToken.name); }},
              {"Created", &SharedToken::createdAt, Shown::Verbose},
              {"Updated", &SharedToken::updatedAt, Shown::Verbose},
          },
      .ownerType = "sharedtoken",
      .fetchForRows = [](const std::vector<const SharedToken*>&) { fetchTokenComponents(); },
  };
  return f;
}

// Relies on the exact(2) rule set in registerSharedToken, since args[0] and args[1] are read
// without a size check. For add myName 2 the body carries the name myName and privateToken.id 2.
void addSharedToken(cmdline::Command& c, const std::vector<std::string>& args) {
  std::int64_t privateTokenId = 0;
  // parseInt reports failure through its return value, so text such as abc ends the command before
  // a request goes out. This tests the form of the ID; whether that private token exists is not
  // checked here.
  if (cmdline::parseInt(args[1], privateTokenId)) throw Error("privateToken ID must be a valid ID");
  add(sharedTokens(), c, forPrivateToken(args[0], privateTokenId));
}

// Takes a token of another organization into use: a PUT of the token alone
// to the collection, then every shared token the controller lists.
void useSharedToken(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::SharedToken t;
  t.token = args[0];
  sendRecord("PUT", calls().SharedTokens(), t);
  list(sharedTokens(), c);
}

// The callback builds one body per matched token, taking each of the two values from its flag if
// given and from the token itself otherwise. For a token named lab on private token 2,
// --private-token-id 5 sends lab and 5, while --name alone keeps the 2.
void updateSharedToken(cmdline::Command& c, const std::vector<std::string>& args) {
  // Read once because it decides two things: which private token ID goes into the body, and
  // whether the warning about lost access is passed to updateWith. A change of name alone passes
  // an empty warning.
  const bool newPrivateToken = c.changed("private-token-id");
  updateWith<ds::SharedToken>(
      sharedTokens(), c, args,
      [&](const ds::SharedToken& t) {
        return forPrivateToken(c.changed("name") ? state().name : t.name,
                               newPrivateToken ? privateTokenFlag() : t.privateToken.id);
      },
      newPrivateToken ? "Updating private token for a shared token could result in lost access to "
                        "agents/routers for organizations, are you sure?"
                      : "");
}

}  // namespace

void registerSharedToken(cmdline::Command&) {
  auto& group = topLevel("sharedtoken");
  group.longHelp =
      "Handle Shared Token related tasks.\n"
      "Shared tokens can only be created and deleted, never updated. If a new token is required, generate a "
      "new token by\n"
      "adding a new shared token.\n\n"
      "A shared token is used to share components (agents/routers) between organizations without sharing "
      "the\n"
      "actual private-token. Multiple organizations can use the same shared token. The shared token must be "
      "given\n"
      "to the organizations that should be able to use the components.\n\n"
      "WARNING: If you own a token and delete it, all users of that token will no longer have access to the\n"
      "components related to the deleted token.\n\n"
      "Examples:\n"
      "\tzelk sharedtoken inspect 1\n"
      "\tzelk sharedtoken list\n"
      "\tzelk sharedtoken add myName 2\n"
      "\tzelk sharedtoken delete 1";
  const auto& f = sharedTokens();
  auto verbs = standardVerbs(
      group, f,
      {
          .list = VerbText{.shortHelp = "List shared tokens",
                           .longHelp = "List all shared tokens for the organization/system."},
          .add = VerbText{.use = "add [name] [privateToken-id]",
                          .shortHelp = "Add a new shared token",
                          .longHelp = "Add a new shared token to the system. This generates a new token that "
                                      "can be shared with organizations\n"
                                      "that requires access to the components that uses the given "
                                      "private-token.",
                          .args = cmdline::ArgRule::exact(2)},
          .update =
              VerbText{.shortHelp = "Update a private token",
                       .longHelp = "Update an existing Shared Token. Note that the token itself cannot be "
                                   "updated."},
          .del =
              VerbText{.shortHelp = "Delete a shared token.",
                       .longHelp = "Delete a shared token. Revokes access to the components related to this "
                                   "token."},
          .inspect = VerbText{.shortHelp = "Inspect details for one or more shared tokens.",
                              .longHelp = "Inspect details of one or more shared tokens, JSON output."},
      });
  // Assigned after standardVerbs so that addSharedToken is what runs: the ID in the second
  // argument needs parsing of its own.
  verbs.add->run = handler(addSharedToken);
  // An update without flags is allowed: it sends the current values.
  verbs.update->preRun = {};
  verbs.update->run = handler(updateSharedToken);
  RegisterCommandFlag(nameFlag(), *verbs.update);
  RegisterCommandFlag(
      flagType<std::int64_t>{"p", "private-token-id", "Private Token ID", 0, &privateTokenFlag()},
      *verbs.update);
  inspectEachToken(f, *verbs.inspect);

  // The exact(1) rule is what lets useSharedToken read args[0] unchecked.
  subcommand(group, "use [shared_token_uid]", {}, "use a shared token",
             "Use a token generated by another organization to get access to the specific "
             "components(agents/routers).",
             cmdline::ArgRule::exact(1), useSharedToken);
}

}  // namespace zelk::cmd
