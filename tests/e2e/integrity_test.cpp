// The configuration file under stress, end to end: concurrent renewals, a
// write-back that cannot complete, a file that does not parse, and modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/file/file.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"
#include "tests/support/temp_dir.h"

namespace {

using harness::Config;
using harness::FakeController;
using harness::Reply;
using harness::Request;
using harness::Runner;

constexpr const char* kRefreshPath = "/api/v1/auth/refresh";
const std::string kAgents = R"([{"id":1,"name":"a1","state":1}])";

using harness::readFile;

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in the folder but the named file: what a write-back left behind.
std::vector<std::string> othersIn(const std::string& dir, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name != keep) out.push_back(name);
  }
  return out;
}

// A session whose access token has run out and whose refresh token still holds.
Config expiredAccess(const std::string& endpoint) {
  Config c = harness::sessionConfig(endpoint);
  c["accessExpire"] = "1";
  return c;
}

// Every renewal gets a token set of its own, numbered by `issued`, whose access part has already run
// out, so that a process that starts late renews as well; the short pause lets the renewals pile up
// so that their write-backs overlap.
void issueNumberedSets(FakeController& fc, std::atomic<int>& issued) {
  fc.on("POST", kRefreshPath, [&issued](const Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int n = ++issued;
    return Reply{.status = 200,
                 .body = harness::Tokens{.accessToken = "access-" + std::to_string(n),
                                         .refreshToken = "refresh-" + std::to_string(n),
                                         .accessExpire = 1000000000 + n,
                                         .refreshExpire = 2100000000 + n}
                             .json()};
  });
}

TEST(IntegrityTest, TwentyConcurrentRenewalsLeaveOneCompleteTokenSet) {
  constexpr int kProcesses = 20;
  FakeController fc;
  std::atomic<int> issued{0};
  issueNumberedSets(fc, issued);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  std::vector<std::unique_ptr<Runner>> runners;
  for (int i = 0; i < kProcesses; ++i) runners.push_back(std::make_unique<Runner>());

  // A torn file shows only when a read meets a write: a few rounds make that likely.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    issued = 0;
    harness::TempDir shared("zelk-integrity");
    const std::string config = shared.path() + "/config.yml";
    harness::writeConfig(config, expiredAccess(fc.url()));

    std::vector<harness::Result> results(kProcesses);
    std::vector<std::thread> threads;
    // The starts are spread over the renewals, so that some processes read
    // the file while others write it.
    for (int i = 0; i < kProcesses; ++i)
      threads.emplace_back([&, i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
        results[i] =
            runners[i]->run({"-c", config, "agent", "list", "--csv"}, {.timeout = std::chrono::seconds(60)});
      });
    for (auto& t : threads) t.join();

    for (const auto& res : results) {
      EXPECT_EQ(res.status, 0) << res;
      EXPECT_EQ(res.err, "") << res;
    }
    EXPECT_EQ(issued.load(), kProcesses);
    // The store writes its keys in lower case.
    const Config stored = harness::readConfig(config);
    const std::string access = stored.count("accesstoken") ? stored.at("accesstoken") : "";
    ASSERT_TRUE(access.starts_with("access-")) << access;
    const int n = std::stoi(access.substr(7));
    EXPECT_EQ(stored.at("refreshtoken"), "refresh-" + std::to_string(n));
    EXPECT_EQ(stored.at("accessexpire"), std::to_string(1000000000 + n));
    EXPECT_EQ(stored.at("refreshexpire"), std::to_string(2100000000 + n));
    EXPECT_EQ(stored.at("endpoint"), fc.url());
    EXPECT_EQ(stored.at("username"), harness::kUsername);
    EXPECT_EQ(modeOf(config), 0600u);
    EXPECT_TRUE(othersIn(shared.path(), "config.yml").empty());
  }
}

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fc.allowRefresh(harness::kRefreshToken);
    fc.on("GET", "/api/v1/agents", 200, kAgents);
  }

  // The renewal's write-back fails; the command itself goes on.
  void expectRenewalKeepsFile(const harness::Result& res, const std::string& before, const std::string& after,
                              const std::vector<std::string>& left, const std::string& reason) {
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out,
              "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
              "1,a1,unknown,Running,,0,,,\n")
        << res;
    EXPECT_NE(res.err.find(reason), std::string::npos) << res;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
  }

  FakeController fc;
};

// RLIMIT_FSIZE 0 with SIGXFSZ ignored: every write to a file fails with EFBIG.
TEST_F(WriteBackTest, FileSizeLimitLeavesThePreviousFile) {
  Runner sh("/bin/sh");
  harness::writeConfig(sh.configPath(), expiredAccess(fc.url()));
  const std::string before = readFile(sh.configPath());
  const auto res = sh.run({"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", harness::zelkBinary(),
                           "agent", "list", "--csv"});
  expectRenewalKeepsFile(res, before, readFile(sh.configPath()), othersIn(sh.home(), ".zelk.yml"),
                         "File too large");
}

