// The configuration file where real machines put it: a directory or a device
// named as the configuration, a file bind-mounted into a container, a folder
// the user cannot write, and other programs reading the file written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"
#include "tests/support/temp_dir.h"

namespace {

using harness::FakeController;
using harness::Runner;

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

using harness::readFile;

bool executable(const char* path) {
  return ::access(path, X_OK) == 0;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fc.allowLogin("alice", "pw",
                  {.accessToken = "access-2",
                   .refreshToken = "refresh-2",
                   .accessExpire = 2000000000,
                   .refreshExpire = 2000086400});
    fc.on("GET", "/api/v1/accounts", 200, R"([{"id":4,"name":"alice","accountType":2}])");
    fc.on("POST", "/api/v1/auth/logout", 200, "");
    pwFile = r.home() + "/pw";
    std::ofstream(pwFile) << "pw\n";
    ::chmod(pwFile.c_str(), 0644);
  }

  // The login's arguments with the configuration at `config`, after the program and its own first words.
  std::vector<std::string> loginArgs(const std::string& config) const {
    return {"-c", config, "login", fc.url(), "-u", "alice", "--passwordfile", pwFile, "-o", "acme"};
  }
  harness::Result login(const std::string& config) { return r.run(loginArgs(config)); }
  static std::string saved(const std::string& config) {
    return "Configuration saved to: " + config + "\nLogin successful.\n";
  }
  // A login that succeeded with `config` named, its session stored in `file`; what `file` holds.
  static harness::Config loggedIn(const harness::Result& res, const std::string& config,
                                  const std::string& file) {
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, saved(config));
    EXPECT_EQ(res.err, "");
    auto stored = harness::readConfig(file);
    EXPECT_EQ(stored["accesstoken"], "access-2");
    EXPECT_EQ(stored["refreshtoken"], "refresh-2");
    return stored;
  }

  Runner r;
  FakeController fc;
  std::string pwFile;
};

// Only the configuration's own regular file is made private: a directory or a
// device named by -c is shared with others and keeps its mode.
TEST_F(ConfigFileTest, LoginKeepsTheModeOfWhatIsNoRegularFile) {
  const std::string dir = r.home() + "/conf.d";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ::chmod(dir.c_str(), 0755);
  auto res = login(dir);
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_NE(res.err.find("Unable to write config file: "), std::string::npos) << res;
  EXPECT_EQ(statOf(dir).st_mode & 07777, 0755u);

  // A device of its own, like /dev/null: the session goes nowhere, the login succeeds.
  const std::string dev = r.home() + "/null";
  if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
  ::chmod(dev.c_str(), 0666);
  res = login(dev);
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, saved(dev));
  const struct stat st = statOf(dev);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// A file mounted on its own (a container's -v host.yml:/root/.zelk.yml) cannot be
// renamed over: the session is written into it, and logout empties it again.
TEST_F(ConfigFileTest, BindMountedFileIsWrittenInPlace) {
  Runner ns("/usr/bin/unshare");
  if (!executable("/usr/bin/unshare") || ns.run({"-m", "--propagation", "private", "true"}).status != 0)
    GTEST_SKIP() << "cannot make a mount namespace here (needs unshare -m and root)";
  const std::string host = r.home() + "/host.yml";
  const std::string mounted = r.home() + "/mounted.yml";
  harness::writeConfig(host, {{"endpoint", fc.url()}});
  std::ofstream(mounted) << "";
  // unshare -m sh -c 'mount --bind host mounted && exec zelk …': the mount lives as long as the run.
  auto inContainer = [&](std::vector<std::string> zelkArgs) {
    std::vector<std::string> args = {"-m",      "--propagation",
                                     "private", "sh",
                                     "-c",      R"(mount --bind "$1" "$2" && shift 2 && exec "$@")",
                                     "sh",      host,
                                     mounted,   harness::zelkBinary()};
    args.insert(args.end(), zelkArgs.begin(), zelkArgs.end());
    return ns.run(args);
  };

  loggedIn(inContainer(loginArgs(mounted)), mounted, host);
  EXPECT_EQ(statOf(host).st_mode & 07777, 0600u);

  auto res = inContainer({"-c", mounted, "logout"});
  ASSERT_EQ(res.status, 0) << res;
  auto stored = harness::readConfig(host);
  EXPECT_EQ(stored["accesstoken"], "");
  EXPECT_EQ(stored["refreshtoken"], "");
  EXPECT_EQ(statOf(mounted).st_size, 0);  // outside the namespace the mount was never there
}

// The same file on a disk with no room left: a login, whose text is longer
// than the file's, fails with the disk's error and leaves every old byte in
// place, the earlier session with them.
TEST_F(ConfigFileTest, BindMountedFileOnAFullDiskIsLeftAsItWas) {
  Runner ns("/usr/bin/unshare");
  if (!executable("/usr/bin/unshare") || ns.run({"-m", "--propagation", "private", "true"}).status != 0)
    GTEST_SKIP() << "cannot make a mount namespace here (needs unshare -m and root)";
  // A few bytes short of one page: the room left on it is less than the login adds.
  const std::string host = r.home() + "/host.yml";
  harness::Config old = harness::sessionConfig(fc.url());
  old["note"] = "n";
  harness::writeConfig(host, old);
  old["note"] = std::string(4090 - readFile(host).size() + 1, 'n');
  harness::writeConfig(host, old);
  const std::string before = readFile(host);
  ASSERT_EQ(before.size(), 4090u);
  const std::string disk = r.home() + "/disk", mounted = r.home() + "/mounted.yml",
                    after = r.home() + "/after";
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  std::ofstream(mounted) << "";
  // The tmpfs ends with the namespace: the script copies out what the test looks at.
  const std::string script = R"(host=$1 disk=$2 mounted=$3 after=$4; shift 4
mount -t tmpfs -o size=64k tmpfs "$disk" || exit 99
cp "$host" "$disk/zelk.yml" && mount --bind "$disk/zelk.yml" "$mounted" || exit 99
dd if=/dev/zero of="$disk/fill" bs=4096 2>/dev/null
"$@"; rc=$?
cp "$disk/zelk.yml" "$after"; exit $rc)";
  std::vector<std::string> args = {"-m", "--propagation", "private", "sh",
                                   "-c", script,          "sh",      host,
                                   disk, mounted,         after,     harness::zelkBinary()};
  auto login = loginArgs(mounted);
  args.insert(args.end(), login.begin(), login.end());
  auto res = ns.run(args);
  if (res.status == 99) GTEST_SKIP() << "no tmpfs mount here: " << res;
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(res.out, "");
  const std::string reason = "write " + mounted + ": No space left on device";
  EXPECT_EQ(res.err.substr(0, res.err.find("Usage:")),
            "Unable to write config file: " + reason + "Error: " + reason + "\n")
      << res;
  EXPECT_EQ(readFile(after), before);
}

