// The accounts family: list with every organization membership, inspect,
// add, update, delete, and lock and unlock with their preview.
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/account.h"
#include "pkg/ds/org.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/account.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

struct AccountFlags {
  std::string password;
  std::string email;
  bool clearRole = false;
};

AccountFlags& accountFlags() {
  static AccountFlags f;
  return f;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

// One line per membership, the organizations in the order answered.
std::string orgCell(const ds::Account& account, const std::vector<ds::Org>& orgs) {
  std::vector<std::string> lines;
  for (const auto& org : orgs) {
    for (const auto& member : org.accounts) {
      if (member.id != account.id) continue;
      if (member.role.id < 1)
        lines.push_back(fmt::format("{}({})", org.name, org.id));
      else
        lines.push_back(
            fmt::format("{}({}), Role: {}({})", org.name, org.id, member.role.name, member.role.id));
    }
  }
  return joinLines(lines);
}

Table accountTable(const std::vector<const ds::Account*>& accounts) {
  const auto orgs =
      decodeBody<std::vector<ds::Org>>(apiRequest("GET", calls().Orgs(), {}, {.skipFilter = true}));
  Table t;
  t.headers = {"ID", "Name", "Org", "Email", "Account Type", "Locked", "MFA", "Created", "Updated"};
  t.rows.reserve(accounts.size());
  for (const ds::Account* a : accounts) {
    t.rows.push_back({std::to_string(a->id), a->name, orgCell(*a, orgs), a->email,
                      std::string(ds::AccountTypeText(a->accountType)), boolText(a->locked),
                      boolText(a->mfaEnabled), formatTime(a->createdAt), formatTime(a->updatedAt)});
  }
  return t;
}

const Family<ds::Account>& accounts() {
  static const Family<ds::Account> f{
      .path = [](std::string_view id) { return calls().Accounts(id); },
      .missingTarget = "need at least a filter or Account ID",
      .noMatch = "no matching accounts found",
      .updateQuestion = "Update %d account(s)?",
      .deleteQuestion = "Delete %d account(s)?",
      .table = accountTable,
  };
  return f;
}

// The given flags, in this order, over the record. The fetched password is
// never sent back: only --password sets one.
void addUpdateAccount(cmdline::Command& c, ds::Account& a) {
  const auto& f = accountFlags();
  const auto& id = identityFlags();
  if (c.changed("name")) a.name = state().name;
  if (c.changed("lock")) a.locked = id.lock;
  a.password = c.changed("password") ? f.password : std::string();
  if (c.changed("email")) a.email = f.email;
  if (c.changed("role"))
    a.role.id = id.role;
  else if (c.changed("clear-role"))
    a.role.id = 0;
}

void listAccounts(cmdline::Command& c, const std::vector<std::string>&) {
  list(accounts(), c);
}

void inspectAccounts(cmdline::Command&, const std::vector<std::string>& args) {
  inspect(accounts(), args);
}

void addAccount(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::Account a;
  a.name = args[0];
  addUpdateAccount(c, a);
  add(accounts(), c, a);
}

void updateAccount(cmdline::Command& c, const std::vector<std::string>& args) {
  update<ds::Account>(accounts(), c, args, [&c](ds::Account& a) { addUpdateAccount(c, a); });
}

void deleteAccount(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(accounts(), c, args);
}

// Lock and unlock: the preview of the affected accounts, the question, one
// PUT each without the filter, and the changed accounts listed.
void lockUnlock(cmdline::Command& c, const std::vector<std::string>& args, bool lock) {
  const auto& f = accounts();
  auto records = resolveOrFail(f, args);
  if (!state().yes) {
    std::fputs("Affected accounts:\n", stdout);
    list(f, c);
    std::fputs("\n", stdout);
    const char* q = lock ? "Lock %d accounts(s)?" : "Unlock %d accounts(s)?";
    if (!yesOrNo(fillCount(q, records.size()))) return;
  }
  for (const auto& a : records) {
    const std::string id = std::to_string(a.id);
    apiRequest("PUT", lock ? calls().AccountsLock(id) : calls().AccountsUnlock(id), {}, {.skipFilter = true});
  }
  closingList(f, c);
}

void lockAccounts(cmdline::Command& c, const std::vector<std::string>& args) {
  lockUnlock(c, args, true);
}
void unlockAccounts(cmdline::Command& c, const std::vector<std::string>& args) {
  lockUnlock(c, args, false);
}

}  // namespace

IdentityFlags& identityFlags() {
  static IdentityFlags f;
  return f;
}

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
  group.longHelp =
      "Handle account related tasks.\n\n"
      "Examples:\n"
      "\tzelk account inspect 1\n"
      "\tzelk account list\n"
      "\tzelk account delete 1\n"
      "\tzelk account add myaccount --password <password>\n"
      "\tzelk account add myaccount --password <password> -r 1\n"
      "\tzelk account update 1 --email user@example.com -r 2\n"
      "\tzelk account list -f name=my*";
  auto& f = accountFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::string> password{"", "password", "Password to set", "", &f.password};
  const flagType<std::string> email{"", "email", "Email to set", "", &f.email};

  auto& ls =
      subcommand(group, "list", {"ls", "l"}, "List accounts",
                 "List all accounts for the organization/system.", cmdline::ArgRule::none(), listAccounts);
  selectionFlags(ls);

  auto& insp = subcommand(
      group, "inspect [account-id,... | -f]", {"i"}, "Inspect account details for one or more accounts",
      "Inspect details of one or more accounts (JSON output).", atMostOne, inspectAccounts);
  selectionFlags(insp);
  useInspectUsage(insp);

  auto& ad = subcommand(group, "add [Name]", {"a"}, "Add new account", "Add a new account to the system.",
                        cmdline::ArgRule::exact(1), addAccount);
  RegisterCommandFlag(lockFlag(), ad);
  RegisterCommandFlag(password, ad);
  RegisterCommandFlag(email, ad);
  RegisterCommandFlag(roleFlag(), ad);

  auto& upd = subcommand(group, "update [Account-id,... | -f]", {"u"}, "Update one or more accounts",
                         "Update an existing account. Use flags to specify what should be updated.",
                         atMostOne, updateAccount);
  upd.preRun = requireFlags;
  RegisterCommandFlag(lockFlag(), upd);
  RegisterCommandFlag(password, upd);
  RegisterCommandFlag(email, upd);
  RegisterCommandFlag(roleFlag(), upd);
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(flagType<bool>{"", "clear-role", "clear role from account", false, &f.clearRole}, upd);
  selectionFlags(upd, true);

  auto& lk = subcommand(group, "lock [account-id,... | -f]", {}, "Lock one or more accounts",
                        "Lock one or more accounts.", atMostOne, lockAccounts);
  selectionFlags(lk, true);
  auto& ul = subcommand(group, "unlock [account-id,... | -f]", {}, "Unlock one or more accounts",
                        "Unlock one or more accounts.", atMostOne, unlockAccounts);
  selectionFlags(ul, true);

  auto& del = subcommand(group, "delete [account-id,... | -f]", {"d", "del", "rm"}, "Delete an account.",
                         "Delete an account. All its permissions and sessions will be revoked.", atMostOne,
                         deleteAccount);
  selectionFlags(del, true);
}

}  // namespace zelk::cmd
