// The request path: every conversation with the controller's API gateway.
// Session check and renewal, the address with the filter query, headers,
// TLS and proxy settings, status mapping and the API's error messages.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/json/json.h"
#include "src/cli/core/core.h"
#include "src/cli/core/transport.h"

namespace zelk::auth {
struct JWTSet;
}

namespace zelk::cmd {

struct Response {
  std::string body;
  Headers headers;
  long status = 0;  // the HTTP status of the answer
};

// What a request leaves out; named at the call, as in `{.skipFilter = true}`.
struct RequestOptions {
  bool skipSessionCheck = false;  // no check and renewal of the session first
  bool skipFilter = false;        // no filter query appended
};

// Sends one request to the configured endpoint and returns the answer of a
// successful status (200 to 399; 500 for the basic invalidation path).
// Unless `skipSessionCheck`, an expired session is renewed first, or the
// process ends with the reason on standard error. Unless `skipFilter`,
// `filterMap` is appended as the query. Throws zelk::Error: transport
// failures as the HTTP client words them, "session expired, please login
// again" for 401, `handleAPIError` of the body for every other status.
Response apiRequestWithResponseHeaders(std::string_view method, std::string_view path,
                                       std::string_view body = {}, RequestOptions options = {});

// The body of `apiRequestWithResponseHeaders`.
std::string apiRequest(std::string_view method, std::string_view path, std::string_view body = {},
                       RequestOptions options = {});

// `apiRequest` without a body whose successful answer goes to `sink` piece by
// piece as it arrives, instead of being returned.
void apiRequestStreamed(std::string_view method, std::string_view path, const BodySink& sink);

// With a body: the API's error record in it, "%s (TraceID: %s)%s", or
// "request failed with unknown error, %w" when it does not decode (an empty
// body included). Without a body: the error's own text.
Error handleAPIError(std::string_view err, std::optional<std::string_view> body);
Error handleAPIError(const std::exception& err, std::optional<std::string_view> body);
// "request failed with unknown error, %s": a body that is no error record.
Error unknownAPIError(std::string_view reason);

// The failure of a list read as it arrived, mapped as decodeBody maps it
// with the whole body: a body that is no array was kept and is mapped as it
// is; an array is never the API's error record, and reading one from it
// fails on the text's own syntax error, or else on the array (as reading one
// from "[]" does).
template <class L>
Error listFailure(const ds::DecodeError& e, const ds::ListReader<L>& reader) {
  if (auto body = reader.kept()) return handleAPIError(e, *body);
  if (reader.syntaxFailed()) return unknownAPIError(e.what());
  return handleAPIError(e, std::string_view("[]"));
}

// Decodes a body, failures mapped through `handleAPIError` with the body.
template <class T>
T decodeBody(const std::string& body) {
  try {
    return ds::decode<T>(body);
  } catch (const ds::DecodeError& e) {
    throw handleAPIError(e, body);
  }
}

// A related collection read whole: every record at `path`, without the
// command's filter, which selects the command's own records.
template <class T>
std::vector<T> fetchAll(const std::string& path) {
  return decodeBody<std::vector<T>>(apiRequest("GET", path, {}, {.skipFilter = true}));
}

// The same for a list of which only the fields `keep` names are wanted:
// the others are not decoded.
template <class L>
L decodeBodyKeeping(const std::string& body, const ds::KeyFilter& keep) {
  ds::ListReader<L> reader(&keep);
  reader.feed(body, body.size());
  try {
    return reader.finish();
  } catch (const ds::DecodeError& e) {
    throw handleAPIError(e, body);
  }
}

// Decodes a body whose failure keeps the decoder's own text, for the reads
// whose failures are shown without the error-body mapping.
template <class T>
T decodePlain(const std::string& body) {
  try {
    return ds::decode<T>(body);
  } catch (const ds::DecodeError& e) {
    throw Error(e.what());
  }
}

// Decodes a body into `out`, keeping what the body does not set; failures
// mapped as by `decodeBody`.
template <class T>
void decodeBodyInto(const std::string& body, T& out) {
  try {
    ds::decodeInto(body, out);
  } catch (const ds::DecodeError& e) {
    throw handleAPIError(e, body);
  }
}

// The arguments of a login; members left out of an initializer are empty.
struct LoginParams {
  std::string username{};
  std::string password{};
  std::string endpoint{};
  std::string organization{};
  bool idp = false;            // identity-provider login: no basic authentication
  std::string refreshToken{};  // not empty: token renewal instead of login
  std::string label{};
  std::string totpCode{};
};

// Login (basic authentication, JSON credentials) or token renewal
// ("Authorization: Refresh <token>"); refuses a gateway of another version.
// Throws zelk::Error.
auth::JWTSet apiLogin(const LoginParams& params);

// Renews the session with the refresh token and stores the new tokens; on
// failure prints the reason on standard error and ends the process with 1.
void apiLoginRefresh(const std::string& refreshToken);

// Refuses the UI server and an API gateway whose major or minor version
// differs from ours; an empty or unparsable version passes. Throws zelk::Error
// naming the endpoint without its password.
void checkServerHeader(std::string_view endpoint, std::string_view server);

// The only line of the file named by the key passwordfile. Throws zelk::Error.
std::string passwordFromFile();

}  // namespace zelk::cmd
