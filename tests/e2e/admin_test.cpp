// The administration commands end to end: command, debug (with the upload
// to a local stand-in of the file-sharing service), apilog and stats prune.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"
#include "tests/support/temp_dir.h"

namespace {

using harness::FakeController;
using harness::Runner;

// Without a line break, find gives npos and substr returns the whole string, so an empty stderr
// compares equal to "". The tests use this to check the error line alone, whatever is printed
// after it.
std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

using harness::readFile;

class AdminTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the session is written anew against a
  // controller that holds no replies or records from another test.
  void SetUp() override { harness::writeSession(r, fc); }
  Runner r;
  FakeController fc;
};

// ---- command ----------------------------------------------------------------

TEST_F(AdminTest, CommandBodyQueryAndRowsInControllerOrder) {
  // Replies set for the same route are used up in order: the first run gets these two rows and the
  // second gets the empty list. The last reply stays in force for further requests.
  fc.on("POST", "/api/v1/command", 200,
        R"([{"agentId":7,"status":0,"result":"line1\nline2","error":null},)"
        R"({"agentId":2,"status":3,"result":"","error":"no such command"}])");
  fc.on("POST", "/api/v1/command", 200, "[]");
  auto res = r.run({"command", "banner", "-f", "name=server1*", "-f", "sort=id", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // The row of agent 7 stays ahead of agent 2, so nothing is sorted here. A null error becomes an
  // empty cell, and the line break inside the result survives within CSV quotes.
  EXPECT_EQ(res.out,
            "AgentID,Error,Status,Result\n"
            "7,,0,\"line1\nline2\"\n"
            "2,no such command,3,\n");
  auto sent = fc.requests("POST", "/api/v1/command");
  ASSERT_EQ(sent.size(), 1u);
  // The body is a whole record in which only the command is filled in. The comparison is exact, so
  // a change in the order of the keys fails too.
  EXPECT_EQ(sent[0].body,
            R"({"command":"banner","traceID":"","agentId":0,"result":"","status":0,"error":null})");
  // Each -f adds one part, joined with "&" in the order given, and "*" and "=" stay unescaped.
  EXPECT_EQ(sent[0].query, "name=server1*&sort=id");

  // Only the recorded requests are dropped and the replies remain. Without this, requests()[0]
  // below would still be the request of the first run.
  fc.clearRecords();
  auto empty = r.run({"cmd", "panic.show"});
  ASSERT_EQ(empty.status, 0) << empty;
  EXPECT_EQ(empty.out,
            "+---------+-------+--------+--------+\n"
            "| AgentID | Error | Status | Result |\n"
            "+---------+-------+--------+--------+\n"
            "+---------+-------+--------+--------+\n");
  EXPECT_EQ(fc.requests()[0].query, "");  // without -f the controller decides
}

TEST_F(AdminTest, CommandFailuresAndArguments) {
  // The reply's message and its trace ID both have to reach the user, the latter in brackets at
  // the end.
  fc.on("POST", "/api/v1/command", 400, harness::errorBody("agent offline", "t-1"));
  auto refused = r.run({"command", "banner"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(firstLine(refused.err), "Error: agent offline (TraceID: t-1)");

  auto none = r.run({"command"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: accepts 1 arg(s), received 0");
}

// ---- debug ------------------------------------------------------------------

// Keys the record does not know are dropped; the rest comes in its order.
const char kDebugBody[] = R"({"unknownKey":1,"lastLogs":{"b":[1,2]},"configuration":null})";

TEST_F(AdminTest, DebugToStdoutAndFile) {
  fc.on("GET", "/api/v1/debug", 200, kDebugBody);
  // A surplus argument must neither fail the run nor alter its output. This output is also the
  // reference for the file runs below.
  auto out = r.run({"debug", "ignored-argument"});
  ASSERT_EQ(out.status, 0) << out;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // Keys absent from the reply are still printed, as null.
  EXPECT_EQ(out.out.rfind("{\n  \"agents\": null,\n  \"apigws\": null,", 0), 0u) << out.out;
  EXPECT_NE(out.out.find("\n  \"lastLogs\": {\n    \"b\": [\n      1,\n      2\n    ]\n  },\n  "
                         "\"configuration\": null\n}\n"),
            std::string::npos)
      << out.out;
  EXPECT_EQ(out.out.find("unknownKey"), std::string::npos);
  // Inner braces are indented, so only the closing brace of the document can match. The match is 3
  // characters long, and finding it at size - 3 proves that nothing follows it.
  EXPECT_EQ(out.out.find("\n}\n"), out.out.size() - 3);  // one line break at the end

  // The file holds the same JSON without the line break. The data goes into
  // the named file itself: a new one has mode 0644 (less the umask), an
  // existing one is truncated and keeps its mode, and a descriptor path
  // reaches the descriptor.
  std::string path = r.home() + "/debug.json";
  auto file = r.run({"debug", "--file", path, "--upload", "ticket"});
  ASSERT_EQ(file.status, 0) << file;  // the file wins: no upload was tried
  EXPECT_EQ(file.out, "");
  // The line break is added on the file's side of the comparison because stdout ends in one and
  // the file must not.
  EXPECT_EQ(readFile(path) + "\n", out.out);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The umask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644, with 077 it is 0600.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  std::string privateDump = r.home() + "/private.json";
  // The 4096 dots are old content: without truncation, those beyond the length of the new data
  // would remain after the JSON. The temporary stream closes at the end of the statement, so the
  // dots are on disk before the run.
  std::ofstream(privateDump) << std::string(4096, '.');
  // 0600 differs from the 0644 of a new file, so replacing the file instead of writing into it
  // would show up in the mode under a usual umask.
  ASSERT_EQ(chmod(privateDump.c_str(), 0600), 0);
  auto again = r.run({"debug", "--file", privateDump});
  ASSERT_EQ(again.status, 0) << again;
  EXPECT_EQ(readFile(privateDump) + "\n", out.out);
  ASSERT_EQ(stat(privateDump.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A leftover with ".tmp-" in its name would mean that the data took a detour through a temporary
  // file beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(r.home()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

  // The path names the stdout of the started program itself, so the data lands in the captured
  // output. It is written as to a file, hence without the final line break.
  auto descriptor = r.run({"debug", "--file", "/proc/self/fd/1"});
  ASSERT_EQ(descriptor.status, 0) << descriptor;
  EXPECT_EQ(descriptor.out + "\n", out.out);

  // An empty name counts as no file at all: the output goes to stdout and has its line break
  // again.
  auto emptyName = r.run({"debug", "--file", ""});
  ASSERT_EQ(emptyName.status, 0) << emptyName;
  EXPECT_EQ(emptyName.out, out.out);

  // The directory does not exist, so the open fails. The message names the path twice, once from
  // the command and once from the failed open, and stdout stays empty.
  auto bad = r.run({"debug", "--file", r.home() + "/missing/debug.json"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(firstLine(bad.err), "Error: Unable to write to file: " + r.home() + "/missing/debug.json, open " +
                                    r.home() + "/missing/debug.json: No such file or directory");
}

// gzip of {"agents":[]}.
const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x4c\x4f\xcd\x2b\x29\x56\xb2\x8a"
    "\x8e\xad\x05\x00\x6e\xe0\xf9\x27\x0d\x00\x00\x00",
    33);

TEST_F(AdminTest, DebugGzKeepsTheCompressedBytes) {
  // Content-Encoding invites an HTTP client to unpack the body by itself. The comparisons below
  // fail if that happens, since they expect the packed bytes.
  harness::Reply reply{
      .status = 200,
      .body = kGzipped,
      .headers = {{"Content-Encoding", "gzip"}, {"Content-Type", "application/octet-stream"}}};
  fc.on("GET", "/api/v1/debug", reply);
  auto res = r.run({"debug", "--gz"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kGzipped);  // no line break after it
  ASSERT_EQ(fc.requests().size(), 1u);
  // The run has to ask for gzip explicitly, as the bytes are passed on just as the controller
  // sends them.
  EXPECT_EQ(fc.requests()[0].header("Accept-Encoding"), "gzip");

  std::string path = r.home() + "/debug.json.gz";
  auto file = r.run({"debug", "--gz", "--file", path});
  ASSERT_EQ(file.status, 0) << file;
  EXPECT_EQ(readFile(path), kGzipped);
}

// A self-signed certificate for one host name, trusted as its own CA.
harness::CertFiles certFor(const std::string& dir, const std::string& host) {
  // The key and the certificate belong to this function. Both are freed at the end, after they
  // have been written out as PEM files.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 stands for X.509 version 3, the version that allows the
  // extensions added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  // The validity starts an hour in the past, so that a small clock difference does not make the
  // certificate "not yet valid", and it ends a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()),
                             -1, -1, 0);
  // Issuer and subject are the same name, which lets a client accept the certificate as its own
  // trust anchor.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, in line with its being self-signed.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients check the host against this alternative name rather than the CN. The string has to
  // outlive the loop below, whose list holds only a pointer into it.
  const std::string san = "DNS:" + host;
  for (auto [nid, value] : std::vector<std::pair<int, const char*>>{
           {NID_basic_constraints, "critical,CA:TRUE"}, {NID_subject_alt_name, san.c_str()}}) {
    // X509_add_ext stores a copy, so the extension made in each round is still ours and has to be
    // freed here.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all fields and extensions; anything changed
  // after it would make the certificate invalid.
  X509_sign(cert, key, EVP_sha256());
  harness::CertFiles files{dir + "/bin.crt", dir + "/bin.key"};
  FILE* f = fopen(files.cert.c_str(), "w");
  PEM_write_X509(f, cert);
  fclose(f);
  f = fopen(files.key.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// The port is left at 0, so the kernel picks a free one and parallel runs do not collide; portOf
// reads it back. The caller owns the descriptor and closes it.
int listenLocal() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 8);
  return fd;
}

int portOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is stored in network byte order and has to be turned round before it is used as a
  // number.
  return ntohs(addr.sin_port);
}

// The file-sharing service as the client reaches it: an HTTP proxy (the
// standard proxy variable points at it) that tunnels every CONNECT to a local
// HTTPS server holding a certificate for the service's host name.
class FileBin {
 public:
  // The certificate is issued for this name, and the tests spell it out again in the upload
  // address and the CONNECT line. A change here needs the same change there.
  static constexpr const char* kHost = "filebin.support.morvane.example";

  // Members are initialised in the order of their declaration: the directory, the certificate
  // files in it, then the server that loads them. The threads start in the body, when every member
  // already exists.
  FileBin() : cert_(certFor(dir_.path(), kHost)), server_(cert_.cert.c_str(), cert_.key.c_str()) {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a thread of the server while the test reads the list, hence the lock.
      // A refused upload is recorded as well, since the status is set after the push.
      std::lock_guard lock(mutex_);
      uploads_.push_back(req);
      res.status = status_;
    });
    // Binding happens before the thread starts, so the port is known before any tunnel needs it.
    serverPort_ = server_.bind_to_any_port("127.0.0.1");
    serverThread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens before the proxy thread runs. A client that connects early just waits in
    // the backlog.
    listen_ = listenLocal();
    proxyThread_ = std::thread([this] { proxyLoop(); });
  }
  ~FileBin() {
    // The order matters: the flag ends the proxy loops within about one 50 ms poll, and the socket
    // is closed only after the thread that polls it has ended. The server is stopped after that,
    // when no tunnel uses it any more.
    stop_ = true;
    proxyThread_.join();
    close(listen_);
    server_.stop();
    serverThread_.join();
  }

  // The environment of a run that reaches the service.
  harness::Env env() const {
    // The proxy itself is spoken to in plain HTTP, while the TLS session runs inside the tunnel.
    // SSL_CERT_FILE makes the certificate a trusted root, without which the handshake would be
    // refused.
    return {{"https_proxy", "http://127.0.0.1:" + std::to_string(portOf(listen_))},
            {"SSL_CERT_FILE", cert_.cert}};
  }
  // Takes effect for uploads that arrive afterwards. The handler reads the value on another
  // thread, so the field is atomic.
  void answer(int status) { status_ = status; }
  std::vector<httplib::Request> uploads() {
    // The copy is made under the lock, so the caller can read it while further uploads arrive. An
    // element must be copied out before the returned temporary vanishes.
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  std::vector<std::string> connects() {
    std::lock_guard lock(mutex_);
    return connects_;
  }

 private:
  // Tunnels are served one after another on this single thread, and a second client waits in the
  // backlog until the first tunnel ends.
  void proxyLoop() {
    while (!stop_) {
      // The wait is limited to 50 ms so that stop_ is noticed even when no client comes. A
      // blocking accept would hang the join in the destructor.
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(listen_, nullptr, nullptr);
      if (client >= 0) tunnel(client);
    }
  }
  void tunnel(int client) {
    // The head is read byte by byte up to the blank line. A larger read could swallow the first
    // bytes of the TLS handshake, which belong to the upstream server.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1) head.push_back(c);
    {
      // The inner scope releases the lock before the relay starts, as otherwise the handler would
      // wait for it while the tunnel waits for the handler's answer.
      std::lock_guard lock(mutex_);
      connects_.push_back(head.substr(0, head.find("\r\n")));
    }
    int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(serverPort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The client is told of success only once the upstream connection stands. If connect fails,
      // it sees its connection closed without an answer.
      const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      // Without MSG_NOSIGNAL, a client that has already gone away would end the whole test process
      // with SIGPIPE.
      send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      char buf[16384];
      for (bool open = true; open && !stop_;) {
        if (poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
          // Hang-ups and errors count as readable too: recv then reports the end, and the loop
          // stops instead of spinning on an event nobody handles.
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
          // 1 - i is the opposite side: bytes from the client at 0 go to the upstream at 1 and the
          // other way round. A closed side, an error or a short send ends the tunnel.
          open = n > 0 && send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
    }
    close(upstream);
    close(client);
  }

  // Has to stay ahead of cert_ and server_, whose initialisers depend on it. Being first, it is
  // also destroyed last.
  harness::TempDir dir_;
  harness::CertFiles cert_;
  httplib::SSLServer server_;
  int serverPort_ = 0;
  std::thread serverThread_;
  int listen_ = -1;
  std::thread proxyThread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> status_{201};
  // Guards uploads_ and connects_, which the server and proxy threads fill while the test reads
  // them.
  std::mutex mutex_;
  std::vector<httplib::Request> uploads_;
  std::vector<std::string> connects_;
};

TEST_F(AdminTest, DebugUpload) {
  FileBin bin;
  // A domain certificate's private key goes to the service masked.
  harness::Reply plain{
      .status = 200,
      .body = R"({"agents":[{"id":1,"deployments":{"3":{"Domains":[{"id":2,"certificate":{"id":9,)"
              R"("locationType":1,"locationDetails":{"details":{"privateKey":"UPLOAD-KEY-77"}}}}]}}}]})"};
  harness::Reply gz{.status = 200,
                    .body = kGzipped,
                    .headers = {{"Content-Encoding", "gzip"}, {"Content-Type", "application/octet-stream"}}};
  // Four replies for four runs: the plain dump to stdout, the two uploads of the loop, and last
  // the compressed one.
  fc.on("GET", "/api/v1/debug", plain).on("GET", "/api/v1/debug", plain).on("GET", "/api/v1/debug", plain);
  fc.on("GET", "/api/v1/debug", gz);
  // This run uploads nothing and gives the reference text. As the uploads must equal it apart from
  // the line break, it shows the key masked as well.
  auto json = r.run({"debug"});
  ASSERT_EQ(json.status, 0) << json;

  // The name of the bin is 32 characters of the base32 alphabet, which makes 32 * 5 = 160 bits.
  // The group captures it for comparison with the Bin header.
  const std::regex uploaded(
      "Uploaded to filebin: https://filebin\\.support\\.morvane\\.example/([A-Z2-7]{32})\n");
  std::set<std::string> bins;
  for (int i = 0; i < 2; ++i) {
    auto res = r.run({"debug", "-u", "T-1234"}, {.env = bin.env()});
    ASSERT_EQ(res.status, 0) << res;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(res.out, m, uploaded)) << res.out;
    bins.insert(m[1]);
    auto up = bin.uploads().back();
    EXPECT_EQ(up.path, "/");
    EXPECT_EQ(up.get_header_value("Filename"), "T-1234.json");
    EXPECT_EQ(up.get_header_value("Bin"), m[1].str());
    EXPECT_EQ(up.body + "\n", json.out);
    EXPECT_EQ(up.body.find("UPLOAD-KEY-77"), std::string::npos);
    EXPECT_NE(up.body.find("\"privateKey\": \"********\""), std::string::npos) << up.body;
    // Nothing of the controller's session or client travels to the service.
    for (const char* h : {"Authorization", "User-Agent", "Content-Type"}) EXPECT_FALSE(up.has_header(h)) << h;
  }
  EXPECT_EQ(bins.size(), 2u);  // a fresh bin on every run
  // The client asks the proxy for the real host name and port 443, although the tunnel ends at a
  // local port.
  EXPECT_EQ(bin.connects().front(), "CONNECT filebin.support.morvane.example:443 HTTP/1.1");

  // "--upload=" gives an empty identifier and still asks for an upload. The file name is then the
  // bare suffix, and the packed bytes arrive unchanged.
  auto compressed = r.run({"debug", "--gz", "--upload="}, {.env = bin.env()});
  ASSERT_EQ(compressed.status, 0) << compressed;
  EXPECT_EQ(bin.uploads().back().get_header_value("Filename"), ".json.gz");
  EXPECT_EQ(bin.uploads().back().body, kGzipped);
}

TEST_F(AdminTest, DebugUploadFailures) {
  FileBin bin;
  fc.on("GET", "/api/v1/debug", 200, kDebugBody);
  bin.answer(500);
  auto refused = r.run({"debug", "-u", "T-1"}, {.env = bin.env()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(firstLine(refused.err), "Error: failed to upload debug, unexpected status 500");

  // Nothing listens where the proxy should be.
  int closed = listenLocal();
  // The port was free a moment ago and nobody listens on it after the close, so the connection is
  // refused at once instead of timing out.
  std::string port = std::to_string(portOf(closed));
  close(closed);
  auto unreachable = r.run({"debug", "-u", "T-1"}, {.env = {{"https_proxy", "http://127.0.0.1:" + port}}});
  EXPECT_EQ(unreachable.status, 1);
  // Only the beginning is compared, because the text after the port comes from the failed
  // connection and can vary.
  EXPECT_EQ(
      unreachable.err.rfind("Error: failed to upload debug, Failed to connect to 127.0.0.1 port " + port, 0),
      0u)
      << unreachable;

  // The identifier becomes a header field: a line break or any other control character is refused
  // before anything is requested.
  fc.clearRecords();
  // The three samples cover a line break, a tab, and DEL (0x7f), which lies apart from the control
  // characters below 0x20.
  for (const char* id : {"T-1\r\nX-Injected: 1", "tab\there", "del\x7f"}) {
    auto res = r.run({"debug", "-u", id}, {.env = bin.env()});
    EXPECT_EQ(res.status, 1) << id;
    EXPECT_EQ(firstLine(res.err), "Error: the upload identifier must not hold control characters") << id;
  }
  // Not even the debug data was fetched, so the identifier is checked before the controller is
  // asked.
  EXPECT_TRUE(fc.requests().empty());
  EXPECT_EQ(bin.uploads().size(), 1u);  // only the refused one above
}

// ---- apilog -----------------------------------------------------------------

TEST_F(AdminTest, APILogColumnsAndOrder) {
  fc.on("GET", "/api/v1/apilogs", 200,
        R"([{"id":9,"traceId":"t9","keyType":"agent","keyId":4,"msg":"deleted","severity":3,"sessionId":12,)"
        R"("createdAt":"2024-03-01T10:00:00Z","org":{"id":0,"name":""},"account":{"id":5,"name":"bob"}},)"
        R"({"id":2,"traceId":"t2","keyType":"tag","keyId":1,"msg":"added","severity":1,"sessionId":11,)"
        R"("org":{"id":3,"name":"acme"}},)"
        R"({"id":5,"msg":"x","severity":2},{"id":6,"msg":"y","severity":7}])");
  // POSIX zones count westwards, so "XYZ-2" lies two hours east of UTC and 10:00 UTC is printed as
  // 12:00. With --raw, "-a 1h" adds nothing to the query, as checked below.
  auto res = r.run({"apilog", "ls", "--raw", "-a", "1h", "--csv"}, {.env = {{"TZ", "XYZ-2"}}});
  ASSERT_EQ(res.status, 0) << res;
  // The IDs come as 9, 2, 5, 6 and are printed ascending. Severities 1 to 3 have names and 7 is
  // Unknown; an organization that is absent or has ID 0 becomes [System Admin], and an absent
  // account leaves "(0)".
  EXPECT_EQ(res.out,
            "ID,TraceID,KeyType,KeyID,Msg,Severity,Created,Session ID,Organization,Creator\n"
            "2,t2,tag,1,added,Info,,11,acme(3),(0)\n"
            "5,,,0,x,Warning,,0,[System Admin],(0)\n"
            "6,,,0,y,Unknown,,0,[System Admin],(0)\n"
            "9,t9,agent,4,deleted,Error,2024-03-01 12:00:00,12,[System Admin],bob(5)\n");
  EXPECT_EQ(fc.requests()[0].query, "");

  // With "sort" in the filter the controller's order stays.
  auto sorted = r.run({"al", "-f", "sort=-id", "--csv"});
  ASSERT_EQ(sorted.status, 0) << sorted;
  // Skips the header and takes two characters of the first row: "9," means that the controller's
  // first record is still first.
  EXPECT_EQ(sorted.out.substr(sorted.out.find('\n') + 1, 2), "9,");
  EXPECT_EQ(fc.requests().back().query, "sort=-id");
}

TEST_F(AdminTest, APILogEmpty) {
  fc.on("GET", "/api/v1/apilogs", 200, "[]");
  auto none = r.run({"apilog"});  // no filter, still an error
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching log entries found");

  // The flag turns the same empty reply into a success that prints the header alone.
  auto accepted = r.run({"apilog", "--accept-empty", "--csv"});
  ASSERT_EQ(accepted.status, 0) << accepted;
  EXPECT_EQ(accepted.out, "ID,TraceID,KeyType,KeyID,Msg,Severity,Created,Session ID,Organization,Creator\n");
}

// ---- stats prune ------------------------------------------------------------

// RFC 3339 with whole seconds in a zone `offset` seconds east of UTC.
std::string rfc3339(std::time_t t, int offset) {
  // The time is shifted by the offset and then formatted as if it were UTC, so the zone of the
  // test process plays no part. For t = 0 and 7200 the result is 1970-01-01T02:00:00+02:00.
  std::time_t local = t + offset;
  std::tm tm{};
  gmtime_r(&local, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  if (offset == 0) return std::string(buf) + "Z";
  char zone[16];
  // The sign is printed by itself and the rest uses absolute values. For -19800 this gives 19800 /
  // 3600 = 5 hours and 330 % 60 = 30 minutes, hence "-05:30".
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                std::abs(offset) / 60 % 60);
  return buf + std::string(zone);
}

std::string escaped(std::string s) {
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{{":", "%3A"}, {"+", "%2B"}}) {
    // The search goes on behind the inserted text. "10:00+02:00" becomes "10%3A00%2B02%3A00".
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, 1, to);
  }
  return s;
}

TEST_F(AdminTest, StatsPruneQueryAndMessageInTwoZones) {
  // The number in the message comes from this header, as the body of the answer is empty.
  fc.on("DELETE", "/api/v1/stats", 200, "", {{"X-Query-Count", "42"}});
  struct Zone {
    const char* tz;
    int offset;
  };
  // The sign in TZ is the reverse of the offset: "XYZ+5:30" lies west of UTC, hence -19800
  // seconds, and "XYZ-2" lies east, hence 7200.
  for (const Zone& z : {Zone{"UTC", 0}, Zone{"XYZ+5:30", -(5 * 3600 + 30 * 60)}, Zone{"XYZ-2", 2 * 3600}}) {
    fc.clearRecords();
    // The program reads the clock somewhere between these two readings. Each second in that span
    // is tried below, so a tick during the run does not fail the test.
    std::time_t before = std::time(nullptr);
    auto res = r.run({"stats", "prune", "-i", "1h30m", "-y"}, {.env = {{"TZ", z.tz}}});
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(res.status, 0) << res;
    ASSERT_EQ(fc.requests().size(), 1u) << z.tz;
    const harness::Request q = fc.requests()[0];
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
      // 5400 seconds are the 1h30m of the command line.
      std::string cutoff = rfc3339(t - 5400, z.offset);
      // Only the value is escaped; the brackets and the "=" of the key are sent as they are.
      if (q.query != "timestamp[lt]=" + escaped(cutoff)) continue;
      matched = true;
      EXPECT_EQ(res.out,
                "Pruned 42 statistics entries that had not been updated since before " + cutoff + "\n");
    }
    EXPECT_TRUE(matched) << z.tz << ": " << q.query;
  }
}

TEST_F(AdminTest, StatsPruneQuestionAndFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;  // first line
  };
  const std::string ask = "Are you sure you want to delete the statistics that have not been updated for ";
  // An empty -i counts as given and fails on its format, unlike a missing one. The question shows
  // durations in full, so 90m reads 1h30m0s. Both "n" and the end of the input decline, which is
  // no error.
  const std::vector<Case> cases = {
      {{"stats", "prune"}, "", "", "Error: you must specify --inactive-for"},
      {{"stats", "prune", "-y", "-i", "12"},
       "",
       "",
       "Error: wrong format for inactive duration, time: missing unit in duration \"12\""},
      {{"stats", "prune", "-i", ""},
       "",
       "",
       "Error: wrong format for inactive duration, time: invalid duration \"\""},
      {{"stats", "prune", "-i", "720h"}, "n\n", ask + "720h0m0s? (y/N): ", ""},
      {{"stats", "prune", "--inactive-for=90m"}, "", ask + "1h30m0s? (y/N): ", ""},
  };
  for (const auto& c : cases) {
    auto res = r.run(c.args, {.input = c.input});
    EXPECT_EQ(res.status, c.err.empty() ? 0 : 1) << res;
    EXPECT_EQ(res.out, c.out) << res;
    EXPECT_EQ(firstLine(res.err), c.err) << res;
  }
  // Neither a failed nor a declined run may have sent the deletion.
  EXPECT_TRUE(fc.requests().empty());

  // The deletion is requested, yet the answer lacks its count.
  fc.on("DELETE", "/api/v1/stats", 200, "");
  // "yes" is accepted as consent, although the question offers only y and N.
  auto noCount = r.run({"stats", "prune", "-i", "24h"}, {.input = "yes\n"});
  EXPECT_EQ(noCount.status, 1);
  EXPECT_EQ(noCount.out, ask + "24h0m0s? (y/N): ");
  EXPECT_EQ(firstLine(noCount.err), "Error: no query count returned from api gateway");
  EXPECT_EQ(fc.requests().size(), 1u);
}

}  // namespace
