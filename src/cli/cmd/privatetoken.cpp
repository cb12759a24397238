// The private tokens family: the tokens with which agents and routers join
// the controller, each listed with the components that run with it. The
// token text is shown: handing it out is what these commands are for.
#include <string>
#include <vector>

#include "pkg/ds/private_token.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/token_family.h"

namespace zelk::cmd {

namespace {

// Add and update send a fresh token with only its name.
ds::PrivateToken named(const std::string& name) {
  // Starting from a fresh record keeps the stored token text and timestamps out of the request
  // body.
  ds::PrivateToken t;
  t.name = name;
  return t;
}

// The descriptor shared by the standard verbs, the update and the inspect. It binds no flags: an
// add takes the name from its argument, and an update reads it from the -n flag registered
// separately.
const Family<ds::PrivateToken>& privateTokens() {
  using ds::PrivateToken;
  // Built once, on the first call; the lambdas inside run later, when a path, a cell or a row
  // fetch is needed.
  static const Family<PrivateToken> f{
      .path = [](std::string_view id) { return calls().PrivateTokens(id); },
      .word = "privateToken",
      .missingTarget = "need at least a filter or PrivateToken ID",
      .noMatch = "no matching PrivateTokens found",
      .updateQuestion = "Changing %d private token(s) are you sure?",
      .deleteQuestion = "Components using the token(s) will stop working. Delete %d Private Token(s)?",
      .columns =
          {
              {"ID", &PrivateToken::id},
              {"Name", &PrivateToken::name},
              {"Agents",
               [](const PrivateToken& t) {
                 // The cell reads the shared component lookup that fetchForRows fills, so that
                 // fetch must have run before any row is built. The token's ID is the key.
                 return componentsCell(tokenComponents().agents, t.id, ComponentForm::IDName);
               }},
              {"Routers",
               [](const PrivateToken& t) {
                 // Routers come from the same fetch as the agents, so both columns of a row show
                 // the same state of the controller.
                 return componentsCell(tokenComponents().routers, t.id, ComponentForm::IDName);
               }},
              {"Token", &PrivateToken::token},
              {"Created", &PrivateToken::createdAt, Shown::Verbose},
              {"Updated", &PrivateToken::updatedAt, Shown::Verbose},
          },
      .ownerType = "privatetoken",
      .fetchForRows = [](const std::vector<const PrivateToken*>&) { fetchTokenComponents(); },
      .fromArgument = [](PrivateToken& t, const std::string& name) { t.name = name; },
  };
  return f;
}

// Only the name can change; without -n each token keeps its own.
void updatePrivateToken(cmdline::Command& c, const std::vector<std::string>& args) {
  // The callback turns each stored token into the body to send for it. It captures the command by
  // reference, which holds because it is used within this call.
  updateWith<ds::PrivateToken>(privateTokens(), c, args, [&c](const ds::PrivateToken& t) {
    // The test is whether -n was given, not whether it has text, so an empty value given with -n
    // is sent as an empty name. One name serves the whole selection: three tokens updated with -n
    // edge all end up named "edge".
    return named(c.changed("name") ? state().name : t.name);
  });
}

}  // namespace

void registerPrivateToken(cmdline::Command&) {
  auto& group = topLevel("privatetoken");
  // Replaces whatever long help the top-level record came with; the verbs get their own texts
  // below.
  group.longHelp =
      "Handle private token related tasks.\n"
      "Private tokens can only be created and deleted, never updated. If a new token is required, generate a "
      "new token by\n"
      "adding a new private token.\n\n"
      "WARNING: If a private token is deleted, components using this token will not be usable until they "
      "have been\n"
      "updated with a new token.\n\n"
      "Examples:\n"
      "\tzelk privatetoken inspect 1\n"
      "\tzelk privatetoken list\n"
      "\tzelk privatetoken add myName\n"
      "\tzelk privatetoken delete 1";
  const auto& f = privateTokens();
  // The verbs are kept because update and inspect are adjusted afterwards, which can only happen
  // once they exist.
  auto verbs = standardVerbs(
      group, f,
      {
          .list = VerbText{.shortHelp = "List private tokens",
                           .longHelp = "List all private tokens for the organization/system."},
          .add =
              VerbText{.use = "add [name]",
                       .shortHelp = "Add a new private token",
                       .longHelp = "Add a new private token to the system. This generates a new token that "
                                   "should be kept secret and used\n"
                                   "to start components such as agents and routers."},
          .update =
              VerbText{.shortHelp = "Update a private token",
                       .longHelp = "Update an existing Private Token. Note that the token itself cannot "
                                   "be updated."},
          .del = VerbText{.shortHelp = "Delete a private token.",
                          .longHelp = "Delete a private token. This will make all components that are using "
                                      "this token stop working with the controller."},
          .inspect = VerbText{.shortHelp = "Inspect details for one or more private tokens.",
                              .longHelp = "Inspect details of one or more private tokens, JSON output."},
      });
  // An update without flags is allowed: it sends the current names.
  verbs.update->preRun = {};
  // Puts the name-only update in place of the standard handler, so that the body is built by named
  // and not from the descriptor's flags, of which there are none.
  verbs.update->run = handler(updatePrivateToken);
  // The update handler asks whether "name" was changed and then reads state().name, so the flag
  // has to be registered on this verb for a new name to get through.
  RegisterCommandFlag(nameFlag(), *verbs.update);
  // Inspect goes through the helper for token families, working from the same descriptor as the
  // other verbs.
  inspectEachToken(f, *verbs.inspect);
}

}  // namespace zelk::cmd