// A full file system: a small tmpfs in a mount namespace of the test's own,
// where the machine lets an unprivileged user make one.
TEST_F(WriteBackTest, FullFileSystemLeavesThePreviousFile) {
  Runner sh("/usr/bin/unshare");
  if (sh.run({"-r", "-m", "true"}).status != 0) GTEST_SKIP() << "no mount namespace here";
  const std::string src = sh.home() + "/config.src";
  harness::writeConfig(src, expiredAccess(fc.url()));
  const std::string out = sh.home() + "/out";
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(sh.home() + "/mnt");
  // The folder is filled after the file is in place; the namespace (and the
  // tmpfs) ends with the script, so the script copies out what the test looks at.
  const std::string script =
      "set -u; mnt=\"$HOME/mnt\"; mount -t tmpfs -o size=64k tmpfs \"$mnt\" || exit 99; "
      "cp \"$HOME/config.src\" \"$mnt/config.yml\"; chmod 600 \"$mnt/config.yml\"; "
      "dd if=/dev/zero of=\"$mnt/fill\" bs=4096 2>/dev/null; "
      "\"$0\" -c \"$mnt/config.yml\" agent list --csv; rc=$?; "
      "cp \"$mnt/config.yml\" \"$HOME/out/config.yml\"; ls -A \"$mnt\" | grep -v '^fill$' > "
      "\"$HOME/out/left\"; "
      "exit $rc";
  const auto res = sh.run({"-r", "-m", "sh", "-c", script, harness::zelkBinary()});
  if (res.status == 99) GTEST_SKIP() << "no tmpfs mount here: " << res.err;
  std::vector<std::string> left;
  std::istringstream names(readFile(out + "/left"));
  for (std::string name; std::getline(names, name);)
    if (name != "config.yml") left.push_back(name);
  expectRenewalKeepsFile(res, readFile(src), readFile(out + "/config.yml"), left, "No space left on device");
}

// A signal at the moment the renewed session is put in place, sent from
// inside rename(2) by a preloaded shim: the write-back completes, and only
// then does the signal end the run; no temporary file holding the tokens is
// left beside the configuration.
TEST_F(WriteBackTest, SignalDuringTheWriteBackLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Runner r;
    harness::writeConfig(r.configPath(), expiredAccess(fc.url()));
    const std::string mark = r.tmpDir() + "/signalled";
    const auto res =
        r.run({"agent", "list", "--csv"}, {.env = {{"LD_PRELOAD", ZELK_SIGNAL_SHIM},
                                                   {"ZELK_SIGNAL_IN_RENAME", std::to_string(sig)},
                                                   {"ZELK_SIGNAL_MARK", mark}}});
    if (!std::filesystem::exists(mark))
      GTEST_SKIP() << "the signal shim does not take effect in " << harness::zelkBinary() << ": " << res;
    EXPECT_EQ(res.status, 128 + sig) << res;
    EXPECT_EQ(res.out, "") << res;
    EXPECT_TRUE(othersIn(r.home(), ".zelk.yml").empty()) << othersIn(r.home(), ".zelk.yml").front();
    Config stored = harness::readConfig(r.configPath());
    EXPECT_EQ(stored["accesstoken"], "access-token-2");
    EXPECT_EQ(stored["refreshtoken"], "refresh-token-2");
  }
}

