#include "tests/support/fake_controller.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace harness {
namespace {

const char* const kHiddenContentType = "X-Fake-Controller-Content-Type";

bool sameName(const std::string& a, const std::string& b) {
  // Two names are equal when neither sorts before the other, which keeps this test in step with
  // the order used for header maps.
  return !CaseLess{}(a, b) && !CaseLess{}(b, a);
}

int64_t nowPlus(int64_t seconds) {
  return static_cast<int64_t>(std::time(nullptr)) + seconds;
}

// The server hands every connection it accepts to its task queue as one task;
// this queue counts them on the way to the worker threads.
class CountingQueue : public httplib::TaskQueue {
 public:
  // The counter is borrowed and must outlive the queue; it lives in Impl, next to the server that
  // uses the queue.
  CountingQueue(std::atomic<size_t>& count, size_t threads) : count_(count), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    // Counts connections, not requests: five requests over one kept-alive connection add one.
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }
  void on_idle() override { pool_.on_idle(); }

 private:
  std::atomic<size_t>& count_;
  httplib::ThreadPool pool_;
};

struct Answer {
  Reply reply;
  Handler handler;  // when set, it makes the reply
};

struct Route {
  std::optional<std::string> query;  // none: any query
  std::vector<Answer> answers;
  // Index of the answer to give next; it stops at the last one.
  size_t next = 0;

  // Gives the answers in the order they were added and then repeats the last: with A and B the
  // calls yield A, B, B, B. The list must not be empty, which add() ensures by creating a route
  // together with its first answer. The caller holds the mutex, and the copy returned stays valid
  // if the list grows afterwards.
  Answer take() {
    Answer a = answers[next];
    if (next + 1 < answers.size()) ++next;
    return a;
  }
};

// OpenSSL objects freed on every path.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is named as both issuer and subject, since it signs itself; the "hash" key
  // identifier is computed from the subject given here.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("cannot build certificate extension");
  // X509_add_ext stores a copy, at the end because of -1, so the extension built here is still
  // ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void writePem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  int ok = write(f);
  // fclose comes first in the condition so that the file is closed even when writing failed. Its
  // result matters as well, because buffered data may reach the disk only now.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  // A missing header and one sent empty both give an empty string; hasHeader() tells them apart.
  return it == headers.end() ? std::string() : it->second;
}

bool Request::hasHeader(const std::string& name) const {
  return headers.count(name) > 0;
}

std::string Request::target() const {
  // A target that ended in a bare "?" has an empty query and comes back without the question mark.
  return query.empty() ? path : path + "?" + query;
}

std::string errorBody(const std::string& message, const std::string& traceId) {
  // The ordered JSON type keeps the keys as listed, with traceId first.
  return nlohmann::ordered_json{{"traceId", traceId}, {"errorMsg", message}}.dump();
}

// An empty token leaves its key out, which lets a test script an incomplete answer. An expiry of 0
// means a default counted from the moment of this call, one hour for access and one day for
// refresh, so a handler that calls this per request never sends a stale default.
std::string Tokens::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!accessToken.empty()) j["accessToken"] = accessToken;
  if (!refreshToken.empty()) j["refreshToken"] = refreshToken;
  j["accessExpire"] = accessExpire ? accessExpire : nowPlus(3600);
  j["refreshExpire"] = refreshExpire ? refreshExpire : nowPlus(86400);
  return j.dump();
}

std::string base64(const std::string& in) {
  // Base64 gives four characters for every three bytes begun, and EVP_EncodeBlock adds a
  // terminating zero. For the nine bytes of "demo:demo" this reserves 12 + 1, and the returned
  // length of 12 then trims the zero.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string basicAuth(const std::string& user, const std::string& password) {
  return "Basic " + base64(user + ":" + password);
}

