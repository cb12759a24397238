// account mfa: turning multi-factor authentication on and off for the own
// account (and, for a system administrator, off for another one).
#include <liboath/oath.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "pkg/ds/session.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "pkg/mfa/qr.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/request.h"
#include "src/cli/core/selectorg.h"

namespace zelk::cmd {

namespace {

// The time-based one-time passwords of the authenticator apps (RFC 6238).
constexpr unsigned kTotpStepSeconds = 30;
constexpr unsigned kTotpDigits = 6;

// One instance serves both commands, and the registered flags write straight into its fields.
struct MFAFlags {
  std::string code;  // shared by enable and disable
  std::int64_t account = 0;
};

MFAFlags& mfaFlags() {
  // Static, so that the field addresses given to the flags at registration are still valid when a
  // handler runs.
  static MFAFlags f;
  return f;
}

// The caller must have checked that the character is a hex digit; anything else gives a
// meaningless number. Both cases work: 'B' becomes 'b', and 'b' - 'a' + 10 is 11.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return helpers::ToLowerASCII(c) - 'a' + 10;
}

// Query text decoding: "+" is a blank, "%XX" a byte. The URI's escapes have
// been checked by the parser.
std::string unescapeQuery(std::string_view s) {
  // An incomplete or malformed escape is not an error here: its '%' is copied as it stands and the
  // characters after it are read as ordinary text.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // For "%2F" this is 2 * 16 + 15 = 47, the character '/'.
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      // Skips the two digits; the loop's own increment then passes the '%'.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Takes the secret out of the setup URI so that a code can be computed without an authenticator
// app. The parser only vouches for the form of the URI; the query is walked by hand below, pair by
// pair.
std::string secretFromOTPAuthURL(std::string_view uri) {
  const auto url = helpers::ParseURL(uri);
  if (!url.error.empty()) throw Error(fmt::format("parse otpauth url: {}", url.error));
  // The fragment is cut off before the query is looked for, so a '?' behind a '#' does not count.
  // Without a '#', find gives npos and the whole URI is kept.
  std::string_view rest = uri.substr(0, uri.find('#'));
  const auto q = rest.find('?');
  rest = q == std::string_view::npos ? std::string_view{} : rest.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    // In the last pair amp is npos, which makes this the whole remainder, and the next line then
    // empties rest and ends the loop.
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    // The key is decoded before it is compared, so an escaped spelling of it matches too. A pair
    // without '=' is all key, since eq is npos.
    if (unescapeQuery(pair.substr(0, eq)) != "secret") continue;
    std::string value = eq == std::string_view::npos ? std::string() : unescapeQuery(pair.substr(eq + 1));
    // An empty first secret ends the search with the error below, even if another one follows.
    if (value.empty()) break;
    return value;
  }
  throw Error("otpauth url missing secret");
}

// The base32 form the decoder takes: no surrounding blanks, upper case, and
// padded to whole blocks of eight.
std::string canonicalBase32(std::string_view s) {
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // The outer % 8 keeps whole blocks unpadded: 26 characters get (8 - 2) % 8 = 6 signs, 32 get (8
  // - 0) % 8 = 0. Padding that came with the input was stripped above, so it is not counted twice.
  out.append((8 - out.size() % 8) % 8, '=');
  return out;
}

// The generator library, set up for one computation.
struct OathLibrary {
  // The result is kept because a constructor-style initializer cannot return it; the user of the
  // object must check it before any other call. The destructor undoes only an initialization that
  // succeeded.
  int rc = oath_init();
  ~OathLibrary() {
    if (rc == OATH_OK) oath_done();
  }
};

// Computes the code for this moment from the base32 secret. It depends on the local clock, so a
// clock that is far off yields a code the controller will not match.
std::string currentTOTP(const std::string& secret) {
  OathLibrary lib;
  if (lib.rc != OATH_OK) throw Error(oath_strerror(lib.rc));
  const std::string b32 = canonicalBase32(secret);
  char* raw = nullptr;
  std::size_t rawLen = 0;
  int rc = oath_base32_decode(b32.data(), b32.size(), &raw, &rawLen);
  // The decoder allocates the key with malloc. Ownership is taken before rc is looked at, so the
  // buffer is released on the throwing paths as well.
  std::unique_ptr<char, decltype(&std::free)> key(raw, &std::free);
  if (rc != OATH_OK) throw Error(oath_strerror(rc));
  // Six digits and the terminating NUL that the generator writes.
  char otp[kTotpDigits + 1] = {};
  // The 0 is the start of the time count, the Unix epoch: at second 59 the step is 59 / 30 = 1,
  // and at second 60 it is 2.
  rc = oath_totp_generate(key.get(), rawLen, std::time(nullptr), kTotpStepSeconds, 0, kTotpDigits, otp);
  if (rc != OATH_OK) throw Error(oath_strerror(rc));
  return otp;
}

// Works in two requests: the first obtains the otpauth URI, which is shown as a QR code and as
// text, and the second proves with a code that the authenticator holds the secret.
void mfaEnable(cmdline::Command&, const std::vector<std::string>&) {
  const auto& f = mfaFlags();
  const std::string setupBody =
      f.code.empty() ? std::string() : ds::encode(ds::MFACodeRequest{.code = f.code});
  const auto setup = decodeBody<ds::MFASetupResponse>(
      apiRequestWithResponseHeaders("POST", calls().MFASetup(), setupBody).body);

  std::fputs("Scan this QR code with your authenticator app:\n\n", stdout);
  // Output switches between stdio and std::cout here, so each is flushed before the other writes;
  // otherwise the heading, the QR code and the URL could appear out of order.
  std::fflush(stdout);
  if (auto err = mfa::RenderQRCodeFromURI(std::cout, setup.otpauthUrl))
    std::cout << "Could not display QR code: " << *err << "\n";
  std::cout.flush();
  std::fprintf(stdout, "\nOr enter this URL manually in your authenticator app:\n  %s\n\n",
               guarded(STDOUT_FILENO, setup.otpauthUrl).c_str());

  std::string code = f.code;
  // "auto", in any case, is replaced by a code computed from the URI just received, so this has to
  // come after the setup request.
  if (helpers::ToLowerASCII(code) == "auto") {
    try {
      code = currentTOTP(secretFromOTPAuthURL(setup.otpauthUrl));
    } catch (const Error& e) {
      throw handleAPIError(e, std::nullopt);
    }
  }
  // Asked only now, since the user needs the QR code above to have a code at all.
  if (code.empty()) code = readInput("Enter TOTP code from your authenticator app", true);

  const auto verified = decodeBody<ds::MFAVerifyResponse>(
      apiRequestWithResponseHeaders("POST", calls().MFAVerify(), ds::encode(ds::MFACodeRequest{.code = code}))
          .body);
  // Success is announced on the word of the reply, not merely because the request went through.
  if (verified.enabled) std::puts("MFA has been enabled successfully!");
}

void mfaDisable(cmdline::Command&, const std::vector<std::string>&) {
  const auto& f = mfaFlags();
  ds::MFACodeRequest body{.code = "", .accountId = f.account};
  // With an account given, no code is asked for and one passed by flag is not sent: the body then
  // carries just the account ID. For the own account, 0, a code is needed and is prompted for when
  // the flag is absent.
  if (f.account == 0) body.code = f.code.empty() ? readInput("TOTP code", true) : f.code;
  apiRequestWithResponseHeaders("POST", calls().MFADisable(), ds::encode(body));
  if (f.account != 0)
    std::printf("MFA has been disabled for account %lld.\n", static_cast<long long>(f.account));
  else
    std::puts("MFA has been disabled successfully.");
}

}  // namespace

