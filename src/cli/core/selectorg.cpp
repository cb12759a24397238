/*
 * Runs the terminal dialogue for choosing an organization and enrolling in MFA, with its requests.
 * selectOrganization fetches and decodes the account, then leaves the choice to chooseAttachedOrg;
 * callSelectOrg posts a chosen ID. handleOrgMFASetup prompts, verifies the code and posts the
 * switch again.
 */
#include "src/cli/core/selectorg.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "lib/term/term.h"
#include "pkg/ds/session.h"
#include "pkg/json/json.h"
#include "pkg/mfa/qr.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/output.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One byte of standard input; false at the end of input or on a read error.
// Unbuffered, so that nothing after the word is taken from the descriptor
// and a later read without echo sees what the user types next.
bool readByte(char& c) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Blanks before the word are skipped and the first one after it ends it: "  42 x" gives "42" and
// leaves "x" unread.
std::string readWord() {
  std::string word;
  char c;
  while (readByte(c)) {
    // Tested apart from the blanks, so that an empty line ends the read instead of being skipped.
    if (c == '\n') break;
    if (isBlank(c)) {
      if (word.empty()) continue;
      break;
    }
    word.push_back(c);
  }
  return word;
}

}  // namespace

std::string readInput(std::string_view label, bool echo) {
  std::fwrite(label.data(), 1, label.size(), stdout);
  std::fputs(": ", stdout);
  // The prompt has no line end and the read bypasses stdio, so without the flush it could stay
  // unseen in the buffer.
  std::fflush(stdout);
  return echo ? readWord() : term::readPassword(STDIN_FILENO);
}

std::optional<ds::Org> selectOrganization() {
  Response r;
  try {
    r = apiRequestWithResponseHeaders("GET", calls().WhoAmI(), {}, {.skipFilter = true});
  } catch (const Error& e) {
    throw Error(fmt::format("failed to fetch organizations: {}", e.message()));
  }
  ds::WhoAmI who;
  try {
    who = ds::decode<ds::WhoAmI>(r.body);
  } catch (const ds::DecodeError& e) {
    throw Error(fmt::format("failed to parse organizations: {}", e.what()));
  }
  // Tested before the empty list, so that a system administrator without attached organizations
  // does not get the error.
  if (who.account.accountType == ds::AccountType::SystemAdmin) return std::nullopt;
  if (who.attachedOrgs.empty()) throw Error("account is not a member of any organization");
  return chooseAttachedOrg(who);
}

// The reference points into `who`, which must outlive it; selectOrganization copies the element
// before its own `who` goes.
const ds::Org& chooseAttachedOrg(const ds::WhoAmI& who) {
  TableRows rows;
  for (const auto& o : who.attachedOrgs) rows.push_back({std::to_string(o.id), o.name});
  std::fputs("\n", stdout);
  ppTable({"ID", "Name"}, rows);
  std::fputs("\n", stdout);
  const std::string choice = readInput("Select organization (by ID or Name)", true);
  for (const auto& o : who.attachedOrgs) {
    // Both tests run on one organization before the next: if ID 7 is named "9" and listed ahead of
    // ID 9, typing 9 picks 7.
    if (std::to_string(o.id) == choice || o.name == choice) return o;
  }
  throw Error(fmt::format("invalid selection: {}", choice));
}

auth::JWTSet callSelectOrg(std::int64_t orgId) {
  const std::string body = ds::encode(ds::SelectOrgRequest{.orgId = orgId});
  return decodeBody<auth::JWTSet>(apiRequestWithResponseHeaders("POST", calls().SelectOrg(), body).body);
}

std::string promptMFAEnrolment(const auth::JWTSet& set) {
  std::fputs("\nOrganization requires Multi-Factor Authentication.\nPlease set up MFA to continue.\n",
             stdout);
  if (!set.mfaSetupOtpauthUrl.empty()) {
    std::fputs("\nScan this QR code with your authenticator app:\n\n", stdout);
    std::fflush(stdout);
    // A failed drawing is only a warning, since the URL printed below still allows the enrolment.
    if (auto err = mfa::RenderQRCodeFromURI(std::cout, set.mfaSetupOtpauthUrl)) {
      std::cout.flush();
      std::fprintf(stderr, "Warning: could not display QR code: %s\n", err->c_str());
    }
    std::cout.flush();
    std::fprintf(stdout, "\nOr enter this URL manually in your authenticator app:\n  %s\n",
                 guarded(STDOUT_FILENO, set.mfaSetupOtpauthUrl).c_str());
  }
  std::fputs("\n", stdout);
  return readInput("Enter TOTP code from your authenticator app", true);
}

// The code must be verified before the second switch; an error thrown by the verification skips
// both the message and the switch.
auth::JWTSet handleOrgMFASetup(std::int64_t orgId, const auth::JWTSet& set) {
  const std::string code = promptMFAEnrolment(set);
  apiRequestWithResponseHeaders("POST", calls().MFAVerify(), ds::encode(ds::MFACodeRequest{.code = code}));
  std::fputs("MFA setup complete!\n", stdout);
  return callSelectOrg(orgId);
}

}  // namespace zelk::cmd