// The sudo case: root writes back a configuration that another user owns, and a signal comes from
// inside rename(2). The file under the name has the user's owner, group and mode from the moment
// it appears, so the signal cannot leave it to root; its content is whole and no temporary file
// is left.
TEST_F(WriteBackTest, SignalDuringTheWriteBackKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to write back a file that another user owns";
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 4322;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Runner r;
    harness::writeConfig(r.configPath(), expiredAccess(fc.url()));
    ASSERT_EQ(::chown(r.configPath().c_str(), kUser, kGroup), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(r.configPath().c_str(), 0640), 0) << std::strerror(errno);
    const std::string mark = r.tmpDir() + "/signalled";
    const auto res =
        r.run({"agent", "list", "--csv"}, {.env = {{"LD_PRELOAD", ZELK_SIGNAL_SHIM},
                                                   {"ZELK_SIGNAL_IN_RENAME", std::to_string(sig)},
                                                   {"ZELK_SIGNAL_MARK", mark}}});
    if (!std::filesystem::exists(mark))
      GTEST_SKIP() << "the signal shim does not take effect in " << harness::zelkBinary() << ": " << res;
    EXPECT_EQ(res.status, 128 + sig) << res;
    struct stat st {};
    ASSERT_EQ(::stat(r.configPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(othersIn(r.home(), ".zelk.yml").empty()) << othersIn(r.home(), ".zelk.yml").front();
    Config stored = harness::readConfig(r.configPath());
    EXPECT_EQ(stored["accesstoken"], "access-token-2");
    EXPECT_EQ(stored["refreshtoken"], "refresh-token-2");
  }
}

// The access ACL of a file as the file system keeps it; empty where it has none.
std::string aclOf(const std::string& path) {
  std::string acl(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  acl.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return acl;
}

// A renewal's write-back over a configuration in a folder that it shares, run as root or as another
// user (setpriv): the file keeps its owner, group, mode and access ACL, whatever group a setgid
// folder or ACL a default one would give a new file, and where it cannot be given them it is
// written in place. Its content is whole and no temporary file is left.
TEST_F(WriteBackTest, OwnerGroupModeAndACLAreKeptInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  constexpr gid_t kShared = 3000;
  struct Case {
    const char* name;
    mode_t folderMode;
    gid_t folderGroup;
    std::vector<std::string> folderACL;  // setfacl's options for the folder
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<std::string> fileACL;  // setfacl's options for the file
    std::vector<std::string> as;       // setpriv's options: the client's user and groups (none: root)
  };
  const Case cases[] = {
      {"the user's own file in a setgid folder",
       02775,
       kShared,
       {},
       4321,
       4322,
       0640,
       {},
       {"--reuid=4321", "--regid=4322", "--groups=3000"}},
      {"root's own file in a setgid folder", 02775, kShared, {}, 0, 0, 0640, {}, {}},
      {"a file with an ACL",
       0755,
       0,
       {},
       0,
       0,
       0600,
       {"--set", "u::rw-,u:65534:rw-,g::---,m::rw-,o::---"},
       {}},
      {"a file without one in a folder with a default ACL",
       0755,
       0,
       {"-d", "-m", "u:65534:rw-"},
       0,
       0,
       0640,
       {"-b"},
       {}},
      {"another user's group-writable file",
       02770,
       kShared,
       {},
       4321,
       kShared,
       0660,
       {},
       {"--reuid=4400", "--regid=4400", "--groups=3000"}},
  };
  const std::string list =
      "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
      "1,a1,unknown,Running,,0,,,\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runner setfacl("/usr/bin/setfacl");
    auto acl = [&](const std::vector<std::string>& options, const std::string& path) {
      std::vector<std::string> args = options;
      args.push_back(path);
      return options.empty() || setfacl.run(args).status == 0;
    };
    harness::TempDir top("zelk-shared");
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0) << std::strerror(errno);
    const std::string folder = top.path() + "/shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0) << std::strerror(errno);
    const std::string config = folder + "/config.yml";
    harness::writeConfig(config, expiredAccess(fc.url()));
    ASSERT_EQ(::chown(config.c_str(), c.owner, c.group), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(config.c_str(), c.mode), 0) << std::strerror(errno);
    if (!acl(c.folderACL, folder) || !acl(c.fileACL, config))
      GTEST_SKIP() << "no ACLs on the file system of " << top.path();
    struct stat before {};
    ASSERT_EQ(::stat(config.c_str(), &before), 0);
    const std::string aclBefore = aclOf(config);
    ASSERT_EQ(aclBefore.empty(), c.fileACL.empty() || c.fileACL.front() == "-b");
    fc.clearRecords();

    Runner r("/usr/bin/setpriv");
    std::vector<std::string> args = c.as;
    args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
    const auto res = r.run(args);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, list) << res;
    EXPECT_EQ(res.err, "") << res;
    EXPECT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
    struct stat after {};
    ASSERT_EQ(::stat(config.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(aclOf(config), aclBefore);
    EXPECT_TRUE(othersIn(folder, "config.yml").empty()) << othersIn(folder, "config.yml").front();
    Config stored = harness::readConfig(config);
    EXPECT_EQ(stored["accesstoken"], "access-token-2");
    EXPECT_EQ(stored["refreshtoken"], "refresh-token-2");
    EXPECT_EQ(stored["endpoint"], fc.url());
  }
}

// The keys of a configuration in lower case, as the store matches and writes them.
Config lowerKeys(const Config& config) {
  Config out;
  for (const auto& [key, value] : config) {
    std::string lower = key;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out[lower] = value;
  }
  return out;
}

// What is wrong with a configuration text, or "" where it holds every key of `session` with the same
// value but for the tokens, and one whole token set: the session's own or renewal N's of
// issueNumberedSets.
std::string wrongIn(const std::string& text, const Config& session) {
  std::string why;
  const auto parsed = harness::parseConfig(text, &why);
  if (!parsed) return "not YAML (" + why + "): " + text;
  const Config c = lowerKeys(*parsed), want = lowerKeys(session);
  auto at = [&c](const std::string& key) {
    auto it = c.find(key);
    return it == c.end() ? std::string("(none)") : it->second;
  };
  for (const auto& [key, value] : want)
    if (!key.ends_with("token") && !key.ends_with("expire") && at(key) != value)
      return key + " is " + at(key) + ": " + text;
  std::vector<std::string> set = {at("accesstoken"), at("refreshtoken"), at("accessexpire"),
                                  at("refreshexpire")};
  std::vector<std::string> whole = {want.at("accesstoken"), want.at("refreshtoken"), want.at("accessexpire"),
                                    want.at("refreshexpire")};
  if (set[0].starts_with("access-") && set[0] != harness::kAccessToken) {
    const int n = std::atoi(set[0].c_str() + 7);
    whole = {set[0], "refresh-" + std::to_string(n), std::to_string(1000000000 + n),
             std::to_string(2100000000 + n)};
  }
  return set == whole ? "" : "a token set of two renewals: " + text;
}

// The configuration as a run reads it: under a shared flock.
std::string readShared(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  ::flock(fd, LOCK_SH);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// A configuration whose write-back has to go in place, in a folder of its own below `top`: the folder
// and the file with the owner, group and mode of the case, and the user the client runs as.
struct InPlaceCase {
  const char* name;
  uid_t folderOwner;
  gid_t folderGroup;
  mode_t folderMode;
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<std::string> as;  // setpriv's options
};
const InPlaceCase kInPlaceCases[] = {
    {"a 0600 file whose group the user is not in",
     4321,
     4321,
     0755,
     4321,
     3000,
     0600,
     {"--reuid=4321", "--regid=4321", "--clear-groups"}},
    {"a teammate's group-writable file",
     0,
     3000,
     02770,
     2002,
     3000,
     0660,
     {"--reuid=2001", "--regid=2001", "--groups=3000"}},
    {"a file in a folder the user cannot write",
     0,
     0,
     0755,
     4321,
     4321,
     0600,
     {"--reuid=4321", "--regid=4321", "--clear-groups"}},
};

std::string placeConfig(const harness::TempDir& top, const InPlaceCase& c, const Config& config) {
  EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0) << std::strerror(errno);
  const std::string folder = top.path() + "/shared";
  EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
  EXPECT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderGroup), 0) << std::strerror(errno);
  EXPECT_EQ(::chmod(folder.c_str(), c.folderMode), 0) << std::strerror(errno);
  const std::string path = folder + "/config.yml";
  harness::writeConfig(path, config);
  EXPECT_EQ(::chown(path.c_str(), c.owner, c.group), 0) << std::strerror(errno);
  EXPECT_EQ(::chmod(path.c_str(), c.mode), 0) << std::strerror(errno);
  return path;
}

