#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// HTTP header fields: names compare without regard to case, a name may occur more than once.
using Headers = std::multimap<std::string, std::string, CaseLess>;

// One request as the fake controller received it.
struct Request {
  std::string method;
  std::string path;   // as sent, not decoded, without the query
  std::string query;  // as sent, not decoded, without the "?"; empty when there was none
  Headers headers;
  std::string body;  // chunked bodies arrive joined

  // The first value of a header field, empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // path, and "?" and the query when there is one: the request target as sent.
  std::string target() const;
};

// One scripted answer. Without a Content-Type a non-empty body is sent as application/json; the
// Server field defaults to kServerHeader, and a Server field with an empty value sends none.
struct Reply {
  int status = 200;
  std::string body{};
  Headers headers{};
  // When set, served instead of body without being copied (large answers served many times).
  std::shared_ptr<const std::string> sharedBody{};
};

using Handler = std::function<Reply(const Request&)>;

// The version zelk accepts at login and token renewal.
inline constexpr const char* kServerHeader = "MorvaneControllerAPIGW/7.6.0";

// The error body of the API: {"traceId":…,"errorMsg":…}.
std::string errorBody(const std::string& message, const std::string& traceId = "trace-test");

// A token set as login and renewal answer it; empty tokens are left out. The default tokens differ
// from those of the session fixture (fixtures.h), so that a test sees which ones were stored.
struct Tokens {
  std::string accessToken = "access-token-2";
  std::string refreshToken = "refresh-token-2";
  int64_t accessExpire = 0;   // 0: one hour from now
  int64_t refreshExpire = 0;  // 0: one day from now
  std::string json() const;
};

// Standard base64 with padding.
std::string base64(const std::string& in);

// "Basic " and base64 of user:password, as the Authorization field of a login carries them.
std::string basicAuth(const std::string& user, const std::string& password);

// Unmatched requests, named as "METHOD target". Its empty() is an assertion, so that
// EXPECT_TRUE(fc.missing().empty()) names the routes that were missing.
struct MissingRoutes {
  std::vector<std::string> routes;
  ::testing::AssertionResult empty() const;
  size_t size() const { return routes.size(); }
};

struct CertFiles {
  std::string cert;  // PEM certificate, self-signed: also the CA file a client must trust
  std::string key;   // PEM private key
};
// Writes a fresh self-signed certificate for 127.0.0.1 and localhost (and its key) into dir.
CertFiles makeSelfSignedCert(const std::string& dir, const std::string& name = "server");

// A scripted API gateway on 127.0.0.1 in a thread of its own, from construction to destruction.
// Routes match by method and exact path; every request is recorded in order. Unmatched requests
// get 404 with an API error body and are listed by missing().
class FakeController {
 public:
  struct Options {
    bool https = false;  // with a certificate made for this controller (caFile())
    int port = 0;        // 0: a free port
    // Every answer closes its connection, and no TLS session is resumed: each request opens a
    // connection of its own, with a full handshake.
    bool connectionPerRequest = false;
  };
  FakeController();
  explicit FakeController(const Options& options);
  ~FakeController();
  FakeController(const FakeController&) = delete;
  FakeController& operator=(const FakeController&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string url() const;
  int port() const;
  // The PEM file to trust for HTTPS; empty for HTTP.
  std::string caFile() const;

  // Scripts one more answer for method and path. A path holding "?" matches only requests whose
  // raw query equals the rest exactly ("/x?" only requests without query); routes with a query take
  // precedence over the plain path, which matches any query. Answers of one route are used in the
  // order given, each once, and the last one repeats.
  FakeController& on(const std::string& method, const std::string& path, int status, std::string body,
                     Headers headers = {});
  FakeController& on(const std::string& method, const std::string& path, Reply reply);
  FakeController& on(const std::string& method, const std::string& path, Handler handler);

  // POST /api/v1/auth/login: 200 and `tokens` for basic authentication with user and password,
  // otherwise 401 with an API error body.
  FakeController& allowLogin(const std::string& user, const std::string& password, const Tokens& tokens = {});
  // POST /api/v1/auth/refresh: 200 and `tokens` for "Authorization: Refresh <refreshToken>",
  // otherwise 401 with an API error body.
  FakeController& allowRefresh(const std::string& refreshToken, const Tokens& tokens = {});

  // Every request received so far, in order of arrival (unmatched ones included).
  std::vector<Request> requests() const;
  // The requests received for method and path (any query), in order.
  std::vector<Request> requests(const std::string& method, const std::string& path) const;
  MissingRoutes missing() const;
  // The connections accepted so far (clearRecords does not reset the count).
  size_t connections() const;
  // Forgets the recorded requests and missing routes; the script stays.
  void clearRecords();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace harness
