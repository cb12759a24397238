#include "src/cli/core/transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/term/progress.h"
#include "pkg/ds/certificate_material.h"
#include "pkg/file/file.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/curl_loader.h"

namespace zelk::cmd {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kSinkPiece = 256 * 1024;

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return helpers::ToLowerASCII(x) == helpers::ToLowerASCII(y);
         });
}

// One easy handle for the whole process, so that consecutive requests reuse
// the connection (and the TLS session) to the gateway. It runs on a multi
// handle of its own, which holds the connection cache: only there can the
// number of open connections be limited.
class CurlHandle {
 public:
  CurlHandle() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    open();
  }
  ~CurlHandle() {
    close();
    curl_global_cleanup();
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return h_; }
  CURLM* multi() const { return m_; }
  // The handles' connections close with them.
  void renew() {
    close();
    open();
  }

 private:
  void open() {
    h_ = curl_easy_init();
    m_ = curl_multi_init();
    // Requests go out one at a time, and every open connection holds one of
    // the gateway's workers (a small gateway serves one connection at a
    // time): at most one is open. When a request needs a new one (the fresh
    // connection of a POST), the HTTP client closes the idle kept one before
    // it connects, and keeps the new one for the next requests.
    if (m_ && curl_multi_setopt(m_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 1L) != CURLM_OK) {
      curl_multi_cleanup(m_);
      m_ = nullptr;
    }
  }
  void close() {
    // The multi handle holds the connections; the easy one is never left on it.
    curl_multi_cleanup(m_);
    curl_easy_cleanup(h_);
  }

  CURL* h_ = nullptr;
  CURLM* m_ = nullptr;
};

CurlHandle& processHandle() {
  static CurlHandle handle;
  return handle;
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

// State shared with the transfer callbacks.
struct Transfer {
  Answer answer;
  std::string_view upload;
  std::size_t sent = 0;
  std::unique_ptr<term::ByteProgress> bar;
  bool finalHeaders = false;
  bool headersEnded = false;  // the final answer's header section was complete
  long code = 0;              // of the last status line
  std::size_t announced = 0;  // the body length the answer announced
  const BodySink* sink = nullptr;
  std::exception_ptr sinkFailure;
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
  // A body that goes to a sink is not kept.
  if (t.sink && t.code >= 200 && t.code <= 399) return;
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
    t.headersEnded = false;
    t.code = code;
  } else if (line.empty()) {
    t.headersEnded = t.finalHeaders;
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
  if (t.sink && t.code >= 200 && t.code <= 399) {
    // Nothing may be thrown through the transfer: a failure ends it (a
    // short count) and is thrown once the transfer has returned.
    try {
      (*t.sink)(std::string_view(data, size * count), t.announced);
    } catch (...) {
      t.sinkFailure = std::current_exception();
      return 0;
    }
    return size * count;
  }
  t.answer.body.append(data, size * count);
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

[[noreturn]] void setupFailed(CURLcode rc) {
  throw Error(fmt::format("failed to set up the request: {}", curl_easy_strerror(rc)));
}

template <class T>
void setopt(CURL* h, CURLoption opt, T value) {
  if (CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK) setupFailed(rc);
}

struct RootsFree {
  void operator()(STACK_OF(X509) * roots) const { sk_X509_pop_free(roots, X509_free); }
};

// The CA file as read and checked once per run: the failure to read it, or
// its certificates that parse, the only trusted roots of every connection to
// the gateway.
struct CAFile {
  std::optional<std::string> readError;  // then the system's roots serve, as without a file
  std::unique_ptr<STACK_OF(X509), RootsFree> roots;
};

CAFile readCAFile(const std::string& path) {
  CAFile ca;
  file::Contents contents = file::Read(path);
  if (contents.error) {
    ca.readError = std::move(contents.error);
    return ca;
  }
  // A byte order mark, which some editors write first, is not part of the text.
  std::string_view text = contents.bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<ds::X509Ptr> certificates = ds::parsedCertificates(text);
  ca.roots.reset(sk_X509_new_reserve(nullptr, static_cast<int>(certificates.size())));
  if (!ca.roots) throw Error("out of memory");
  for (const ds::X509Ptr& cert : certificates) {
    X509_up_ref(cert.get());
    sk_X509_push(ca.roots.get(), cert.get());
  }
  return ca;
}

// The CA file of the configuration, read on the first request that needs
// it. A file stays as long as the process, since a kept connection's TLS
// context may still point at its roots.
const CAFile& caFile(const std::string& path) {
  static std::map<std::string, CAFile> files;
  auto it = files.find(path);
  if (it == files.end()) it = files.emplace(path, readCAFile(path)).first;
  return it->second;
}

// The HTTP client hands over the TLS context of every connection it opens,
// an HTTPS proxy's as well, and fills the context's store after that from its
// own settings: with nothing for the gateway, with the system's roots for a
// proxy, as without a CA file. So the store is left to it, and a chain that
// meets an empty store, the gateway's, is checked against the file's roots.
int verifyWithCAFile(X509_STORE_CTX* chain, void* roots) {
  if (sk_X509_OBJECT_num(X509_STORE_get0_objects(X509_STORE_CTX_get0_store(chain))) == 0)
    X509_STORE_CTX_set0_trusted_stack(chain, static_cast<STACK_OF(X509)*>(roots));
  return X509_verify_cert(chain);
}

CURLcode onTLSContext(CURL*, void* context, void* roots) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), &verifyWithCAFile, roots);
  return CURLE_OK;
}

