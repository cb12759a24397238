/*
 * Carries requests to the API gateway and opens or renews the session they run under. A request
 * passes through perform, which first lets checkSession renew an expired session, then builds the
 * address and headers, sends them and maps the status to a result or an Error. Renewal goes
 * through apiLogin, which calls send itself instead of perform, so a session check cannot start
 * another one. Endpoint, tokens and filter come from the shared config() and state(), which is why
 * the order of renewal before header building matters.
 */
#include "src/cli/core/request.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "lib/term/progress.h"
#include "pkg/auth/jwtset.h"
#include "pkg/ds/errors.h"
#include "pkg/ds/session.h"
#include "pkg/file/file.h"
#include "pkg/helpers/base64.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/output.h"
#include "src/cli/core/transport.h"

namespace zelk::cmd {

namespace {

// Bodies above this size are sent behind a progress bar.
constexpr std::size_t kProgressThreshold = 102400;

// A session that cannot go on ends the command with status 1 and the
// message alone, without the error line. It may hold the controller's text.
[[noreturn]] void fatal(const std::string& message) {
  // Flushed first so that output already printed stands before the message; Execute catches the
  // ExitStatus and returns its 1.
  std::fflush(stdout);
  writeShown(stderr, message);
  throw ExitStatus{1};
}

// Lets an endpoint be written with or without closing slashes: "host:8002//" becomes "host:8002",
// so that a path starting with "/" joins it with a single slash.
std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// "?k1=v1&k2=v2": blanks in values as "+", nothing else escaped.
std::string filterQuery() {
  const auto& filter = state().filterMap;
  if (filter.empty()) return {};
  std::string q = "?";
  for (const auto& [key, value] : filter) {
    // Before the first pair only the "?" is there, so a length above 1 means that a separator is
    // due. The pairs name = "my agent" and type = "a" give "?name=my+agent&type=a".
    if (q.size() > 1) q.push_back('&');
    q += key;
    q.push_back('=');
    for (char c : value) q.push_back(c == ' ' ? '+' : c);
  }
  return q;
}

// Tries the least costly way first: a valid access token needs nothing, a valid refresh token is
// exchanged, and only then do stored credentials open a new session. A token counts as valid
// through its last second: with accessExpire 1000 it passes at 1000 and is renewed at 1001. A
// normal return means that the caller may go on; every failure leaves through fatal.
void checkSession() {
  auto& c = config();
  const std::int64_t now = std::time(nullptr);
  if (c.getInt("accessExpire") >= now) return;
  if (c.getInt("refreshExpire") >= now) {
    apiLoginRefresh(c.getString("refreshToken"));
    return;
  }
  std::string password;
  // A configured password file wins over a password in the configuration, even when reading the
  // file fails.
  if (!c.getString("passwordfile").empty()) {
    try {
      password = passwordFromFile();
    } catch (const Error& e) {
      fatal(fmt::format("failed to read password file, {}", e.message()));
    }
  } else {
    password = c.getString("password");
  }
  const std::string username = c.getString("username");
  // Identity-provider sessions cannot be opened again without the user.
  if (password.empty() || username.empty() || c.getBool("idp"))
    fatal("Session expired, please login again.\n");
  auth::JWTSet set;
  try {
    set = apiLogin({.username = username,
                    .password = password,
                    .endpoint = c.getString("endpoint"),
                    .organization = c.getString("organization"),
                    .label = c.getString("label")});
  } catch (const Error& e) {
    fatal(fmt::format("Login failed: {}\n", e.message()));
  }
  setTokensFromJWT(set);
}

}  // namespace

Error handleAPIError(std::string_view err, std::optional<std::string_view> body) {
  if (!body) return Error(std::string(err));
  ds::ErrorMsg msg;
  try {
    msg = ds::decode<ds::ErrorMsg>(*body);
  } catch (const ds::DecodeError& e) {
    return unknownAPIError(e.what());
  }
  std::string suffix;
  if (!msg.details.empty()) {
    suffix = " (";
    // Values that are empty or no strings are left out. Each kept pair ends in ", " and the last
    // such ending is cut below, so a single detail code = "7" gives (code: "7").
    for (const auto& [key, value] : msg.details) {
      if (value.is_string() && !value.get_ref<const std::string&>().empty())
        suffix += fmt::format("{}: \"{}\", ", key, value.get_ref<const std::string&>());
    }
    while (suffix.back() == ' ' || suffix.back() == ',') suffix.pop_back();
    suffix.push_back(')');
  }
  return Error(fmt::format("{} (TraceID: {}){}", msg.errorMsg, msg.traceId, suffix));
}

Error unknownAPIError(std::string_view reason) {
  return Error(fmt::format("request failed with unknown error, {}", reason));
}

Error handleAPIError(const std::exception& err, std::optional<std::string_view> body) {
  return handleAPIError(std::string_view(err.what()), body);
}

namespace {

// The request path of apiRequest and its kin.
Response perform(std::string_view method, std::string_view path, std::string_view body,
                 RequestOptions options, const BodySink* sink) {
  if (!options.skipSessionCheck) checkSession();
  auto& s = state();
  const std::string query = options.skipFilter ? std::string() : filterQuery();
  Exchange ex;
  ex.method = std::string(method);
  ex.url = trimTrailingSlashes(config().getString("endpoint")) + std::string(path) + query;
  ex.body = body;
  // A body of exactly 102400 bytes is sent without the bar, one of 102401 with it. JSON and CSV
  // output switch it off.
  ex.progress = (method == "POST" || method == "PUT") && body.size() > kProgressThreshold && !s.jsonOutput &&
                !s.csvOutput;
  checkURL(ex.url);
  // The token is read after checkSession, so that one renewed just above is the one sent.
  ex.headers = {"Accept: application/json", "User-Agent: " + s.userAgent,
                "Authorization: Bearer " + config().getString("accessToken")};
  if (s.keepCompressed) ex.headers.push_back("Accept-Encoding: gzip");
  ex.sink = sink;

  Answer a = send(ex);
  // The basic invalidation reports a partial failure with 500 and prints it itself.
  if ((a.status == 500 && std::string(path) + query == calls().InvalidationsBasic()) ||
      (a.status >= 200 && a.status <= 399))
    return {std::move(a.body), std::move(a.headers), a.status};
  // Decided before the body is looked at, so a 401 has this text whatever the gateway wrote.
  if (a.status == 401) throw Error("session expired, please login again");
  throw handleAPIError("", std::string_view(a.body));
}

}  // namespace

Response apiRequestWithResponseHeaders(std::string_view method, std::string_view path, std::string_view body,
                                       RequestOptions options) {
  return perform(method, path, body, options, nullptr);
}

std::string apiRequest(std::string_view method, std::string_view path, std::string_view body,
                       RequestOptions options) {
  return perform(method, path, body, options, nullptr).body;
}

void apiRequestStreamed(std::string_view method, std::string_view path, const BodySink& sink) {
  perform(method, path, {}, {}, &sink);
}

void checkServerHeader(std::string_view endpoint, std::string_view server) {
  if (server.empty()) return;
  const std::string shown = helpers::RedactURL(endpoint);
  auto h = helpers::ParseServerHeader(server);
  const std::string& program = state().programName;
  if (h.product == "MorvaneControllerUI")
    throw Error(
        fmt::format("{} is a Morvane Controller UI server, which {} cannot use; connect to the API gateway "
                    "instead (its default port is 8002)",
                    shown, program));
  if (h.product == "MorvaneControllerAPIGW" && !helpers::CompatibleVersion(h.version, kVersion))
    throw Error(
        fmt::format("{} runs Morvane Controller API gateway {}, which does not match {} {}; the major and "
                    "minor version must be the same (the patch version may differ)",
                    shown, h.version, program, kVersion));
}

std::string passwordFromFile() {
  file::Lines r = file::ReadLines(config().getString("passwordfile"), 1);
  if (r.error) throw Error(*r.error);
  if (r.lines.size() != 1)
    throw Error(fmt::format("failed to read password file, expected 1 line, got {}", r.lines.size()));
  // Only line breaks are cut, at both ends; blanks stay part of the password, so "pass \r" yields
  // "pass ".
  std::string_view line = r.lines.front();
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  while (!line.empty() && isBreak(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBreak(line.back())) line.remove_suffix(1);
  return std::string(line);
}

auth::JWTSet apiLogin(const LoginParams& p) {
  const std::string body =
      ds::encode(ds::Credentials{.org = p.organization, .label = p.label, .totpCode = p.totpCode});
  const std::string endpoint = trimTrailingSlashes(p.endpoint);
  Exchange ex;
  ex.method = "POST";
  ex.headers = {"Accept: application/json", "User-Agent: " + state().userAgent};
  // A refresh token alone decides the kind of request: user name, password and the credentials
  // body are then left out.
  if (!p.refreshToken.empty()) {
    ex.url = endpoint + "/api/v1/auth/refresh";
    ex.headers.push_back("Authorization: Refresh " + p.refreshToken);
  } else {
    ex.url = endpoint + "/api/v1/auth/login";
    ex.body = body;
    if (!p.idp)
      ex.headers.push_back("Authorization: Basic " + helpers::Base64Encode(p.username + ":" + p.password));
  }
  checkURL(ex.url);
  Answer a = send(ex);
  // Comes before the status is judged, so that a server of the wrong kind or version is named as
  // such instead of by the error its login path returned.
  checkServerHeader(endpoint, a.headers.get("Server"));
  if (a.status >= 200 && a.status <= 399) {
    try {
      return ds::decode<auth::JWTSet>(a.body);
    } catch (const ds::DecodeError& e) {
      throw Error(fmt::format("failed to get session: {}", e.what()));
    }
  }
  // Stays empty when the body is no error record; the status then picks the text, fixed ones for
  // 401 and 403, body and status for the rest.
  std::optional<ds::ErrorMsg> msg;
  try {
    msg = ds::decode<ds::ErrorMsg>(a.body);
  } catch (const ds::DecodeError&) {
  }
  if (msg) throw Error(fmt::format("{} ({})", msg->errorMsg, a.status));
  if (a.status == 401) throw Error("failed to login, unauthorized");
  if (a.status == 403) throw Error("failed to login, access denied");
  throw Error(fmt::format("{}, {} ({})", a.body, a.statusText, a.status));
}

void apiLoginRefresh(const std::string& refreshToken) {
  auth::JWTSet set;
  try {
    set = apiLogin({.endpoint = config().getString("endpoint"), .refreshToken = refreshToken});
  } catch (const Error& e) {
    // fatal does not return, so tokens are stored below only from an answer that decoded.
    fatal(e.message());
  }
  setTokensFromJWT(set);
}

}  // namespace zelk::cmd
