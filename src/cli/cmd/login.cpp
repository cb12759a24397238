// The login command: the dialogue that opens a session and stores it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "pkg/auth/jwtset.h"
#include "pkg/ds/account.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/output.h"
#include "src/cli/core/request.h"
#include "src/cli/core/selectorg.h"

namespace zelk::cmd {

namespace {

// An identity-provider login is waited for this many times, a second apart.
constexpr int kStatePolls = 60;
constexpr std::chrono::seconds kStatePollInterval{1};

struct LoginFlags {
  std::string username;
  std::string proxy;
  std::string passwordfile;
  bool insecure = false;
  std::string ca;
  std::string organization;
  bool idp = false;
  std::string label;
  std::string totp;
};

LoginFlags& loginFlags() {
  static LoginFlags f;
  return f;
}

void printErr(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
}

// The enrolment that a password login meets when the organization demands
// MFA the account has not set up: the code from the new authenticator is sent
// with a second login.
auth::JWTSet handleMFASetup(const auth::JWTSet& set, const LoginParams& params) {
  LoginParams again = params;
  again.idp = false;
  again.totpCode = promptMFAEnrolment(set);
  auth::JWTSet next;
  try {
    next = apiLogin(again);
  } catch (const Error& e) {
    throw Error(fmt::format("MFA verification failed: {}", e.message()));
  }
  std::fputs("MFA setup complete!\n", stdout);
  return next;
}

// Asked with the tokens the login has just obtained, as they are: their
// expiry is the controller's clock, which may run behind this one, and a
// renewal or a second login here would only repeat the login.
ds::Account accountInfo(const std::string& username) {
  const std::string body = apiRequestWithResponseHeaders("GET", calls().Accounts() + "?name=" + username, {},
                                                         {.skipSessionCheck = true})
                               .body;
  const auto accounts = decodeBody<std::vector<ds::Account>>(body);
  if (accounts.empty()) throw Error("failed to get account");
  return accounts.front();
}

// Waits for the user to finish the login at the identity provider: each poll
// answers with what is known so far, merged over the set.
void waitForIdentityProvider(auth::JWTSet& set) {
  std::fprintf(stdout, "Go to the URL below and login:\n%s\n\nWaiting 60sec for access...\n",
               guarded(STDOUT_FILENO, set.loginURL).c_str());
  std::fflush(stdout);
  for (int i = 0; i < kStatePolls; ++i) {
    std::this_thread::sleep_for(kStatePollInterval);
    try {
      const std::string body = apiRequestWithResponseHeaders("POST", calls().SessionState(), set.stateToken,
                                                             {.skipSessionCheck = true})
                                   .body;
      auth::JWTSet merged = set;
      ds::decodeInto(body, merged);
      set = std::move(merged);
      if (!set.accessToken.empty()) break;
    } catch (const std::exception&) {
      // Not ready yet: the user may still be on the provider's pages.
    }
  }
  if (set.accessToken.empty()) throw Error("failed to login, did not get any token in time");
}

void runLoginCmd(cmdline::Command& cmd, const std::vector<std::string>& args) {
  auto& c = config();
  auto& f = loginFlags();
  restrictConfigFile();

  const bool insecure = c.getBool("insecure");
  const std::string ca = c.getString("ca");
  std::string endpoint = c.getString("endpoint");
  std::string username = c.getString("username");
  std::string password = c.getString("password");
  const std::string label = c.getString("label");
  const std::string passwordfile = c.getString("passwordfile");
  const std::string organization = c.getString("organization");
  // A login through the identity provider is remembered until --idp=false.
  const bool idp = cmd.changed("idp") ? f.idp : c.getBool("idp");

  if (args.size() == 1)
    endpoint = args.front();
  else if (endpoint.empty())
    endpoint = readInput("Endpoint", true);

  const auto url = helpers::ParseURL(endpoint);
  if (!url.error.empty()) {
    printErr(fmt::format("endpoint error: {}", url.error));
    throw Error(url.error);
  }
  if (url.host.empty()) {
    printErr("Please specify a valid endpoint in the form of scheme://hostname:port\n");
    throw Error("bad endpoint");
  }

  if (!idp) {
    if (username.empty()) username = readInput("Username", true);
    if (!passwordfile.empty()) {
      try {
        password = passwordFromFile();
      } catch (const Error&) {
        printErr(fmt::format("Could not read password file {}. ", passwordfile));
        throw;
      }
    } else if (password.empty()) {
      password = readInput("Password", false);
      std::fputs("\n", stdout);
    }
  }

  const LoginParams params{.username = username,
                           .password = password,
                           .endpoint = endpoint,
                           .organization = organization,
                           .idp = idp,
                           .label = label};
  auth::JWTSet set = apiLogin(params);
  if (set.mfaSetupRequired) set = handleMFASetup(set, params);
  if (set.mfaRequired) {
    LoginParams withCode = params;
    withCode.totpCode = f.totp;
    if (withCode.totpCode.empty()) {
      std::fputs("Multi-Factor Authentication is required.\n", stdout);
      withCode.totpCode = readInput("TOTP Code", true);
    }
    set = apiLogin(withCode);
  }
  // Also refused through the identity provider: with neither token nor login
  // URL there is nothing to wait for, and empty tokens would be stored as a session.
  if (set.accessToken.empty() && set.loginURL.empty())
    throw Error(fmt::format(
        "{} answered the login without a token; it is not a Morvane Controller API gateway, or something "
        "between it and here removed the token",
        helpers::RedactURL(endpoint)));

  c.setString("endpoint", endpoint);
  if (!set.loginURL.empty()) waitForIdentityProvider(set);

  try {
    c.unset("remote");
  } catch (const Error&) {
    // A file that cannot be rewritten is reported by the write below.
  }
  c.setString("ca", ca);
  // The setting this login was given (flag, environment or file) is the
  // user's to keep; a write-back that sets no value keeps the file's.
  c.setBool("insecure", insecure);
  c.setString("username", username);
  c.setString("proxy", c.getString("proxy"));
  c.setString("passwordfile", passwordfile);
  c.setInt("accessExpire", set.accessExpire);
  c.setInt("refreshExpire", set.refreshExpire);
  c.setString("accessToken", set.accessToken);
  c.setString("refreshToken", set.refreshToken);
  c.setBool("idp", idp);

  std::int64_t accountType = idp ? 3 : 2;
  try {
    accountType = static_cast<std::int64_t>(accountInfo(username).accountType);
  } catch (const std::exception&) {
    // The type only shapes later output; a failed lookup keeps the guess.
  }
  c.setInt("accountType", accountType);

  try {
    c.writeBack();
  } catch (const Error& e) {
    printErr(fmt::format("Unable to write config file: {}", e.message()));
    throw;
  }

  if (organization.empty() && !idp) {
    if (auto org = selectOrganization()) {
      auth::JWTSet chosen = callSelectOrg(org->id);
      if (chosen.mfaSetupRequired) chosen = handleOrgMFASetup(org->id, chosen);
      setTokensFromJWT(chosen);
    }
  }

  if (state().jsonOutput) {
    ppJSON({"Configuration", "Login"}, {{c.path(), "success"}});
  } else {
    std::fprintf(stdout, "Configuration saved to: %s\nLogin successful.\n", c.path().c_str());
  }
}

// Registers a login flag bound to its configuration key.
template <class T>
void boundFlag(cmdline::Command& cmd, const flagType<T>& d) {
  config().bindFlag(d.Long, RegisterCommandFlag(d, cmd));
}

}  // namespace

void registerLogin(cmdline::Command&) {
  auto& cmd = topLevel("login");
  auto& f = loginFlags();
  cmd.args = cmdline::ArgRule::any();
  cmd.run = handler(runLoginCmd);
  boundFlag(cmd, flagType<std::string>{"u", "username", "Set your username", "", &f.username});
  boundFlag(cmd, flagType<std::string>{"", "proxy", "Use this proxy URL towards the API GW.", "", &f.proxy});
  boundFlag(cmd,
            flagType<std::string>{"", "passwordfile", "Read password from given file", "", &f.passwordfile});
  boundFlag(cmd, flagType<bool>{"", "insecure", "Use insecure TLS", false, &f.insecure});
  boundFlag(cmd, flagType<std::string>{"", "ca", "TLS CA cert for verifying HTTPS connection", "", &f.ca});
  boundFlag(cmd, flagType<std::string>{"o", "organization", "Set your organization", "", &f.organization});
  RegisterCommandFlag(flagType<bool>{"", "idp", "Login using 3rd party Identity Provider", false, &f.idp},
                      cmd);
  boundFlag(cmd, flagType<std::string>{"l", "label", "Label for your session", std::string(kDefaultLabel),
                                       &f.label});
  RegisterCommandFlag(flagType<std::string>{"", "totp", "TOTP code for MFA authentication", "", &f.totp},
                      cmd);
}

}  // namespace zelk::cmd