// The user's own file in a folder the user may not write: the file is written where it is.
TEST_F(ConfigFileTest, FileInAFolderTheUserCannotWrite) {
  constexpr uid_t kNobody = 65534;
  harness::TempDir outside("zelk-ro");  // beside the runner's home, which only its owner may enter
  ::chmod(outside.path().c_str(), 0755);
  const std::string dir = outside.path() + "/etc";
  const std::string config = dir + "/zelk.yml";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  harness::writeConfig(config, {{"endpoint", fc.url()}, {"color.enabled", "false"}});
  pwFile = outside.path() + "/pw";
  std::ofstream(pwFile) << "pw\n";
  ::chmod(pwFile.c_str(), 0644);

  std::unique_ptr<Runner> as;
  std::vector<std::string> args;
  if (::geteuid() == 0) {
    if (!executable("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    // Root may write any folder: the run is another user's, who owns the file alone.
    ASSERT_EQ(::chown(config.c_str(), kNobody, kNobody), 0);
    as = std::make_unique<Runner>("/usr/bin/setpriv");
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", harness::zelkBinary()};
  } else {
    ::chmod(dir.c_str(), 0555);
    as = std::make_unique<Runner>();
  }
  const struct stat before = statOf(config);
  auto login = loginArgs(config);
  args.insert(args.end(), login.begin(), login.end());
  auto res = as->run(args, {.cwd = outside.path()});
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(loggedIn(res, config, config)["color.enabled"], "false");
  const struct stat after = statOf(config);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a replacement
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// Every value as another YAML reader sees it: "key type value", one line a leaf, sorted.
std::string asReadByPython(const std::string& path) {
  static const char* kScript = R"(import sys, yaml
out = []
def walk(prefix, v):
    if isinstance(v, dict):
        for k, x in v.items(): walk(prefix + str(k) + ".", x)
    elif isinstance(v, list):
        for i, x in enumerate(v): walk(prefix + str(i) + ".", x)
    else:
        out.append(prefix[:-1] + " " + type(v).__name__ + " " + str(v))
walk("", yaml.safe_load(open(sys.argv[1])))
print("\n".join(sorted(out)))
)";
  Runner py("/usr/bin/python3");
  auto res = py.run({"-c", kScript, path});
  EXPECT_EQ(res.status, 0) << res;
  return res.out;
}

// Texts that a YAML reader would take for numbers, switches or dates stay texts through
// every write-back, at any depth, while numbers and switches stay what they are.
TEST_F(ConfigFileTest, TextsStayTextsForOtherReaders) {
  Runner probe("/usr/bin/python3");
  if (!executable("/usr/bin/python3") || probe.run({"-c", "import yaml"}).status != 0)
    GTEST_SKIP() << "no second YAML reader here (python3 with its yaml module)";
  const std::string config = r.configPath();
  std::ofstream(config) << "endpoint: " << fc.url()
                        << "\n"
                           "organization: \"true\"\n"
                           "extra:\n"
                           "  a: '1.10'\n"
                           "  b: [\"+1\", \".inf\", \"yes\", \"2024-01-01\", 0x1F, \"0x1F\"]\n"
                           "  n: 7\n"
                           "  s: \"007\"\n";
  auto res = r.run({"login", "-u", "alice", "--passwordfile", pwFile, "-l", "007"});
  ASSERT_EQ(res.status, 0) << res;

  // Sorted as the reader's lines are; the session's lines are those that differ.
  auto want = [&](const std::string& session, const std::string& tokens) {
    return session + "accounttype int 2\n" + "ca str \n" + "endpoint str " + fc.url() + "\n" +
           "extra.a str 1.10\n"
           "extra.b.0 str +1\n"
           "extra.b.1 str .inf\n"
           "extra.b.2 str yes\n"
           "extra.b.3 str 2024-01-01\n"
           "extra.b.4 int 31\n"
           "extra.b.5 str 0x1F\n"
           "extra.n int 7\n"
           "extra.s str 007\n"
           "idp bool False\n"
           "insecure bool False\n"
           "label str 007\n"
           "organization str true\n"
           "passwordfile str " +
           pwFile + "\nproxy str \n" + tokens + "username str alice\n";
  };
  EXPECT_EQ(asReadByPython(config), want("accessexpire int 2000000000\naccesstoken str access-2\n",
                                         "refreshexpire int 2000086400\nrefreshtoken str refresh-2\n"));

  // Another write-back, of values read back from the file.
  res = r.run({"logout"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(asReadByPython(config),
            want("accessexpire str \naccesstoken str \n", "refreshexpire str \nrefreshtoken str \n"));
}

}  // namespace
