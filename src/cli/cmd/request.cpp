#include "src/cli/cmd/request.h"

#include <curl/curl.h>
#include <openssl/evp.h>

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
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/config.h"

namespace zelk::cmd {

namespace {

// Bodies above this size are sent behind a progress bar.
constexpr std::size_t kProgressThreshold = 102400;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kWatchedPiece = 256 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One easy handle for the whole process, so that consecutive requests reuse
// the connection (and the TLS session) to the gateway.
class CurlHandle {
 public:
  CurlHandle() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    h_ = curl_easy_init();
  }
  ~CurlHandle() {
    curl_easy_cleanup(h_);
    curl_global_cleanup();
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return h_; }

 private:
  CURL* h_;
};

CURL* curlHandle() {
  static CurlHandle handle;
  if (!handle.get()) throw Error("failed to initialise the HTTP client");
  return handle.get();
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw Error("out of memory");
    list = next;
  }
};

struct CurlUrl {
  CURLU* u = curl_url();
  ~CurlUrl() { curl_url_cleanup(u); }
};

// One request as the transport sends it.
struct Exchange {
  std::string method;
  std::string url;
  std::string_view body;
  std::vector<std::string> headers;  // "Name: value"
  bool progress = false;             // body behind the progress bar, sent chunked
  const BodyWatcher* watch = nullptr;
};

struct Answer {
  long status = 0;
  std::string statusText;  // "502 Bad Gateway"
  Headers headers;
  std::string body;
};

// State shared with the transfer callbacks.
struct Transfer {
  Answer answer;
  std::string_view upload;
  std::size_t sent = 0;
  std::unique_ptr<term::ByteProgress> bar;
  bool finalHeaders = false;
  long code = 0;              // of the last status line
  std::size_t announced = 0;  // the body length the answer announced
  const BodyWatcher* watch = nullptr;
};

// Room for the announced body, so that a large answer is not copied again
// and again as it grows (and its memory touched several times over). The
// announcement is only a hint: a larger one than this is left to grow.
void reserveBody(Transfer& t, std::string_view length) {
  constexpr std::size_t kMaxReserve = 256 * 1024 * 1024;
  std::size_t n = 0;
  auto r = std::from_chars(length.data(), length.data() + length.size(), n);
  if (r.ec != std::errc() || n > kMaxReserve) return;
  t.announced = n;
  try {
    t.answer.body.reserve(n);
  } catch (const std::bad_alloc&) {
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line starts the header block of the next answer.
    t.answer.headers.fields.clear();
    t.answer.statusText.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) t.answer.statusText = std::string(line.substr(sp + 1));
    long code = 0;
    for (char c : t.answer.statusText) {
      if (c < '0' || c > '9') break;
      code = code * 10 + (c - '0');
    }
    t.finalHeaders = code >= 200;
    t.code = code;
  } else if (line.empty()) {
    if (t.finalHeaders && t.bar) t.bar->finish();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (t.finalHeaders && equalsNoCase(line.substr(0, colon), "Content-Length")) reserveBody(t, value);
    t.answer.headers.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.answer.body.append(data, size * count);
  if (t.watch && t.code >= 200 && t.code <= 399) {
    // Nothing may be thrown through the transfer.
    try {
      (*t.watch)(t.answer.body, t.announced);
    } catch (...) {
      t.watch = nullptr;
    }
  }
  return size * count;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = std::min(size * count, t.upload.size() - t.sent);
  std::copy_n(t.upload.data() + t.sent, n, buffer);
  t.sent += n;
  if (t.bar) t.bar->add(n);
  return n;
}

template <class T>
void setopt(CURL* h, CURLoption opt, T value) {
  if (CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK)
    throw Error(fmt::format("failed to set up the request: {}", curl_easy_strerror(rc)));
}

