// Network faults end to end, on loopback only: whatever the gateway does to
// the connection or the answer, a command ends with one "Error: ..." line
// (and its usage text) and status 1 within a bounded time, and the
// configuration file stays as it was. An answer that does not decode is
// worded by handleAPIError, which tries the body as the API's error record.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_gateway.h"
#include "tests/support/runner.h"

namespace {

using Clock = std::chrono::steady_clock;

using harness::listenOnLoopback;
using harness::LoopbackGateway;
using harness::portOf;
using harness::RawGateway;
using harness::readRequest;
using harness::sendAll;

std::string head(int status, const std::string& reason, const std::vector<std::string>& fields) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& f : fields) h += f + "\r\n";
  return h + "\r\n";
}

// A gateway that serves one connection at a time, as a small server does:
// it takes the next connection only once the current one has closed. It
// answers every request with what `answer` makes of its request line, and
// counts the connections that had to wait while another was open; it then
// drops the open one, so that the client is answered rather than left
// waiting.
class SerialGateway : public LoopbackGateway {
 public:
  using Answer = std::function<std::string(const std::string& line)>;

  explicit SerialGateway(Answer answer) : answer_(std::move(answer)) {
    start([this] { serve(); });
  }
  ~SerialGateway() { finish(); }

  int connections() const { return connections_; }
  int waited() const { return waited_; }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int fd = acceptNext();
      if (fd < 0) continue;
      ++connections_;
      serveOne(fd);
      ::close(fd);
    }
  }
  void serveOne(int fd) {
    while (!stop_) {
      pollfd p[2] = {{fd, POLLIN, 0}, {listener_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      // A client closes its connection before it opens the next one, so
      // the close is seen first.
      if (p[0].revents) {
        const std::string request = readRequest(fd);
        if (request.empty()) return;
        const std::string line = request.substr(0, request.find(" HTTP/"));
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        if (!sendAll(fd, answer_(line))) return;
      } else if (p[1].revents) {
        ++waited_;
        return;
      }
    }
  }

  Answer answer_;
  std::atomic<int> connections_{0};
  std::atomic<int> waited_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

using harness::readFile;

// A gzip member of one stored (uncompressed) deflate block that announces
// the whole text and carries only its first half: valid framing, cut stream.
std::string truncatedGzip(const std::string& text) {
  std::string g = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\xff'};
  const auto len = static_cast<std::uint16_t>(text.size());
  g += '\x01';  // final block, stored
  g += static_cast<char>(len & 0xff);
  g += static_cast<char>(len >> 8);
  g += static_cast<char>(~len & 0xff);
  g += static_cast<char>((~len >> 8) & 0xff);
  g += text.substr(0, text.size() / 2);
  return g;
}

const std::string kUnknown = "Error: request failed with unknown error, ";
const std::string kAgents = R"([{"id":1,"name":"a1","state":1},{"id":2,"name":"a2","state":1}])";

struct Fault {
  std::string name;
  std::vector<std::string> args;
  RawGateway::Behaviour behaviour;  // empty: nothing listens on the port
  std::string error;                // the start of the first line on standard error
};

class FaultsTest : public ::testing::Test {
 protected:
  // Runs the command against the gateway and checks the common outcome.
  void expectOneErrorLine(const Fault& f) {
    SCOPED_TRACE(f.name);
    std::string endpoint;
    std::unique_ptr<RawGateway> gw;
    if (f.behaviour) {
      gw = std::make_unique<RawGateway>(f.behaviour);
      endpoint = gw->url();
    } else {
      // A port that was free a moment ago and has no listener now.
      const int fd = listenOnLoopback();
      endpoint = "http://127.0.0.1:" + std::to_string(portOf(fd));
      ::close(fd);
    }
    harness::writeConfig(r.configPath(), harness::sessionConfig(endpoint));
    const std::string before = readFile(r.configPath());

    const auto start = Clock::now();
    const auto res = r.run(f.args, {.timeout = std::chrono::seconds(60)});
    const auto took = Clock::now() - start;

    EXPECT_FALSE(res.timedOut);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.out, "") << res;
    std::string want = f.error;
    for (std::size_t at; (at = want.find("{url}")) != std::string::npos;) want.replace(at, 5, endpoint);
    const std::string first = res.err.substr(0, res.err.find('\n') + 1);
    EXPECT_EQ(first.substr(0, want.size()), want) << res;
    EXPECT_TRUE(first.ends_with("\n")) << res;
    // The usage text may follow; no second message does.
    const std::string rest = res.err.substr(first.size());
    EXPECT_TRUE(rest.empty() || rest.starts_with("Usage:")) << res;
    EXPECT_EQ(rest.find("Error"), std::string::npos) << res;
    EXPECT_EQ(readFile(r.configPath()), before);
  }

  harness::Runner r;
};

TEST_F(FaultsTest, TransportFailures) {
  const std::vector<std::string> list = {"agent", "list"};
  const Fault faults[] = {
      {"connection refused",
       list,
       {},
       "Error: Get \"{url}/api/v1/agents\": Failed to connect to 127.0.0.1 port "},
      {"closed mid-body", list,
       [](int fd, const std::string&) {
         sendAll(fd, head(200, "OK", {"Content-Type: application/json", "Content-Length: 1000"}) +
                         kAgents.substr(0, 20));
       },
       "Error: Get \"{url}/api/v1/agents\": transfer closed with 980 bytes remaining to read\n"},
      {"reset", list,
       [](int fd, const std::string&) {
         // Closing with unread data and a zero linger time sends a reset.
         const linger l{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
       },
       "Error: Get \"{url}/api/v1/agents\": Recv failure: Connection reset by peer\n"},
      {"longer Content-Length than body", list,
       [](int fd, const std::string&) {
         sendAll(fd, head(200, "OK", {"Content-Length: " + std::to_string(kAgents.size() + 1)}) + kAgents);
         ::shutdown(fd, SHUT_WR);
       },
       "Error: Get \"{url}/api/v1/agents\": transfer closed with 1 bytes remaining to read\n"},
  };
  for (const auto& f : faults) expectOneErrorLine(f);
}

TEST_F(FaultsTest, BrokenAnswers) {
  const std::vector<std::string> list = {"agent", "list"};
  auto answer = [](std::vector<std::string> fields, std::string body) {
    return [fields = std::move(fields), body = std::move(body)](int fd, const std::string&) {
      std::vector<std::string> f = fields;
      f.push_back("Content-Length: " + std::to_string(body.size()));
      sendAll(fd, head(200, "OK", f) + body);
    };
  };
  const Fault faults[] = {
      // The HTTP client hands over what the cut stream held, which is no JSON.
      {"truncated gzip", list,
       answer({"Content-Type: application/json", "Content-Encoding: gzip"}, truncatedGzip(kAgents)),
       kUnknown + "unexpected end of JSON input\n"},
      {"invalid JSON", list,
       answer({}, R"([{"id":1,"name":)"
                  "\x01}]"),
       kUnknown + "invalid JSON: unexpected byte 0x01 at offset 16\n"},
      {"shorter Content-Length than body", list,
       [](int fd, const std::string&) { sendAll(fd, head(200, "OK", {"Content-Length: 10"}) + kAgents); },
       kUnknown + "unexpected end of JSON input\n"},
      {"array for an object",
       {"whoami"},
       answer({}, R"([{"account":{"id":1}}])"),
       kUnknown + "json: cannot decode array into value of type ErrorMsg\n"},
  };
  for (const auto& f : faults) expectOneErrorLine(f);
}

// A connection that closes within the header section leaves an incomplete
// answer, whatever its status line says: the transport's error ends the
// command, never a success and never a decoding error.
TEST_F(FaultsTest, CutOffHeaderSections) {
  const std::string tag = R"({"id":1,"name":"eu"})";
  const std::string found = head(200, "OK", {"Content-Length: " + std::to_string(tag.size())}) + tag;
  const std::string reason = ": transfer closed before the end of the response headers\n";
  const std::string shapes[] = {
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 204 No Content\r\nX-A: b",
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
      // An interim answer is complete; the final one that follows is not.
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n",
  };
  for (const std::string& shape : shapes) {
    // The delete finds the tag first; only its DELETE is cut off.
    expectOneErrorLine({"DELETE after " + shape,
                        {"tags", "delete", "1", "-y"},
                        [&](int fd, const std::string& request) {
                          sendAll(fd, request.starts_with("DELETE /api/v1/tags/1 ") ? shape : found);
                        },
                        "Error: Delete \"{url}/api/v1/tags/1\"" + reason});
    expectOneErrorLine({"GET after " + shape,
                        {"tags", "list"},
                        [&](int fd, const std::string&) { sendAll(fd, shape); },
                        "Error: Get \"{url}/api/v1/tags\"" + reason});
  }
}

// Large and slow answers are read whole, without a time-out of their own.
TEST_F(FaultsTest, LargeAndSlowAnswers) {
  // 100 MB of valid JSON that is no list of agents: a hundred texts of 1 MB.
  std::string huge = "[";
  for (int i = 0; i < 100; ++i) huge += (i ? ",\"" : "\"") + std::string(1 << 20, 'x') + "\"";
  huge += "]";
  const std::string error = R"({"traceId":"t-slow","errorMsg":"database unavailable"})";
  const Fault faults[] = {
      {"100 MB body",
       {"agent", "list"},
       [&huge](int fd, const std::string&) {
         sendAll(fd, head(200, "OK", {"Content-Length: " + std::to_string(huge.size())}) + huge);
       },
       kUnknown + "json: cannot decode array into value of type ErrorMsg\n"},
      {"dripped bytes",
       {"agent", "list"},
       [&error](int fd, const std::string&) {
         const std::string all =
             head(500, "Internal Server Error", {"Content-Length: " + std::to_string(error.size())}) + error;
         // Two seconds for the whole answer, a few bytes at a time.
         for (std::size_t at = 0; at < all.size(); at += 4) {
           if (!sendAll(fd, std::string_view(all).substr(at, 4))) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(2000 * 4 / all.size()));
         }
       },
       "Error: database unavailable (TraceID: t-slow)\n"},
  };
  for (const auto& f : faults) expectOneErrorLine(f);
}

}  // namespace