// The trusted roots: the CA file's certificates only, or the system's when
// no file is configured or it cannot be read. A file without a certificate
// that parses leaves no trusted root.
void setCertPool(CURL* h) {
  std::string path = config().getString("ca");
  if (path.empty()) return;
  const CAFile& ca = caFile(path);
  if (ca.readError) {
    std::fprintf(stdout, "failed to read CA cert: %s\n", ca.readError->c_str());
    return;
  }
  // Nothing of the system's store may be trusted beside the file: the HTTP
  // client loads no bundle, and the chain is checked against the file's
  // certificates, parsed once, on every connection.
  setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (sk_X509_num(ca.roots.get()) == 0) {
    // The HTTP client refuses an empty set of roots itself, with its own
    // error, on every verified connection.
    curl_blob none{const_cast<char*>(""), 0, CURL_BLOB_NOCOPY};
    setopt(h, CURLOPT_CAINFO_BLOB, &none);
    return;
  }
  setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  // An HTTP library on another TLS library refuses the context callback
  // itself; one that takes it but whose TLS library has no verify callback
  // is refused here, in the same words.
  setopt(h, CURLOPT_SSL_CTX_FUNCTION, &onTLSContext);
  if (!haveCertVerifyCallback()) setupFailed(CURLE_NOT_BUILT_IN);
  setopt(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(ca.roots.get()));
}