// The trusted roots: the CA file's certificates only, or the system's when
// no file is configured or it cannot be read.
void setCertPool(CURL* h, std::string& caBytes) {
  std::string ca = config().getString("ca");
  if (ca.empty()) return;
  file::Contents contents = file::Read(ca);
  if (contents.error) {
    std::fprintf(stdout, "failed to read CA cert: %s\n", contents.error->c_str());
    return;
  }
  caBytes = std::move(contents.bytes);
  curl_blob blob{caBytes.data(), caBytes.size(), CURL_BLOB_NOCOPY};
  setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  // Nothing of the system's store may be trusted beside the file.
  setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

// TLS, proxy and decompression as the configuration and the debug switch say.
void setupTransport(CURL* h, std::string& caBytes) {
  if (config().getBool("insecure")) {
    setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  setCertPool(h, caBytes);
  // Under debug --gz the answer stays compressed, as received.
  if (!state().keepCompressed) setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  std::string proxy = config().getString("proxy");
  if (!proxy.empty()) {
    CurlUrl u;
    if (CURLUcode rc =
            curl_url_set(u.u, CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK)
      // The value is left out: a proxy address may hold credentials.
      throw Error(fmt::format("invalid proxy URL: {}", curl_url_strerror(rc)));
    setopt(h, CURLOPT_PROXY, proxy.c_str());
    // The configured proxy takes every request; no_proxy does not apply.
    setopt(h, CURLOPT_NOPROXY, "");
  }
}

// "Get", "Post": the operation as the error of a failed exchange names it.
std::string operationName(std::string_view method) {
  std::string op;
  for (char c : method) op.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (!op.empty()) op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

// Clears the handle's options when a request ends, so that nothing of it
// points at the request's buffers; live connections stay for the next one.
struct ResetAfter {
  CURL* h;
  ~ResetAfter() { curl_easy_reset(h); }
};

Answer send(const Exchange& ex) {
  CURL* h = curlHandle();
  ResetAfter reset{h};
  char errorText[CURL_ERROR_SIZE] = "";
  Transfer t;
  t.upload = ex.body;
  t.watch = ex.watch;
  std::string caBytes;

  setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setopt(h, CURLOPT_URL, ex.url.c_str());
  setopt(h, CURLOPT_PATH_AS_IS, 1L);
  setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setupTransport(h, caBytes);

  HeaderList headers;
  for (const auto& line : ex.headers) headers.add(line);
  // The program sends no content type and does not wait for 100 Continue.
  headers.add("Content-Type:");
  headers.add("Expect:");

  const bool sendsBody = !ex.body.empty() || ex.method == "POST" || ex.method == "PUT";
  if (sendsBody) {
    setopt(h, CURLOPT_POST, 1L);
    if (ex.progress) {
      headers.add("Transfer-Encoding: chunked");
      setopt(h, CURLOPT_READFUNCTION, &onRead);
      setopt(h, CURLOPT_READDATA, &t);
    } else {
      // Never null: a null field makes the client read the body from standard input.
      setopt(h, CURLOPT_POSTFIELDS, ex.body.empty() ? "" : ex.body.data());
      setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.body.size()));
    }
    if (ex.method != "POST") setopt(h, CURLOPT_CUSTOMREQUEST, ex.method.c_str());
  } else if (ex.method != "GET") {
    setopt(h, CURLOPT_CUSTOMREQUEST, ex.method.c_str());
  }
  setopt(h, CURLOPT_HTTPHEADER, headers.list);
  setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  setopt(h, CURLOPT_HEADERDATA, &t);
  setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  setopt(h, CURLOPT_WRITEDATA, &t);
  // A watcher reads on from where it stopped at each piece; in larger
  // pieces it stops (and starts over at a cut-off element) less often.
  if (ex.watch) setopt(h, CURLOPT_BUFFERSIZE, kWatchedPiece);

  if (ex.progress) t.bar = std::make_unique<term::ByteProgress>(ex.body.size());
  CURLcode rc = curl_easy_perform(h);
  if (t.bar) t.bar->finish();
  if (rc != CURLE_OK) {
    std::string reason = errorText[0] ? errorText : curl_easy_strerror(rc);
    throw Error(fmt::format("{} \"{}\": {}", operationName(ex.method), ex.url, reason));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

// Refuses an address the HTTP client could not send to.
void checkURL(const std::string& url) {
  CurlUrl u;
  if (CURLUcode rc = curl_url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS); rc != CURLUE_OK)
    throw Error(fmt::format("parse \"{}\": {}", url, curl_url_strerror(rc)));
}

// "?k1=v1&k2=v2": blanks in values as "+", nothing else escaped.
std::string filterQuery() {
  const auto& filter = state().filterMap;
  if (filter.empty()) return {};
  std::string q = "?";
  for (const auto& [key, value] : filter) {
    if (q.size() > 1) q.push_back('&');
    q += key;
    q.push_back('=');
    for (char c : value) q.push_back(c == ' ' ? '+' : c);
  }
  return q;
}

void checkSession() {
  auto& c = config();
  const std::int64_t now = std::time(nullptr);
  if (c.getInt("accessExpire") >= now) return;
  if (c.getInt("refreshExpire") >= now) {
    apiLoginRefresh(c.getString("refreshToken"));
    return;
  }
  std::string password;
  if (!c.getString("passwordfile").empty()) {
    try {
      password = passwordFromFile();
    } catch (const Error& e) {
      fatal(fmt::format("failed to read password file, {}", e.what()));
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
    fatal(fmt::format("Login failed: {}\n", e.what()));
  }
  setTokensFromJWT(set);
}

}  // namespace

std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (equalsNoCase(k, name)) return v;
  return {};
}

Error handleAPIError(std::string_view err, std::optional<std::string_view> body) {
  if (!body) return Error(std::string(err));
  ds::ErrorMsg msg;
  try {
    msg = ds::decode<ds::ErrorMsg>(*body);
  } catch (const ds::DecodeError& e) {
    return Error(fmt::format("request failed with unknown error, {}", e.what()));
  }
  std::string suffix;
  if (!msg.details.empty()) {
    suffix = " (";
    for (const auto& [key, value] : msg.details) {
      if (value.is_string() && !value.get_ref<const std::string&>().empty())
        suffix += fmt::format("{}: \"{}\", ", key, value.get_ref<const std::string&>());
    }
    while (suffix.back() == ' ' || suffix.back() == ',') suffix.pop_back();
    suffix.push_back(')');
  }
  return Error(fmt::format("{} (TraceID: {}){}", msg.errorMsg, msg.traceId, suffix));
}

Error handleAPIError(const std::exception& err, std::optional<std::string_view> body) {
  return handleAPIError(std::string_view(err.what()), body);
}

namespace {

// The request path of apiRequest and its kin.
Response perform(std::string_view method, std::string_view path, std::string_view body, bool skipSessionCheck,
                 bool skipFilter, const BodyWatcher* watch) {
  if (!skipSessionCheck) checkSession();
  auto& s = state();
  const std::string query = skipFilter ? std::string() : filterQuery();
  Exchange ex;
  ex.method = std::string(method);
  ex.url = trimTrailingSlashes(config().getString("endpoint")) + std::string(path) + query;
  ex.body = body;
  ex.progress = (method == "POST" || method == "PUT") && body.size() > kProgressThreshold && !s.jsonOutput &&
                !s.csvOutput;
  checkURL(ex.url);
  ex.headers = {"Accept: application/json", "User-Agent: " + s.userAgent,
                "Authorization: Bearer " + config().getString("accessToken")};
  if (s.keepCompressed) ex.headers.push_back("Accept-Encoding: gzip");
  ex.watch = watch;

  Answer a = send(ex);
  // The basic invalidation reports a partial failure with 500 and prints it itself.
  if ((a.status == 500 && std::string(path) + query == calls().InvalidationsBasic()) ||
      (a.status >= 200 && a.status <= 399))
    return {std::move(a.body), std::move(a.headers), a.status};
  if (a.status == 401) throw Error("session expired, please login again");
  throw handleAPIError("", std::string_view(a.body));
}

}  // namespace

Response apiRequestWithResponseHeaders(std::string_view method, std::string_view path, std::string_view body,
                                       bool skipSessionCheck, bool skipFilter) {
  return perform(method, path, body, skipSessionCheck, skipFilter, nullptr);
}

std::string apiRequest(std::string_view method, std::string_view path, std::string_view body,
                       bool skipFilter) {
  return perform(method, path, body, false, skipFilter, nullptr).body;
}

std::string apiRequestWatched(std::string_view method, std::string_view path, const BodyWatcher& watch) {
  return perform(method, path, {}, false, false, &watch).body;
}

void checkServerHeader(std::string_view endpoint, std::string_view server) {
  if (server.empty()) return;
  auto h = helpers::ParseServerHeader(server);
  const std::string& program = state().programName;
  if (h.product == "MorvaneControllerUI")
    throw Error(
        fmt::format("{} is a Morvane Controller UI server, which {} cannot use; connect to the API gateway "
                    "instead (its default port is 8002)",
                    endpoint, program));
  if (h.product == "MorvaneControllerAPIGW" && !helpers::CompatibleVersion(h.version, kVersion))
    throw Error(
        fmt::format("{} runs Morvane Controller API gateway {}, which does not match {} {}; the major and "
                    "minor version must be the same (the patch version may differ)",
                    endpoint, h.version, program, kVersion));
}

std::string passwordFromFile() {
  file::Lines r = file::ReadLines(config().getString("passwordfile"), 1);
  if (r.error) throw Error(*r.error);
  if (r.lines.size() != 1)
    throw Error(fmt::format("failed to read password file, expected 1 line, got {}", r.lines.size()));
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
  if (!p.refreshToken.empty()) {
    ex.url = endpoint + "/api/v1/auth/refresh";
    ex.headers.push_back("Authorization: Refresh " + p.refreshToken);
  } else {
    ex.url = endpoint + "/api/v1/auth/login";
    ex.body = body;
    if (!p.idp) ex.headers.push_back("Authorization: Basic " + base64(p.username + ":" + p.password));
  }
  checkURL(ex.url);
  Answer a = send(ex);
  checkServerHeader(endpoint, a.headers.get("Server"));
  if (a.status >= 200 && a.status <= 399) {
    try {
      return ds::decode<auth::JWTSet>(a.body);
    } catch (const ds::DecodeError& e) {
      throw Error(fmt::format("failed to get session: {}", e.what()));
    }
  }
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
    fatal(e.what());
  }
  setTokensFromJWT(set);
}

}  // namespace zelk::cmd