// A POST goes out once: when the gateway takes it and closes the reused
// connection without an answer, the transport's error ends the command and
// the request is not sent again on a new connection.
TEST_F(FaultsTest, PostIsNeverSentTwice) {
  const std::string templates =
      R"([{"name":"viewer","accessRights":[{"resourceType":"agent","read":true}]}])";
  std::atomic<int> posts{0};
  // Every GET is answered and the connection kept; every POST is read and
  // the connection closed unanswered.
  auto dropPosts = [&](int fd, const std::string& first) {
    for (std::string request = first; !request.empty(); request = readRequest(fd)) {
      if (request.starts_with("POST /api/v1/roles ")) {
        ++posts;
        return;
      }
      if (!sendAll(fd, head(200, "OK", {"Content-Length: " + std::to_string(templates.size())}) + templates))
        return;
    }
  };
  expectOneErrorLine({"dropped POST",
                      {"roles", "add", "x", "--template", "viewer"},
                      dropPosts,
                      "Error: Post \"{url}/api/v1/roles\": Empty reply from server\n"});
  EXPECT_EQ(posts, 1);
}

// At most one connection is open at a time: the kept one closes before the
// fresh connection of a POST opens, which a gateway that serves one
// connection at a time would otherwise never take. The POST's connection is
// kept for the closing list.
TEST_F(FaultsTest, OneConnectionOpenAtATime) {
  const std::string templates =
      R"([{"name":"viewer","accessRights":[{"resourceType":"agent","read":true}]}])";
  const std::string roles = R"([{"id":8,"name":"X","accessRights":[{"resourceType":"agent","read":true}]}])";
  SerialGateway gw([&](const std::string& line) {
    const std::string body = line == "GET /api/v1/roles/templates" ? templates
                             : line == "POST /api/v1/roles"        ? R"({"id":8,"name":"X"})"
                             : line == "GET /api/v1/roles"         ? roles
                                                                   : "";
    if (body.empty()) return head(404, "Not Found", {"Content-Length: 0"});
    return head(200, "OK", {"Content-Length: " + std::to_string(body.size())}) + body;
  });
  harness::writeConfig(r.configPath(), harness::sessionConfig(gw.url()));

  const auto res = r.run({"roles", "add", "X", "--template", "viewer", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Scope,Description,Resource Type,Read,Write,Created,Updated\n"
            "8,X,System,,agent,true,false,,\n")
      << res;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(gw.waited(), 0);
  EXPECT_EQ(gw.connections(), 2);
  EXPECT_EQ(gw.lines(), (std::vector<std::string>{"GET /api/v1/roles/templates", "POST /api/v1/roles",
                                                  "GET /api/v1/roles"}));
}