// TLS, proxy and decompression as the configuration and the debug switch say.
void setupTransport(CURL* h) {
  if (config().getBool("insecure")) {
    setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  setCertPool(h);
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

// The HTTP client's own words may quote the address or a proxy whole; their
// passwords are shown as everywhere else.
std::string redacted(std::string reason, std::string_view url) {
  std::vector<std::string> addresses = {std::string(url), config().getString("proxy")};
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    if (const char* value = std::getenv(name)) addresses.emplace_back(value);
  for (const auto& address : addresses) {
    const std::string shown = helpers::RedactURL(address);
    if (shown == address) continue;
    for (std::size_t at = 0; (at = reason.find(address, at)) != std::string::npos; at += shown.size())
      reason.replace(at, address.size(), shown);
  }
  return reason;
}

// "Get", "Post": the operation as the error of a failed exchange names it.
std::string operationName(std::string_view method) {
  std::string op = helpers::ToLowerASCII(method);
  if (!op.empty()) op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

// Runs the transfer on the multi handle and takes the easy handle off it
// again. Returns the reason the transfer failed, empty when it did not.
std::string perform(CURLM* m, CURL* h, const char* errorText) {
  if (CURLMcode mc = curl_multi_add_handle(m, h); mc != CURLM_OK) return curl_multi_strerror(mc);
  struct Detach {
    CURLM* m;
    CURL* h;
    ~Detach() { curl_multi_remove_handle(m, h); }
  } detach{m, h};
  for (int running = 1; running;) {
    CURLMcode mc = curl_multi_perform(m, &running);
    if (mc == CURLM_OK && running) mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) return curl_multi_strerror(mc);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
  if (rc == CURLE_OK) return {};
  return errorText[0] ? errorText : curl_easy_strerror(rc);
}

// Clears the handle's options when a request ends, so that nothing of it
// points at the request's buffers; live connections stay for the next one.
struct ResetAfter {
  CURL* h;
  ~ResetAfter() { curl_easy_reset(h); }
};

// A handle of its own, for one request to an outside service.
struct Easy {
  CURL* h = curl_easy_init();
  Easy() = default;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy() {
    if (h) curl_easy_cleanup(h);
  }
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// The trusted roots are the platform's: OpenSSL's default locations,
// including their SSL_CERT_FILE and SSL_CERT_DIR overrides, which the HTTP
// client's built-in bundle would otherwise hide.
void platformTrust(CURL* h, const std::string& setupFailure) {
  auto set = [&](CURLoption opt, const char* value) {
    if (CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK)
      throw Error(fmt::format("{}, {}", setupFailure, curl_easy_strerror(rc)));
  };
  if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file)
    set(CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv(X509_get_default_cert_dir_env()); dir && *dir) set(CURLOPT_CAPATH, dir);
}

}  // namespace

std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (equalsNoCase(k, name)) return v;
  return {};
}

void closeConnection() {
  processHandle().renew();
}

Answer send(const Exchange& ex) {
  CurlHandle& handle = processHandle();
  if (!handle.get() || !handle.multi()) throw Error("failed to initialise the HTTP client");
  CURL* h = handle.get();
  ResetAfter reset{h};
  char errorText[CURL_ERROR_SIZE] = "";
  Transfer t;
  t.upload = ex.body;
  t.sink = ex.sink;

  setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setopt(h, CURLOPT_URL, ex.url.c_str());
  setopt(h, CURLOPT_PATH_AS_IS, 1L);
  setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setupTransport(h);

  HeaderList headers;
  for (const auto& line : ex.headers) headers.add(line);
  // The program sends no content type and does not wait for 100 Continue.
  headers.add("Content-Type:");
  headers.add("Expect:");

  // A POST is not idempotent: on a reused connection that the gateway closes
  // after taking the request, the HTTP client would silently send it again
  // on a new one. On a connection of its own it goes out once, and a dropped
  // answer is the transport's error. It replaces the kept connection (see
  // CurlHandle), so a loop of POSTs (the polls of a login) leaves no idle
  // connections holding the gateway's workers.
  if (ex.method == "POST") setopt(h, CURLOPT_FRESH_CONNECT, 1L);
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
  // A sink reads on from where it stopped at each piece; in larger pieces
  // it stops (and starts over at a cut-off element) less often.
  if (ex.sink) setopt(h, CURLOPT_BUFFERSIZE, kSinkPiece);

  if (ex.progress) t.bar = std::make_unique<term::ByteProgress>(ex.body.size());
  std::string failure = perform(handle.multi(), h, errorText);
  // The HTTP client takes a connection closed within the header section as
  // the end of a complete answer; it is an incomplete one.
  if (failure.empty() && !t.headersEnded) failure = "transfer closed before the end of the response headers";
  if (t.bar) t.bar->finish();
  if (t.sinkFailure) std::rethrow_exception(t.sinkFailure);
  if (!failure.empty())
    throw Error(fmt::format("{} {}: {}", operationName(ex.method), quote(helpers::RedactURL(ex.url)),
                            redacted(failure, ex.url)));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

// Refuses an address the HTTP client could not send to.
void checkURL(const std::string& url) {
  CurlUrl u;
  if (CURLUcode rc = curl_url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS); rc != CURLUE_OK)
    throw Error(fmt::format("parse {}: {}", quote(helpers::RedactURL(url)), curl_url_strerror(rc)));
}

long postOutside(const OutsidePost& post) {
  const std::string& setupFailure = post.setupFailure;
  auto set = [&](CURL* h, CURLoption opt, auto value) {
    if (CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK)
      throw Error(fmt::format("{}, {}", setupFailure, curl_easy_strerror(rc)));
  };
  Easy easy;
  if (!easy.h) throw Error(fmt::format("{}, out of memory", setupFailure));
  CURL* h = easy.h;
  char errorText[CURL_ERROR_SIZE] = "";
  set(h, CURLOPT_ERRORBUFFER, errorText);
  set(h, CURLOPT_URL, post.url.c_str());
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_POST, 1L);
  set(h, CURLOPT_POSTFIELDS, post.body.data());
  set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  set(h, CURLOPT_WRITEFUNCTION, &discard);
  platformTrust(h, setupFailure);

  curl_slist* list = nullptr;
  struct FreeList {
    curl_slist*& l;
    ~FreeList() { curl_slist_free_all(l); }
  } freeList{list};
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw Error(fmt::format("{}, out of memory", setupFailure));
    list = next;
  };
  for (const auto& line : post.headers) add(line);
  add("Content-Type:");
  add("Expect:");
  set(h, CURLOPT_HTTPHEADER, list);

  if (CURLcode rc = curl_easy_perform(h); rc != CURLE_OK)
    throw Error(fmt::format("{}, {}", post.sendFailure,
                            redacted(errorText[0] ? errorText : curl_easy_strerror(rc), post.url)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace zelk::cmd
