// The accounts family: the list with every organization membership, and
// lock and unlock with their preview.
#include "src/cli/cmd/account.h"

#include <cstdio>

#include "pkg/ds/account.h"
#include "pkg/ds/org.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"

namespace zelk::cmd {

namespace {

using ds::Account;

// The organizations of one listing, read without the filter.
std::vector<ds::Org>& listedOrgs() {
  // A column function is handed nothing but the account, so the organizations reach orgCell
  // through this process-wide list. The family's fetchForRows replaces its whole content.
  static std::vector<ds::Org> orgs;
  return orgs;
}

// One line per membership, the organizations in the order answered.
std::string orgCell(const Account& account) {
  std::vector<std::string> lines;
  for (const auto& org : listedOrgs()) {
    for (const auto& member : org.accounts) {
      // Membership is recorded on the organization, not on the account, so every cell walks the
      // members of all listed organizations. An account in two organizations gets two lines, one
      // in none contributes no line.
      if (member.id != account.id) continue;
      std::string line = nameID(org.name, org.id);
      // A role ID below 1 stands for no role, which is also what --clear-role stores, and leaves
      // only the organization on the line.
      if (member.role.id >= 1) line += ", Role: " + nameID(member.role.name, member.role.id);
      lines.push_back(std::move(line));
    }
  }
  return joinLines(lines);
}

// The description that the shared verbs and the lock commands work from: request paths, texts,
// columns and flags. It is built on the first call and then shared by reference, and its flags
// hold callbacks that write into whichever account they are given.
const Family<Account>& accounts() {
  static const Family<Account> f{
      .path = [](std::string_view id) { return calls().Accounts(id); },
      .word = "account",
      .missingTarget = "need at least a filter or Account ID",
      .noMatch = "no matching accounts found",
      .updateQuestion = "Update %d account(s)?",
      .deleteQuestion = "Delete %d account(s)?",
      .columns =
          {
              {"ID", &Account::id},
              {"Name", &Account::name},
              {"Org", orgCell},
              {"Email", &Account::email},
              {"Account Type",
               [](const Account& a) { return std::string(ds::AccountTypeText(a.accountType)); }},
              {"Locked", &Account::locked},
              {"MFA", &Account::mfaEnabled},
              {"Created", &Account::createdAt},
              {"Updated", &Account::updatedAt},
          },
      .fetchForRows =
          [](const std::vector<const Account*>&) { listedOrgs() = fetchAll<ds::Org>(calls().Orgs()); },
      // --clear-role comes before -r, so that -r wins over it; given at all,
      // even as false, it clears.
      .flags =
          {
              bindDescriptor<Account, std::string>(
                  nameFlag(), [](Account& a, const std::string& name) { a.name = name; }, kUpdate),
              bindDescriptor<Account, bool>(lockFlag(),
                                            [](Account& a, const bool& lock) { a.locked = lock; }),
              bindField<Account, std::string>("", "password", "Password to set", &Account::password),
              bindField<Account, std::string>("", "email", "Email to set", &Account::email),
              bindFieldWith<Account, bool>(
                  "", "clear-role", "clear role from account", [](Account& a, const bool&) { a.role.id = 0; },
                  false, kUpdate),
              bindDescriptor<Account, std::int64_t>(
                  roleFlag(), [](Account& a, const std::int64_t& id) { a.role.id = id; }),
          },
      .fromArgument = [](Account& a, const std::string& name) { a.name = name; },
  };
  return f;
}

// Lock and unlock: the preview of the affected accounts, the question, one
// PUT each without the filter, and the changed accounts listed.
void lockUnlock(cmdline::Command& c, const std::vector<std::string>& args, bool lock) {
  const auto& f = accounts();
  // Resolved once, before the question, so that the number asked about and the accounts sent below
  // come from the same records.
  auto records = resolveOrFail(f, args);
  // With -y both the preview and the question are skipped. Without it, a refusal returns before
  // the first PUT, so nothing has changed.
  if (!state().yes) {
    std::fputs("Affected accounts:\n", stdout);
    list(f, c);
    std::fputs("\n", stdout);
    if (!yesOrNo(fillCount(lock ? "Lock %d accounts(s)?" : "Unlock %d accounts(s)?", records.size()))) return;
  }
  // Each account is a request of its own. If one throws, the accounts before it stay changed,
  // those after it are untouched, and the closing list is not reached.
  for (const auto& a : records) {
    const std::string id = std::to_string(a.id);
    apiRequest("PUT", lock ? calls().AccountsLock(id) : calls().AccountsUnlock(id), {}, {.skipFilter = true});
  }
  closingList(f, c);
}

}  // namespace

// The descriptors below keep pointers into this object, so it has to be one instance that lives as
// long as the process. Commands that use the same descriptor therefore share one variable.
IdentityFlags& identityFlags() {
  static IdentityFlags f;
  return f;
}

// Handed out by reference, so that all families bind the same descriptor. It has no short letter,
// and building it calls identityFlags(), which makes sure the variable exists before its address
// is taken.
const flagType<bool>& lockFlag() {
  static const flagType<bool> d{"", "lock", "Mark as locked", false, &identityFlags().lock};
  return d;
}

const flagType<std::int64_t>& roleFlag() {
  static const flagType<std::int64_t> d{"r", "role", "role ID", 0, &identityFlags().role};
  return d;
}

void registerAccount(cmdline::Command&) {
  auto& group = topLevel("account");
  auto verbs = standardVerbs(
      group, accounts(),
      {
          .list = VerbText{.shortHelp = "List accounts",
                           .longHelp = "List all accounts for the organization/system.",
                           .verbose = false},
          .add = VerbText{.shortHelp = "Add new account", .longHelp = "Add a new account to the system."},
          .update = VerbText{.use = "update [Account-id,... | -f]",
                             .shortHelp = "Update one or more accounts",
                             .longHelp = "Update an existing account. Use flags to specify what should be "
                                         "updated."},
          .del = VerbText{.shortHelp = "Delete an account.",
                          .longHelp = "Delete an account. All its permissions and sessions will be revoked."},
          .inspect = VerbText{.shortHelp = "Inspect account details for one or more accounts",
                              .longHelp = "Inspect details of one or more accounts (JSON output)."},
      });
  // The fetched password is never sent back: only --password sets one.
  verbs.update->run = handler([](cmdline::Command& c, const std::vector<std::string>& args) {
    // The order matters: the password is emptied first and the flags are applied second. The other
    // way round, the value just given with --password would be wiped before the account is sent.
    update<Account>(accounts(), c, args, [&c](Account& a) {
      a.password.clear();
      applyFlags(accounts(), c, kUpdate, a);
    });
  });

  // Several IDs come as one comma-separated argument, such as "4,9", and with a filter there may
  // be no argument, hence at most one.
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  auto& lk = subcommand(
      group, "lock [account-id,... | -f]", {}, "Lock one or more accounts", "Lock one or more accounts.",
      atMostOne,
      [](cmdline::Command& c, const std::vector<std::string>& args) { lockUnlock(c, args, true); });
  selectionFlags(lk, true);
  // Differs from lock only in its texts and in the false passed to lockUnlock, which picks both
  // the request path and the question.
  auto& ul = subcommand(
      group, "unlock [account-id,... | -f]", {}, "Unlock one or more accounts",
      "Unlock one or more accounts.", atMostOne,
      [](cmdline::Command& c, const std::vector<std::string>& args) { lockUnlock(c, args, false); });
  selectionFlags(ul, true);
}

}  // namespace zelk::cmd