// Renewals that can only write the configuration in place, 16 runs at once and four times over,
// each renewing an expired access token, while a loop reads the file under a shared flock as a run
// does: every read finds one renewal's whole token set beside every other key, every run succeeds,
// and the file ends with one whole set and its owner, group and mode.
TEST(IntegrityTest, RenewalsWrittenInPlaceAtOnceKeepTheFileWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  constexpr int kAtOnce = 16, kRounds = 4;
  FakeController fc;
  std::atomic<int> issued{0};
  issueNumberedSets(fc, issued);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  std::vector<std::unique_ptr<Runner>> runners;
  for (int i = 0; i < kAtOnce; ++i) runners.push_back(std::make_unique<Runner>("/usr/bin/setpriv"));
  const std::string list =
      "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
      "1,a1,unknown,Running,,0,,,\n";
  for (const InPlaceCase& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    harness::TempDir top("zelk-inplace");
    const Config session = expiredAccess(fc.url());
    const std::string config = placeConfig(top, c, session);
    struct stat before {};
    ASSERT_EQ(::stat(config.c_str(), &before), 0);
    issued = 0;

    std::atomic<bool> done{false};
    int reads = 0;
    std::vector<std::string> wrong;
    std::thread reader([&] {
      while (!done) {
        ++reads;
        if (std::string why = wrongIn(readShared(config), session); !why.empty()) wrong.push_back(why);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::vector<std::string> args = c.as;
    args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
    for (int round = 0; round < kRounds; ++round) {
      std::vector<harness::Result> results(kAtOnce);
      std::vector<std::thread> runs;
      for (int i = 0; i < kAtOnce; ++i)
        runs.emplace_back(
            [&, i] { results[i] = runners[i]->run(args, {.timeout = std::chrono::seconds(60)}); });
      for (auto& t : runs) t.join();
      for (const auto& res : results) {
        EXPECT_EQ(res.status, 0) << res;
        EXPECT_EQ(res.out, list) << res;
        EXPECT_EQ(res.err, "") << res;
      }
    }
    done = true;
    reader.join();
    EXPECT_EQ(issued.load(), kAtOnce * kRounds);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << reads << " reads, the first: " << wrong.front();
    const std::string last = readFile(config);
    EXPECT_EQ(wrongIn(last, session), "");
    EXPECT_TRUE(last.find("accesstoken: access-") != std::string::npos) << last;
    struct stat after {};
    ASSERT_EQ(::stat(config.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_ino, before.st_ino);
    const std::string folder = top.path() + "/shared";
    EXPECT_TRUE(othersIn(folder, "config.yml").empty()) << othersIn(folder, "config.yml").front();
  }
}

// A SIGKILL at each system call that writes, flushes or cuts the file in place (strace's fault
// injection), for a renewal whose text is longer than the old one and for one whose text is
// shorter: the file left holds the old keys and values or the new ones, nothing else.
TEST(IntegrityTest, KillAtAnyStepOfTheWriteInPlaceLeavesTheOldOrTheNewFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace, to inject a kill";
  const InPlaceCase& where = kInPlaceCases[2];
  const std::string shortToken = "s", longToken(600, 'l');
  for (const bool longer : {true, false}) {
    SCOPED_TRACE(longer ? "a longer text" : "a shorter text");
    FakeController fc;
    const std::string token = longer ? longToken : shortToken;
    fc.on("POST", kRefreshPath, 200,
          harness::Tokens{.accessToken = "new-" + token, .refreshToken = "new-" + token}.json());
    fc.on("GET", "/api/v1/agents", 200, kAgents);
    Config session = expiredAccess(fc.url());
    session["accessToken"] = "old-" + (longer ? shortToken : longToken);
    session["refreshToken"] = "old-" + (longer ? shortToken : longToken);
    harness::TempDir top("zelk-kill");
    const std::string config = placeConfig(top, where, session);
    const std::string oldText = readFile(config);
    auto run = [&](const std::vector<std::string>& through) {
      std::ofstream(config, std::ios::trunc | std::ios::binary) << oldText;
      std::vector<std::string> args = where.as;
      args.insert(args.end(), through.begin(), through.end());
      args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
      // An instrumented client cannot look for leaks under ptrace.
      return Runner("/usr/bin/setpriv").run(args, {.env = {{"ASAN_OPTIONS", "detect_leaks=0"}}});
    };
    ASSERT_EQ(run({}).status, 0);
    const std::string newText = readFile(config);
    ASSERT_NE(newText.size(), oldText.size());
    ASSERT_EQ(newText.size() > oldText.size(), longer);
    const Config oldKeys = lowerKeys(*harness::parseConfig(oldText)),
                 newKeys = lowerKeys(*harness::parseConfig(newText));
    int kills = 0;
    for (const std::string call : {"pwrite64", "fdatasync", "ftruncate", "fsync"}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(call + " " + std::to_string(n));
        const auto res = run({"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                              "inject=" + call + ":signal=KILL:when=" + std::to_string(n)});
        if (res.status != 128 + SIGKILL) {
          EXPECT_EQ(res.status, 0) << res;
          break;
        }
        ++kills;
        const std::string left = readFile(config);
        const auto got = harness::parseConfig(left);
        ASSERT_TRUE(got) << left;
        const Config keys = lowerKeys(*got);
        EXPECT_TRUE(keys == oldKeys || keys == newKeys) << left;
      }
    }
    EXPECT_GE(kills, 3);
  }
}

// A lock on the configuration that is never given up (a run stopped in its write, a script that
// hangs holding it) holds a run only a few seconds, for its read and for its write in place alike:
// the run then goes on without it and renews as usual.
TEST(IntegrityTest, ALockThatIsNeverGivenUpHoldsARunOnlyAFewSeconds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  harness::TempDir top("zelk-held");
  const InPlaceCase& where = kInPlaceCases[2];
  const std::string config = placeConfig(top, where, expiredAccess(fc.url()));
  const int held = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::vector<std::string> args = where.as;
  args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
  const auto res = Runner("/usr/bin/setpriv").run(args, {.timeout = std::chrono::seconds(30)});
  ::close(held);
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "") << res;
  EXPECT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
  Config stored = harness::readConfig(config);
  EXPECT_EQ(stored["accesstoken"], "access-token-2");
  EXPECT_EQ(stored["refreshtoken"], "refresh-token-2");
}

// A write in place that waits for its lock (a reader holds the file) has no temporary file beside
// the configuration meanwhile, so that a kill during the wait leaves the old file, whole, and
// nothing holding the new tokens.
TEST(IntegrityTest, KillWhileTheWriteInPlaceWaitsForItsLockLeavesNothingBesideTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  harness::TempDir top("zelk-waits");
  // A folder the user may write, so that the rename road makes its temporary file first.
  const InPlaceCase& where = kInPlaceCases[0];
  const std::string config = placeConfig(top, where, expiredAccess(fc.url()));
  const std::string before = readFile(config);
  // A shared lock lets the run read and holds its write for a few seconds.
  const int held = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  std::vector<std::string> args = where.as;
  args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
  auto p = Runner("/usr/bin/setpriv").start(args);
  for (int i = 0; i < 1000 && fc.requests("POST", kRefreshPath).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
  // Well inside the write's wait for the lock, which begins as the renewal is answered.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string folder = top.path() + "/shared";
  EXPECT_TRUE(othersIn(folder, "config.yml").empty()) << othersIn(folder, "config.yml").front();
  p.signal(SIGKILL);
  EXPECT_EQ(p.wait().status, 128 + SIGKILL);
  ::close(held);
  EXPECT_TRUE(othersIn(folder, "config.yml").empty()) << othersIn(folder, "config.yml").front();
  EXPECT_EQ(readFile(config), before);
}

// A run under its caller's flock on the configuration (`flock FILE zelk …`, which hands the run the
// locked descriptor) waits for no lock: the caller's lock is the run's own, for the read and for a
// write in place, exclusive or shared, and on the rename road as well. A lock that the run does not
// hold through a descriptor of its own (`flock -o` closes it for the command) is still waited for.
TEST(IntegrityTest, ARunUnderItsCallersFlockWaitsForNoLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "no flock(1), to run the client under a lock";
  struct Case {
    const char* name;
    std::vector<std::string> flock;  // flock's options
    const InPlaceCase* where;        // nullptr: the user's own file, ~/.zelk.yml, on the rename road
    bool renewal;
    bool waits;
  };
  const Case cases[] = {
      {"flock FILE, no renewal", {}, nullptr, false, false},
      {"flock -x FILE, a renewal written in place", {"-x"}, &kInPlaceCases[0], true, false},
      // A shared lock keeps no other reader out: the write waits for its exclusive lock, as any
      // writer does, and goes on once the wait has run out.
      {"flock -s FILE, a renewal written in place", {"-s"}, &kInPlaceCases[0], true, true},
      {"flock -x FILE, a renewal on the rename road", {"-x"}, nullptr, true, false},
      {"flock -o FILE: the lock is flock's own", {"-o"}, nullptr, false, true},
  };
  const std::string list =
      "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
      "1,a1,unknown,Running,,0,,,\n";
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fc.clearRecords();
    const Config session = c.renewal ? expiredAccess(fc.url()) : harness::sessionConfig(fc.url());
    harness::TempDir top("zelk-flock");
    Runner runner(c.where ? "/usr/bin/setpriv" : "/usr/bin/flock");
    std::vector<std::string> args;
    std::string config = runner.configPath();
    if (c.where) {
      config = placeConfig(top, *c.where, session);
      args = c.where->as;
      args.push_back("/usr/bin/flock");
    } else {
      harness::writeConfig(config, session);
    }
    args.insert(args.end(), c.flock.begin(), c.flock.end());
    args.insert(args.end(), {config, harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
    const auto start = std::chrono::steady_clock::now();
    const auto res = runner.run(args, {.timeout = std::chrono::seconds(30)});
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, list) << res;
    EXPECT_EQ(res.err, "") << res;
    if (c.waits) {
      EXPECT_GE(took.count(), zelk::file::kLockWaitMilliseconds);
      EXPECT_LT(took.count(), zelk::file::kLockWaitMilliseconds * 2);
    } else {
      EXPECT_LT(took.count(), zelk::file::kLockWaitMilliseconds / 2);
    }
    EXPECT_EQ(fc.requests("POST", kRefreshPath).size(), c.renewal ? 1u : 0u);
    // A file that no renewal wrote keeps its keys as they were written.
    const Config stored = lowerKeys(harness::readConfig(config));
    EXPECT_EQ(stored.at("accesstoken"), c.renewal ? "access-token-2" : harness::kAccessToken);
    EXPECT_EQ(stored.at("refreshtoken"), c.renewal ? "refresh-token-2" : harness::kRefreshToken);
  }
}

// A script that takes part as the README shows, reading the configuration twice under one shared
// flock, beside a renewal written in place by `flock -s FILE zelk …`: the caller's shared lock does
// not stand in for the exclusive one a write in place needs, so the write waits for it like any
// writer, the two reads find the same text, and the renewal is stored once the wait has run out.
TEST(IntegrityTest, AWriteInPlaceUnderItsCallersSharedFlockKeepsOutOfAReadersSharedFlock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "no flock(1), to run the client under a lock";
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  harness::TempDir top("zelk-flock-s");
  const InPlaceCase& where = kInPlaceCases[0];
  const std::string config = placeConfig(top, where, expiredAccess(fc.url()));
  const std::string before = readFile(config);
  const std::string first = top.path() + "/first", second = top.path() + "/second";
  harness::Result read;
  std::thread reader([&] {
    read = Runner("/usr/bin/flock")
               .run({"-s", config, "/bin/sh", "-c", "cat \"$0\" >\"$1\"; sleep 2; cat \"$0\" >\"$2\"", config,
                     first, second});
  });
  for (int i = 0; i < 1000 && readFile(first).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> args = where.as;
  args.insert(args.end(), {"/usr/bin/flock", "-s", config, harness::zelkBinary(), "-c", config, "agent",
                           "list", "--csv"});
  const auto res = Runner("/usr/bin/setpriv").run(args, {.timeout = std::chrono::seconds(30)});
  reader.join();
  EXPECT_EQ(read.status, 0) << read;
  EXPECT_EQ(readFile(first), before);
  EXPECT_EQ(readFile(second), before);
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "") << res;
  const Config stored = lowerKeys(harness::readConfig(config));
  EXPECT_EQ(stored.at("accesstoken"), "access-token-2");
  EXPECT_EQ(stored.at("refreshtoken"), "refresh-token-2");
}

// Two renewals at once that write the configuration in place without holding its lock themselves:
// under one caller's flock, exclusive or shared, or past another process's exclusive lock that
// outlasts both waits. The first run's first write is held for 1.5 s (strace's delay injection) and
// the second, started 0.5 s later, is given a longer token set; the two still take turns, so the
// file ends whole with one renewal's complete token set and both runs succeed.
TEST(IntegrityTest, RunsWithoutTheFilesLockOfTheirOwnStillTakeTurns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "no flock(1), to run the client under a lock";
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace, to hold a write";
  struct Case {
    const char* name;
    std::vector<std::string> flock;  // the wrapper's options; none: no wrapper
    bool holder;                     // another process holds the file's exclusive lock throughout
  };
  const Case cases[] = {
      {"under flock -x FILE", {"-x"}, false},
      {"under flock -s FILE", {"-s"}, false},
      {"past another process's exclusive lock", {}, true},
  };
  auto setOf = [](int n) {
    const std::string tail = n == 1 ? "" : "-" + std::string(400, 'x');
    return harness::Tokens{.accessToken = "access-" + std::to_string(n) + tail,
                           .refreshToken = "refresh-" + std::to_string(n) + tail,
                           .accessExpire = 1000000000 + n,
                           .refreshExpire = 2100000000 + n};
  };
  FakeController fc;
  std::atomic<int> issued{0};
  fc.on("POST", kRefreshPath,
        [&](const Request&) { return Reply{.status = 200, .body = setOf(++issued).json()}; });
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  const std::string list =
      "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
      "1,a1,unknown,Running,,0,,,\n";
  // Each run's output, error and status go to files in a folder of the user's.
  const std::string script =
      "z=$0 c=$1 o=$2\n"
      "{ /usr/bin/strace -o /dev/null -e trace=pwrite64 -e inject=pwrite64:delay_enter=1500000:when=1 "
      "\"$z\" -c \"$c\" agent list --csv >\"$o/1.out\" 2>\"$o/1.err\"; echo $? >\"$o/1.status\"; } &\n"
      "sleep 0.5\n"
      "{ \"$z\" -c \"$c\" agent list --csv >\"$o/2.out\" 2>\"$o/2.err\"; echo $? >\"$o/2.status\"; } &\n"
      "wait\n";
  const InPlaceCase& where = kInPlaceCases[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    issued = 0;
    harness::TempDir top("zelk-turns");
    const Config session = expiredAccess(fc.url());
    const std::string config = placeConfig(top, where, session);
    const std::string out = top.path() + "/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(out.c_str(), where.owner, where.owner), 0) << std::strerror(errno);
    const int held = c.holder ? ::open(config.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.holder) {
      ASSERT_EQ(::flock(held, LOCK_EX), 0) << std::strerror(errno);
    }
    std::vector<std::string> args = where.as;
    if (!c.flock.empty()) {
      args.push_back("/usr/bin/flock");
      args.insert(args.end(), c.flock.begin(), c.flock.end());
      args.push_back(config);
    }
    args.insert(args.end(), {"/bin/sh", "-c", script, harness::zelkBinary(), config, out});
    // An instrumented client cannot look for leaks under ptrace.
    const auto res =
        Runner("/usr/bin/setpriv")
            .run(args, {.env = {{"ASAN_OPTIONS", "detect_leaks=0"}}, .timeout = std::chrono::seconds(60)});
    if (held >= 0) ::close(held);
    EXPECT_EQ(res.status, 0) << res;
    for (const char* run : {"1", "2"}) {
      SCOPED_TRACE(std::string("run ") + run);
      EXPECT_EQ(readFile(out + "/" + run + ".status"), "0\n");
      EXPECT_EQ(readFile(out + "/" + run + ".out"), list);
      EXPECT_EQ(readFile(out + "/" + run + ".err"), "");
    }
    EXPECT_EQ(issued.load(), 2);
    const std::string text = readFile(config);
    std::string why;
    const auto parsed = harness::parseConfig(text, &why);
    EXPECT_TRUE(parsed) << why << ": " << text;
    if (!parsed) continue;
    const Config got = lowerKeys(*parsed);
    auto holds = [&](int n) {
      Config want = lowerKeys(session);
      const harness::Tokens set = setOf(n);
      want["accesstoken"] = set.accessToken;
      want["refreshtoken"] = set.refreshToken;
      want["accessexpire"] = std::to_string(set.accessExpire);
      want["refreshexpire"] = std::to_string(set.refreshExpire);
      for (const auto& [key, value] : want)
        if (auto it = got.find(key); it == got.end() || it->second != value) return false;
      return true;
    };
    EXPECT_TRUE(holds(1) || holds(2)) << text;
  }
}

// A write in place whose wait for its lock ends without it (a reader holds the file past the wait)
// after a run on the rename road put a new file under the name: the renewal goes into the file under
// the name, the one every later run reads, and not into the replaced one it opened first.
TEST(IntegrityTest, AWriteInPlaceLandsInTheFileUnderTheNameWhateverItsLockWaitEndsWith) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and folders to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv, to run as another user";
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  harness::TempDir top("zelk-renamed");
  const InPlaceCase& where = kInPlaceCases[0];
  const std::string config = placeConfig(top, where, expiredAccess(fc.url()));
  // A shared lock lets the run read and holds its write past the wait.
  const int held = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  std::vector<std::string> args = where.as;
  args.insert(args.end(), {harness::zelkBinary(), "-c", config, "agent", "list", "--csv"});
  auto p = Runner("/usr/bin/setpriv").start(args, {.separateStderr = true});
  for (int i = 0; i < 1000 && fc.requests("POST", kRefreshPath).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
  // Inside the write's wait: the file's owner, on the rename road, puts the session with tokens of
  // its own under the name.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Config other = expiredAccess(fc.url());
  other["accessToken"] = "access-other";
  other["refreshToken"] = "refresh-other";
  const std::string next = top.path() + "/shared/.config.yml.next";
  harness::writeConfig(next, other);
  ASSERT_EQ(::chown(next.c_str(), where.owner, where.group), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(next.c_str(), where.mode), 0) << std::strerror(errno);
  ASSERT_EQ(::rename(next.c_str(), config.c_str()), 0) << std::strerror(errno);
  struct stat renamed {};
  ASSERT_EQ(::stat(config.c_str(), &renamed), 0);
  const auto res = p.wait();
  ::close(held);
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "") << res;
  // The file the test put there keeps its keys as it wrote them, unless the renewal wrote it.
  const Config stored = lowerKeys(harness::readConfig(config));
  EXPECT_EQ(stored.at("accesstoken"), "access-token-2");
  EXPECT_EQ(stored.at("refreshtoken"), "refresh-token-2");
  struct stat after {};
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, renamed.st_ino);
  EXPECT_EQ(after.st_uid, where.owner);
  EXPECT_EQ(after.st_gid, where.group);
  EXPECT_EQ(after.st_mode & 07777, where.mode);
  const std::string folder = top.path() + "/shared";
  EXPECT_TRUE(othersIn(folder, "config.yml").empty()) << othersIn(folder, "config.yml").front();
}

// MORVANE_CONTROLLER_CLI_INSECURE skips the checks of its own run only: the
// renewal of that run stores the new tokens but not the switch, and the next
// run checks the certificate again.
TEST(IntegrityTest, InsecureForOneRunIsNotStoredByARenewal) {
  FakeController tls(FakeController::Options{.https = true});
  tls.allowRefresh(harness::kRefreshToken);
  tls.on("GET", "/api/v1/agents", 200, kAgents);
  Runner r;
  // No CA file: nothing here trusts the controller's certificate.
  harness::writeConfig(r.configPath(), expiredAccess(tls.url()));

  auto res = r.run({"agent", "list", "--csv"}, {.env = {{"MORVANE_CONTROLLER_CLI_INSECURE", "true"}}});
  ASSERT_EQ(res.status, 0) << res;
  ASSERT_EQ(tls.requests("POST", kRefreshPath).size(), 1u);
  Config stored = harness::readConfig(r.configPath());
  EXPECT_EQ(stored["accesstoken"], "access-token-2");
  EXPECT_EQ(stored["refreshtoken"], "refresh-token-2");
  EXPECT_EQ(stored["insecure"], "false");

  tls.clearRecords();
  res = r.run({"agent", "list", "--csv"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_NE(res.err.find("certificate"), std::string::npos) << res;
  EXPECT_TRUE(tls.requests().empty());
}

// Aliases that repeat a mapping exponentially often: 30 lines, 2^30 keys.
std::string aliasBomb() {
  std::string text = "l0: &l0 {a: 1, b: 2}\n";
  for (int i = 1; i < 30; ++i)
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {a: *l" + std::to_string(i - 1) +
            ", b: *l" + std::to_string(i - 1) + "}\n";
  return text;
}

// A file that does not parse, a mapping that holds itself through an alias,
// and the alias bomb: the run does without them, and they stay as they are.
TEST(IntegrityTest, UnusableFileIsNeverReplaced) {
  FakeController fc;
  fc.allowLogin(harness::kUsername, "pw");
  fc.on("GET", "/api/v1/accounts", 200, R"([{"id":4,"name":"alice","accountType":2}])");
  const std::string broken[] = {
      "endpoint: " + fc.url() + "\naccessToken: [unclosed\n",
      "endpoint: " + fc.url() + "\ncolor: &c\n  enabled: true\n  again: *c\n",
      aliasBomb(),
  };
  for (const std::string& text : broken) {
    Runner r;
    std::ofstream(r.configPath()) << text;
    ::chmod(r.configPath().c_str(), 0600);
    std::ofstream(r.home() + "/pw") << "pw\n";

    const auto res = r.run(
        {"login", fc.url(), "-u", harness::kUsername, "--passwordfile", r.home() + "/pw", "-o", "acme"});
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_NE(res.err.find("not written: it exists but could not be read"), std::string::npos) << res;
    EXPECT_EQ(readFile(r.configPath()), text);
    EXPECT_EQ(othersIn(r.home(), ".zelk.yml"), std::vector<std::string>{"pw"});
  }
}

// A key that the YAML writer would put in a form its reader refuses: the
// write-back is refused, so the file stays readable as it was.
TEST_F(WriteBackTest, ContentThatWouldNotReadBackIsNotWritten) {
  Runner r;
  harness::writeConfig(r.configPath(), expiredAccess(fc.url()));
  { std::ofstream(r.configPath(), std::ios::app) << std::string(300, '\x14') << ": x\n"; }
  const std::string before = readFile(r.configPath());
  const auto res = r.run({"agent", "list", "--csv"});
  expectRenewalKeepsFile(res, before, readFile(r.configPath()), othersIn(r.home(), ".zelk.yml"),
                         "not written: the new content would not read back");
}

TEST(IntegrityTest, ModesAreKept) {
  FakeController fc;
  fc.allowRefresh(harness::kRefreshToken);
  fc.allowLogin(harness::kUsername, "pw");
  fc.on("GET", "/api/v1/agents", 200, kAgents);
  fc.on("GET", "/api/v1/accounts", 200, R"([{"id":4,"name":"alice","accountType":2}])");
  Runner r;
  harness::writeConfig(r.configPath(), expiredAccess(fc.url()));
  ::chmod(r.configPath().c_str(), 0640);

  auto res = r.run({"agent", "list", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  ASSERT_EQ(fc.requests("POST", kRefreshPath).size(), 1u);
  EXPECT_EQ(modeOf(r.configPath()), 0640u);  // a renewal keeps the mode the user chose

  std::ofstream(r.home() + "/pw") << "pw\n";
  res =
      r.run({"login", fc.url(), "-u", harness::kUsername, "--passwordfile", r.home() + "/pw", "-o", "acme"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(modeOf(r.configPath()), 0600u);  // a login leaves the file to its owner alone
}

}  // namespace