void registerMfa(cmdline::Command&) {
  auto& f = mfaFlags();
  auto& group = topLevel("account").add(
      "mfa", "Manage Multi-Factor Authentication",
      "Manage Multi-Factor Authentication (MFA) for your account.\n\n"
      "MFA is only applicable for local authentication. Users who log in through an external\n"
      "Identity Provider are not affected: the Identity Provider is expected to handle its own\n"
      "multi-factor requirements.\n\n"
      "Examples:\n"
      "\tzelk account mfa enable\n"
      "\tzelk account mfa disable --code 123456");

  auto& enable =
      group.add("enable", "Enable MFA for your account",
                "Enable MFA for your account. A QR code is displayed to scan with an authenticator\n"
                "app, then a TOTP code is asked for to complete the setup.");
  enable.args = cmdline::ArgRule::none();
  enable.run = handler(mfaEnable);
  // This flag and the one of disable write to the same field; that works because one run executes
  // one of the two commands.
  RegisterCommandFlag(
      flagType<std::string>{"", "code", "Current TOTP code (required if MFA is already enabled)", "",
                            &f.code},
      enable);

  auto& disable = group.add("disable", "Disable MFA for your account",
                            "Disable MFA for your account.\n\n"
                            "System administrators can force-disable MFA for another account, for example\n"
                            "when a user has lost the authenticator.\n\n"
                            "Examples:\n"
                            "\tzelk account mfa disable --account 2");
  disable.args = cmdline::ArgRule::none();
  disable.run = handler(mfaDisable);
  RegisterCommandFlag(
      flagType<std::string>{"", "code", "TOTP code from authenticator app (or \"auto\" for local generation)",
                            "", &f.code},
      disable);
  RegisterCommandFlag(
      flagType<std::int64_t>{"", "account", "Account ID to force-disable MFA for (system admin only)", 0,
                             &f.account},
      disable);
}

}  // namespace zelk::cmd
