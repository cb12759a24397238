// The CA file: read and checked once per run, its certificates the trusted
// roots of every connection to the gateway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace {

using harness::count;
using harness::FakeController;
using harness::readFile;
using harness::Reply;
using harness::Request;
using harness::Runner;

std::string agentJSON(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"edge-)" + std::to_string(id) + R"("})";
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each lookup on a connection of its own; the answer to the first one spoils
// the CA file. The second connection verifies with the roots read at the
// start all the same.
TEST(CAFileTest, EveryConnectionUsesTheRootsReadOnce) {
  struct Case {
    const char* name;
    void (*spoil)(const std::string& path);
  };
  const Case cases[] = {
      {"deleted", [](const std::string& path) { std::remove(path.c_str()); }},
      {"left without a certificate", [](const std::string& path) { writeAll(path, "no certificate\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeController tls(FakeController::Options{.https = true, .connectionPerRequest = true});
    Runner r;
    const std::string ca = r.home() + "/ca.pem";
    writeAll(ca, readFile(tls.caFile()));
    harness::writeSession(r, tls, {{"ca", ca}});
    tls.on("GET", "/api/v1/agents/1", [&](const Request&) {
      c.spoil(ca);
      return Reply{.body = agentJSON(1)};
    });
    tls.on("GET", "/api/v1/agents/2", 200, agentJSON(2));

    auto res = r.run({"agent", "inspect", "1,2"});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(count(res.out, "\n  \"id\": "), 2u) << res.out;
    EXPECT_EQ(res.out.find("failed to read CA cert"), std::string::npos) << res.out;
    EXPECT_EQ(tls.requests().size(), 2u);
    EXPECT_EQ(tls.connections(), 2u);
  }
}

// A byte order mark, as some editors write at the start of a text file, does
// not hide the first certificate.
TEST(CAFileTest, ByteOrderMarkIsNotPartOfTheText) {
  FakeController tls(FakeController::Options{.https = true});
  Runner r;
  const std::string ca = r.home() + "/ca.pem";
  writeAll(ca, "\xEF\xBB\xBF" + readFile(tls.caFile()));
  harness::writeSession(r, tls, {{"ca", ca}});
  tls.on("GET", "/api/v1/agents/1", 200, agentJSON(1));

  auto res = r.run({"agent", "inspect", "1"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(count(res.out, "\n  \"id\": "), 1u) << res.out;
  EXPECT_EQ(tls.requests().size(), 1u);
}

// A file that cannot be read is reported before each request, the same
// words each time, even once it could be: it is read once per run.
TEST(CAFileTest, UnreadableFileIsReportedForEachRequest) {
  FakeController fc;
  Runner r;
  const std::string ca = r.home() + "/ca.pem";
  harness::writeSession(r, fc, {{"ca", ca}});
  fc.on("GET", "/api/v1/agents/1", [&](const Request&) {
    writeAll(ca, "no certificate\n");
    return Reply{.body = agentJSON(1)};
  });
  fc.on("GET", "/api/v1/agents/2", 200, agentJSON(2));

  auto res = r.run({"agent", "inspect", "1,2"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "");
  const std::string failed = "failed to read CA cert: open " + ca + ": no such file or directory\n";
  EXPECT_EQ(res.out.substr(0, 2 * failed.size()), failed + failed) << res.out;
  EXPECT_EQ(count(res.out, "\n  \"id\": "), 2u) << res.out;
}

// The file's roots are the gateway's: an HTTPS proxy is checked against the
// system's roots, as without a CA file, even when the file holds its
// certificate.
TEST(CAFileTest, HTTPSProxyIsCheckedAgainstTheSystemsRoots) {
  FakeController proxy(FakeController::Options{.https = true});
  Runner r;
  const std::string endpoint = "http://127.0.0.1:9";
  harness::writeSession(r, proxy, {{"endpoint", endpoint}, {"proxy", proxy.url()}, {"ca", proxy.caFile()}});

  auto res = r.run({"agent", "inspect", "1"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(
      res.err.substr(0, res.err.find('\n')),
      "Error: Get \"" + endpoint + "/api/v1/agents/1\": SSL certificate problem: self-signed certificate");
  EXPECT_TRUE(proxy.requests().empty());
}

// An HTTP library built on another TLS library (GnuTLS, as some distributions ship it) under the
// name the client loads: plain HTTP and an insecure HTTPS connection work as with any other, and
// only a CA file, whose check needs the TLS library that the client knows, fails its request.
TEST(CAFileTest, HTTPLibraryOnAnotherTLSLibraryServesEveryRunWithoutACAFile) {
  const std::string other = "/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4";
  if (::access(other.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << other << " (Debian's libcurl3-gnutls)";
  FakeController plain;
  FakeController tls(FakeController::Options{.https = true});
  for (FakeController* fc : {&plain, &tls}) fc->on("GET", "/api/v1/agents", 200, "[" + agentJSON(1) + "]");
  Runner r;
  const std::string libs = r.home() + "/lib";
  std::filesystem::create_directory(libs);
  std::filesystem::create_symlink(other, libs + "/libcurl.so.4");
  r.setEnv("LD_LIBRARY_PATH", libs);
  const std::string list =
      "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,"
      "TLS Certificate\n1,edge-1,unknown,Unknown,,0,,,\n";
  struct Case {
    const char* name;
    const FakeController& controller;
    harness::Config settings;
  };
  const Case cases[] = {
      {"plain HTTP", plain, {}},
      {"insecure HTTPS", tls, {{"ca", ""}, {"insecure", "true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::writeSession(r, c.controller, c.settings);
    auto res = r.run({"agent", "list", "--csv"});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, list);
    EXPECT_EQ(res.err, "");
  }

  harness::writeSession(r, tls);  // with the controller's CA file
  auto res = r.run({"agent", "list", "--csv"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err.substr(0, res.err.find('\n') + 1),
            "Error: failed to set up the request: A requested feature, protocol or option was not found "
            "built-in in this libcurl due to a build-time decision.\n");
  EXPECT_EQ(count(res.err, "Error: "), 1u) << res.err;
  EXPECT_EQ(tls.requests().size(), 1u);  // the insecure run's
}

}  // namespace