::testing::AssertionResult MissingRoutes::empty() const {
  // Returning an assertion result instead of a bool lets a failed EXPECT_TRUE print the requests
  // that found no route.
  if (routes.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the fake controller has no route for:";
  for (const auto& r : routes) failure << "\n  " << r;
  return failure;
}

CertFiles makeSelfSignedCert(const std::string& dir, const std::string& name) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot generate a key");

  uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(cert.get(), 2);
  // Dropping the lowest bit keeps the random serial below 2^63, so its encoding needs no extra
  // leading byte to stay positive.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  // Starts an hour in the past so that a small clock difference does not make the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
  // Must come before the extensions, as the subject key identifier is a hash of this key.
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zelk tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  // One certificate serves as its own CA, so that a client can trust exactly it.
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Clients check the host they connect to against these names; the address needs an IP entry, as
  // a DNS entry does not match it.
  addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signed last, since the signature covers every field set above; a change after this point would
  // invalidate it.
  if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
    throw std::runtime_error("cannot sign the certificate");

  CertFiles files{dir + "/" + name + ".crt", dir + "/" + name + ".key"};
  writePem(files.cert, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  writePem(files.key, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}

struct FakeController::Impl {
  bool https = false;
  // Held here so that the directory object lives as long as the server and the path that caFile()
  // hands out; it stays null for plain HTTP.
  std::unique_ptr<TempDir> certDir;
  CertFiles certFiles;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread thread;
  // Set once the listening loop has returned, so that the destructor does not wait for a start
  // that will never come.
  std::atomic<bool> listenDone{false};
  std::atomic<size_t> connections{0};

  // Guards the routes, the records, the missing list and the trace counter, which worker threads
  // and the test thread both use. The connection counter is atomic and needs no lock.
  mutable std::mutex mutex;
  std::map<std::string, std::vector<Route>> routes;  // by "METHOD path"
  std::vector<Request> records;
  std::vector<std::string> missing;
  uint64_t traceCounter = 0;

  // Splits off the query at the first "?" and files the answer. "/a" matches any query, "/a?x=1"
  // only that exact text, and "/a?" only an empty query. Parameters are not reordered or decoded
  // for the comparison. A second call with the same method, path and query lengthens that route's
  // list of answers instead of replacing it.
  void add(const std::string& method, const std::string& pathAndQuery, Answer answer) {
    std::string path = pathAndQuery;
    std::optional<std::string> query;
    if (auto q = pathAndQuery.find('?'); q != std::string::npos) {
      path = pathAndQuery.substr(0, q);
      query = pathAndQuery.substr(q + 1);
    }
    std::lock_guard lock(mutex);
    auto& list = routes[method + " " + path];
    for (auto& r : list) {
      // Two absent queries compare equal, so repeated calls for a plain path find the same route.
      if (r.query == query) {
        r.answers.push_back(std::move(answer));
        return;
      }
    }
    list.push_back(Route{query, {std::move(answer)}, 0});
  }

  // Records the request and picks its answer; nullopt when no route matches.
  std::optional<Answer> match(const Request& req, std::string& traceId) {
    std::lock_guard lock(mutex);
    // Recorded before matching, so requests that end in a 404 are kept too.
    records.push_back(req);
    auto it = routes.find(req.method + " " + req.path);
    if (it != routes.end()) {
      Route* any = nullptr;
      for (auto& r : it->second) {
        // An exact query wins at once, wherever it stands in the list; the route for any query is
        // only remembered and used after the loop.
        if (r.query && *r.query == req.query) return r.take();
        if (!r.query) any = &r;
      }
      if (any) return any->take();
    }
    missing.push_back(req.method + " " + req.target());
    // Written to the caller's string only on this path; the first unmatched request gets fc-1.
    traceId = "fc-" + std::to_string(++traceCounter);
    return std::nullopt;
  }

  // Works on the raw target, not httplib's decoded path, so a route must be spelled as the client
  // sends it, with percent escapes left in.
  void serve(const httplib::Request& in, httplib::Response& out) {
    Request req;
    req.method = in.method;
    auto q = in.target.find('?');
    // Without a "?" the position is npos, and substr then takes the whole target.
    req.path = in.target.substr(0, q);
    if (q != std::string::npos) req.query = in.target.substr(q + 1);
    for (const auto& [name, value] : in.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      req.headers.emplace(name == kHiddenContentType ? "Content-Type" : name, value);
    }
    req.body = in.body;

    std::string traceId;
    Reply reply;
    if (auto answer = match(req, traceId)) {
      // The mutex was released when match() returned, so a handler may itself call the controller,
      // for instance to add a route. Handlers can run on several workers at once and must guard
      // state of their own.
      reply = answer->handler ? answer->handler(req) : answer->reply;
    } else {
      reply.status = 404;
      reply.body = errorBody("no route for " + req.method + " " + req.target(), traceId);
    }
    write(reply, out);
  }

  // Turns a scripted reply into httplib's response. Content-Type is held back because it is set
  // together with the body. A scripted Server header replaces the standard one, and an empty value
  // leaves the header out altogether.
  static void write(const Reply& reply, httplib::Response& out) {
    out.status = reply.status;
    std::string contentType;
    bool server = false;
    for (const auto& [name, value] : reply.headers) {
      if (sameName(name, "Content-Type")) {
        contentType = value;
        continue;
      }
      if (sameName(name, "Server")) {
        server = true;
        if (value.empty()) continue;
      }
      out.headers.emplace(name, value);
    }
    if (!server) out.headers.emplace("Server", kServerHeader);

    auto body = reply.sharedBody ? reply.sharedBody : std::make_shared<const std::string>(reply.body);
    // An empty body sends a Content-Type only if the script names one; the JSON default applies to
    // non-empty bodies alone.
    if (body->empty()) {
      if (!contentType.empty()) out.set_header("Content-Type", contentType);
      return;
    }
    if (contentType.empty()) contentType = "application/json";
    // A provider with a known length is never compressed by httplib, so the body goes out exactly as
    // scripted, and a large one is not copied per request.
    out.set_content_provider(body->size(), contentType,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The lambda holds its own pointer to the text, so the bytes live
                               // until the last piece is sent, even after the reply is gone.
                               return sink.write(body->data() + offset, length);
                             });
  }
};

FakeController::FakeController() : FakeController(Options{}) {}

FakeController::FakeController(const Options& options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.https = options.https;
  if (m.https) {
    m.certDir = std::make_unique<TempDir>("zelk-cert");
    m.certFiles = makeSelfSignedCert(m.certDir->path());
    auto tls = std::make_unique<httplib::SSLServer>(m.certFiles.cert.c_str(), m.certFiles.key.c_str());
    // Turns off both ways to resume a session, tickets and the server's cache, so that each new
    // connection makes a full handshake.
    if (options.connectionPerRequest && tls->ssl_context()) {
      SSL_CTX_set_options(tls->ssl_context(), SSL_OP_NO_TICKET);
      SSL_CTX_set_session_cache_mode(tls->ssl_context(), SSL_SESS_CACHE_OFF);
    }
    m.server = std::move(tls);
  } else {
    m.server = std::make_unique<httplib::Server>();
  }
  // Catches, for example, a certificate or key that the TLS server could not load, before any port
  // is bound.
  if (!m.server->is_valid()) throw std::runtime_error("fake controller: cannot set up the server");
  // httplib takes ownership of the queue. Each open connection occupies one of the four workers,
  // so a fifth waits until one of them closes or idles out. Capturing m by reference holds because
  // Impl sits on the heap for the controller's lifetime.
  m.server->new_task_queue = [&m] { return new CountingQueue(m.connections, 4); };
  // As a real gateway: a client may send any number of requests over one
  // connection, and an answer's head and body leave without waiting for the
  // client's acknowledgement (which it delays).
  m.server->set_keep_alive_max_count(options.connectionPerRequest ? 1 : std::numeric_limits<size_t>::max());
  m.server->set_tcp_nodelay(true);
  // An idle kept-alive connection holds a worker until this runs out, and
  // stopping the server waits for it; a client reconnects by itself.
  m.server->set_keep_alive_timeout(1);

  auto handler = [&m](const httplib::Request& in, httplib::Response& out) { m.serve(in, out); };
  m.server->set_pre_routing_handler([&m](const httplib::Request& in, httplib::Response& out) {
    // A POST or PUT without Content-Length or chunked body has an empty body, yet httplib would wait
    // for the connection to close and then answer 400; such requests are answered before it reads.
    if (!in.has_header("Content-Length") && !in.has_header("Transfer-Encoding")) {
      // Answered completely here; returning Handled keeps httplib from looking for a body.
      m.serve(in, out);
      return httplib::Server::HandlerResponse::Handled;
    }
    // httplib reads form and multipart bodies by their Content-Type (and refuses forms over 8 KB);
    // with the field set aside every body is kept as sent. The request object is httplib's own
    // mutable one, handed over as const.
    auto& headers = const_cast<httplib::Request&>(in).headers;
    auto [from, to] = headers.equal_range("Content-Type");
    // The values are copied out first, as erasing the range would invalidate the iterators and the
    // strings they point to.
    std::vector<std::string> types;
    for (auto it = from; it != to; ++it) types.push_back(it->second);
    headers.erase(from, to);
    for (auto& t : types) headers.emplace(kHiddenContentType, std::move(t));
    // Lets httplib go on to read the body and then call the catch-all handler, which ends in the
    // same serve().
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // "[\s\S]*" rather than ".*": a decoded path may hold a line break.
  const std::string all = R"([\s\S]*)";
  m.server->Get(all, handler);
  m.server->Post(all, handler);
  m.server->Put(all, handler);
  m.server->Patch(all, handler);
  m.server->Delete(all, handler);
  m.server->Options(all, handler);

  if (options.port == 0) {
    m.port = m.server->bind_to_any_port("127.0.0.1");
  } else {
    m.port = m.server->bind_to_port("127.0.0.1", options.port) ? options.port : -1;
  }
  // Checked before the thread is started: a constructor that throws does not run the destructor,
  // and nothing would join a running thread.
  if (m.port <= 0) throw std::runtime_error("fake controller: cannot bind to 127.0.0.1");
  // The socket already listens; requests wait in its backlog until the loop accepts them.
  m.thread = std::thread([&m] {
    m.server->listen_after_bind();
    m.listenDone = true;
  });
}

// Blocks until the listening thread has ended; the thread and its handlers refer to Impl, which
// may be freed only after the join.
FakeController::~FakeController() {
  Impl& m = *impl_;
  // stop() does nothing before the loop runs, so wait for it to start (or to have ended).
  while (!m.server->is_running() && !m.listenDone) std::this_thread::yield();
  m.server->stop();
  m.thread.join();
}

std::string FakeController::url() const {
  return std::string(impl_->https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeController::port() const {
  return impl_->port;
}

std::string FakeController::caFile() const {
  // Empty for plain HTTP, where no certificate is made. With HTTPS the server's own certificate is
  // also the CA a client must trust.
  return impl_->certFiles.cert;
}

FakeController& FakeController::on(const std::string& method, const std::string& path, int status,
                                   std::string body, Headers headers) {
  return on(method, path, Reply{status, std::move(body), std::move(headers), nullptr});
}

FakeController& FakeController::on(const std::string& method, const std::string& path, Reply reply) {
  impl_->add(method, path, Answer{std::move(reply), nullptr});
  return *this;
}

FakeController& FakeController::on(const std::string& method, const std::string& path, Handler handler) {
  impl_->add(method, path, Answer{{}, std::move(handler)});
  return *this;
}

// Adds one handler to the login route, under the same rules as other answers. After two calls the
// first request uses up the first handler even if it is answered 401, and later requests go to the
// second.
FakeController& FakeController::allowLogin(const std::string& user, const std::string& password,
                                           const Tokens& tokens) {
  std::string expected = basicAuth(user, password);
  // Copies of both values are captured, since the handler outlives this call.
  return on("POST", "/api/v1/auth/login", [expected, tokens](const Request& req) {
    if (req.header("Authorization") != expected)
      return Reply{401, errorBody("invalid username or password"), {}, {}};
    return Reply{200, tokens.json(), {}, {}};
  });
}

FakeController& FakeController::allowRefresh(const std::string& refreshToken, const Tokens& tokens) {
  // Compared as a whole header value, so both the scheme word and the token must match exactly.
  std::string expected = "Refresh " + refreshToken;
  return on("POST", "/api/v1/auth/refresh", [expected, tokens](const Request& req) {
    if (req.header("Authorization") != expected)
      return Reply{401, errorBody("invalid refresh token"), {}, {}};
    return Reply{200, tokens.json(), {}, {}};
  });
}

std::vector<Request> FakeController::requests() const {
  // The copy is made under the lock, so the result is a snapshot that later requests do not
  // change.
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<Request> FakeController::requests(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> out;
  for (const auto& r : impl_->records) {
    // The path is compared without its query, so requests that differ only in the query are
    // returned together.
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

size_t FakeController::connections() const {
  return impl_->connections;
}

MissingRoutes FakeController::missing() const {
  std::lock_guard lock(impl_->mutex);
  return MissingRoutes{impl_->missing};
}

// Forgets recorded and missing requests only. Routes, their position in the list of answers, the
// connection count and the trace numbers go on as they were.
void FakeController::clearRecords() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
  impl_->missing.clear();
}

}  // namespace harness
