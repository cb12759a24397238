/*
 * Loads, reads and rewrites real configuration files in a temporary folder, checking which layer
 * supplies a key's value and what a write-back leaves on disk. The usual path is to write a file,
 * set environment variables through the guard, load a ConfigStore, set values in the run, write
 * back, then compare the file's text, mode or neighbours. A second store often loads the result,
 * so that the file is judged and not the first store's memory. The tests that call initConfig or
 * restrictConfigFile work on the process-wide config() and state(), which they reset so that
 * nothing carries over to the next test.
 */
#include "src/cli/core/config_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/cmdline/cmdline.h"
#include "src/cli/core/core.h"
#include "tests/cli/core/env_guard.h"
#include "tests/support/temp_dir.h"

namespace zelk::cmd {
namespace {

using zelk::test::EnvGuard;

// Binary mode keeps carriage returns as they are on disk. A file that cannot be opened gives an
// empty string, so a check that some text is absent means little without one that other text is
// present.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the content is in the file on
// return. An existing file is truncated and not replaced, which keeps its mode.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Follows symbolic links, so a link reports its target's mode. The mask drops the file type and
// keeps the permission, set-id and sticky bits; after a failed stat the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted because readdir promises no order. Comparing the whole listing is how the tests notice a
// temporary file that a write-back left behind.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class ConfigTest : public ::testing::Test {
 protected:
  // Variable names are the prefix plus the upper-case key, and a nested key keeps its dot. A test
  // that relies on the absence of another key's variable must add that key here.
  void SetUp() override {
    // Nothing from the outer environment may leak into the layers.
    for (const char* k :
         {"ENDPOINT", "USERNAME", "PASSWORD", "LABEL", "CONFIG", "ACCESSEXPIRE", "INSECURE", "COLOR.HEADER"})
      env.unset(std::string(kEnvPrefix) + k);
    // Only the name is set: the file does not exist until a test writes it, which the tests of
    // missing files rely on.
    path = dir.path() + "/config.yml";
  }
  harness::TempDir dir;
  EnvGuard env;
  std::string path;
};

TEST_F(ConfigTest, LayersInOrder) {
  writeFile(path, "endpoint: https://file\nusername: fileuser\nlabel: filelabel\n");
  std::string flagVar = "flaguser";
  cmdline::Flag flag;
  flag.name = "username";
  flag.text = &flagVar;

  ConfigStore c;
  c.bindFlag("username", flag);
  c.load(path);
  // The file wins over the defaults; the flag counts only once given.
  EXPECT_EQ(c.getString("username"), "fileuser");
  EXPECT_EQ(c.getString("label"), "filelabel");
  EXPECT_EQ(c.getString("organization"), "");
  // Changing the flag after bindFlag takes effect on the next read, so the store looks at the flag
  // itself and holds no copy. The flag and the string it points to must outlive the reads.
  flag.changed = true;
  EXPECT_EQ(c.getString("username"), "flaguser");

  // The environment wins over the file, not over a given flag; an empty variable does not count.
  env.set("MORVANE_CONTROLLER_CLI_ENDPOINT", "https://env");
  env.set("MORVANE_CONTROLLER_CLI_USERNAME", "envuser");
  env.set("MORVANE_CONTROLLER_CLI_LABEL", "");
  // The variables were set after load, so the environment is consulted at lookup and not captured
  // when the file is read.
  EXPECT_EQ(c.getString("endpoint"), "https://env");
  EXPECT_EQ(c.getString("username"), "flaguser");
  EXPECT_EQ(c.getString("label"), "filelabel");

  // A value set in the run wins over everything.
  c.setString("endpoint", "https://set");
  c.setString("username", "setuser");
  EXPECT_EQ(c.getString("endpoint"), "https://set");
  EXPECT_EQ(c.getString("username"), "setuser");
}

TEST_F(ConfigTest, BoundKeyDefaultsWithoutFile) {
  ConfigStore c;
  c.load(path);  // missing: no error
  EXPECT_EQ(c.getString("label"), "morvane-controller-cli");
  EXPECT_EQ(c.getString("insecure"), "false");
  EXPECT_EQ(c.getString("endpoint"), "");
  // An absent number reads as 0 and an absent text as "", so these getters alone cannot tell a
  // missing key from one stored with that value.
  EXPECT_EQ(c.getInt("accessExpire"), 0);
}

TEST_F(ConfigTest, KeysWithoutRegardToCaseAndNested) {
  writeFile(path, "accessExpire: 1700000000\nColor:\n  Enabled: true\n  header: 1\n");
  ConfigStore c;
  c.load(path);
  EXPECT_EQ(c.getInt("ACCESSEXPIRE"), 1700000000);
  EXPECT_EQ(c.getInt("accessexpire"), 1700000000);
  EXPECT_TRUE(c.getBool("color.enabled"));
  EXPECT_EQ(c.getInt("COLOR.HEADER"), 1);
  env.set("MORVANE_CONTROLLER_CLI_COLOR.HEADER", "4");
  EXPECT_EQ(c.getInt("color.header"), 4);

  c.setInt("a.b.c", 7);
  c.writeBack();
  // Keys come out in lower case and sorted, and the dotted key a.b.c becomes nested mappings. The
  // header is 4 and not the file's 1, because the environment's value is the current one. Defaults
  // are written even though the file lacked them, while endpoint, which has no value, is left out.
  EXPECT_EQ(
      readFile(path),
      "a:\n  b:\n    c: 7\naccessexpire: 1700000000\nca: \"\"\ncolor:\n  enabled: true\n  header: 4\n"
      "insecure: false\nlabel: morvane-controller-cli\norganization: \"\"\npasswordfile: \"\"\nproxy: \"\"\n"
      "username: \"\"\n");
  ConfigStore back;
  back.load(path);
  EXPECT_EQ(back.getInt("a.b.c"), 7);
}

TEST_F(ConfigTest, Conversions) {
  // A number must fill the whole text, with an optional sign: "+5" gives 5, but "1.5" and " 7"
  // give 0 and not a leading part. As a switch "1" is true while "12" and "yes" are false; text
  // that does not convert yields 0 or false and raises no error.
  struct Case {
    std::string text;
    std::int64_t asInt;
    bool asBool;
  };
  const Case cases[] = {
      {"12", 12, false}, {"-3", -3, false}, {"+5", 5, false}, {"1", 1, true},      {"0", 0, false},
      {"true", 0, true}, {"True", 0, true}, {"T", 0, true},   {"FALSE", 0, false}, {"yes", 0, false},
      {"abc", 0, false}, {"1.5", 0, false}, {"", 0, false},   {" 7", 0, false},
  };
  // No file is loaded: values set in the run can be read without one.
  ConfigStore c;
  for (const auto& k : cases) {
    c.setString("v", k.text);
    EXPECT_EQ(c.getInt("v"), k.asInt) << k.text;
    EXPECT_EQ(c.getBool("v"), k.asBool) << k.text;
  }
  c.setInt("n", 42);
  c.setBool("b", true);
  EXPECT_EQ(c.getString("n"), "42");
  EXPECT_EQ(c.getString("b"), "true");
  EXPECT_EQ(c.getString("absent"), "");
}

TEST_F(ConfigTest, WriteBackTakesCurrentValuesButNeverAnEnvironmentPassword) {
  writeFile(path, "endpoint: https://file\nremote: old\nextra:\n  - a\n  - b\n");
  env.set("MORVANE_CONTROLLER_CLI_ENDPOINT", "https://env");
  env.set("MORVANE_CONTROLLER_CLI_PASSWORD", "hunter2");
  ConfigStore c;
  c.load(path);
  // The password from the environment is usable during the run; the checks below show that it
  // stays out of the file, key and all.
  EXPECT_EQ(c.getString("password"), "hunter2");
  c.setString("accessToken", "tok");
  c.writeBack();
  std::string out = readFile(path);
  EXPECT_NE(out.find("endpoint: https://env\n"), std::string::npos) << out;
  EXPECT_NE(out.find("accesstoken: tok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("extra:\n  - a\n  - b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("label: morvane-controller-cli\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_EQ(out.find("password:"), std::string::npos) << out;

  // The file's own password stays as the file has it, whatever the environment says.
  writeFile(path, "password: filepw\n");
  c.load(path);
  c.writeBack();
  out = readFile(path);
  EXPECT_NE(out.find("password: filepw\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;

  // unset removes a key and what lies below it, and writes.
  writeFile(path, "remote:\n  a: 1\nendpoint: x\n");
  c.load(path);
  c.unset("Remote");
  out = readFile(path);
  EXPECT_EQ(out.find("remote"), std::string::npos) << out;
}

// The environment's switch counts for its run only: a write-back stores the
// value set in the run (login's) or else the file's own, false where the
// file has none.
TEST_F(ConfigTest, InsecureIsWrittenFromTheRunOrTheFile) {
  struct Case {
    const char* file;  // the file's line, or empty
    const char* env;   // MORVANE_CONTROLLER_CLI_INSECURE, or null
    std::optional<bool> set;
    const char* written;
  } cases[] = {
      {"", "true", std::nullopt, "false"},
      {"insecure: false\n", "true", std::nullopt, "false"},
      {"insecure: true\n", "false", std::nullopt, "true"},
      {"insecure: true\n", nullptr, std::nullopt, "true"},
      {"", "true", true, "true"},
      {"insecure: true\n", "true", false, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("file '{}' env {} set {}", c.file, c.env ? c.env : "unset",
                             c.set ? (*c.set ? "true" : "false") : "none"));
    writeFile(path, std::string("endpoint: x\n") + c.file);
    if (c.env) {
      env.set("MORVANE_CONTROLLER_CLI_INSECURE", c.env);
    } else {
      // The guard lives for the whole test, so without this the variable set by an earlier row
      // would still be in force.
      env.unset("MORVANE_CONTROLLER_CLI_INSECURE");
    }
    ConfigStore s;
    s.load(path);
    if (c.set) s.setBool("insecure", *c.set);
    s.writeBack();
    const std::string out = readFile(path);
    // The leading newline makes the key start a line. It can match because the endpoint line sorts
    // before this one.
    EXPECT_NE(out.find(fmt::format("\ninsecure: {}\n", c.written)), std::string::npos) << out;
  }
}

TEST_F(ConfigTest, WriteBackModes) {
  ConfigStore c;
  c.load(path);
  c.setString("endpoint", "x");
  c.writeBack();
  EXPECT_EQ(modeOf(path), 0600u);

  // 0640 differs from the 0600 given to a new file, so the check tells a kept mode from a freshly
  // created one.
  chmod(path.c_str(), 0640);
  c.load(path);
  c.writeBack();
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.yml"});  // no temporary file left

  // restrictConfigFile takes no path and acts on the file of the process-wide store, so that store
  // is pointed at the test's file here and reset at the end.
  config() = ConfigStore();
  config().load(path);
  restrictConfigFile();
  EXPECT_EQ(modeOf(path), 0600u);
  config() = ConfigStore();
}

// Values come back byte for byte however often they are written: final
// carriage returns too, which a plain scalar would lose one of each time.
TEST_F(ConfigTest, ValuesSurviveRepeatedWriteBacks) {
  // The label and the list hold escapes that the YAML reader turns into carriage returns, while
  // the last line holds a raw one inside a plain scalar.
  writeFile(path, "label: \"(cli\\r\\r\\r\"\nlist:\n  - \"a\\r\"\n  - \"\\r\"\nplain: x\rb\n");
  // Each round loads what the round before wrote. If a write lost one carriage return, the label
  // would have two instead of three in round 1.
  for (int round = 0; round < 4; ++round) {
    ConfigStore c;
    c.load(path);
    EXPECT_EQ(c.getString("label"), "(cli\r\r\r") << round;
    EXPECT_EQ(c.getString("plain"), "x\rb") << round;
    c.writeBack();
  }
  EXPECT_NE(readFile(path).find("list:\n  - \"a\\r\"\n  - \"\\r\"\n"), std::string::npos) << readFile(path);
}

// A false result means that some YAML reader would take the bare text for a null, switch, number,
// date or special mark, so it needs quotes to stay a text. The second list holds near misses: "0x"
// has no digits, "1e" no exponent, and "nan" lacks the leading dot.
TEST(PlainScalar, WhatYamlReadersTakeForText) {
  const char* notText[] = {"",
                           "~",
                           "null",
                           "NULL",
                           "true",
                           "False",
                           "yes",
                           "Y",
                           "off",
                           "007",
                           "08",
                           "0x1F",
                           "0o17",
                           "0b101",
                           "-0x1f",
                           "+1",
                           "-3",
                           "1_000",
                           "1:30",
                           "1.10",
                           "1.",
                           ".5",
                           "1e3",
                           "-1.5E-3",
                           ".inf",
                           "-.Inf",
                           ".NaN",
                           "2024-01-01",
                           "2024-01-01T10:00:00Z",
                           "<<",
                           "="};
  const char* text[] = {"abc", "0x",  "0xZZ", "1e", "1.2.3", "+",   "-",   ".",     "yesno",       "True!",
                        "_1",  "1 2", "12ab", "v1", "-yes",  "nan", "inf", "2024-", "https://h:1", "tok"};
  for (const char* s : notText) EXPECT_FALSE(plainScalarIsText(s)) << s;
  for (const char* s : text) EXPECT_TRUE(plainScalarIsText(s)) << s;
}

// Texts are written so that every reader takes them for texts, at any depth;
// numbers and switches, and the file's own plain values, stay plain.
TEST_F(ConfigTest, TextsStayTextsThroughWriteBacks) {
  writeFile(path,
            "endpoint: https://h\naccessExpire: 5\norganization: \"true\"\nusername: '0x1F'\nplain: 007\n"
            "nested:\n  a: \"1.10\"\n"
            "  l: [\"+1\", yes, \".inf\", x]\n");
  std::string flagVar = "2024-01-01";
  cmdline::Flag flag;
  flag.name = "label";
  flag.text = &flagVar;
  flag.changed = true;
  // Both values look like numbers, yet the expected file quotes the endpoint, which is a text, and
  // leaves accessExpire plain, as it is a number.
  env.set("MORVANE_CONTROLLER_CLI_ENDPOINT", "1.5");
  env.set("MORVANE_CONTROLLER_CLI_ACCESSEXPIRE", "17");
  // setString("123") gives a quoted value and setInt(2) a plain one. The single quotes around 0x1F
  // become double quotes, while 007 and yes, plain in the file, stay as they were.
  const std::string want =
      "accessexpire: 17\naccesstoken: \"123\"\naccounttype: 2\nca: \"\"\nendpoint: \"1.5\"\nidp: false\n"
      "insecure: false\nlabel: \"2024-01-01\"\nnested:\n  a: \"1.10\"\n  l: [\"+1\", yes, \".inf\", x]\n"
      "organization: \"true\"\npasswordfile: \"\"\nplain: 007\nproxy: \"\"\nusername: \"0x1F\"\n";
  // The first round starts from the handwritten file and the later ones from the store's own
  // output, so equal results show that rewriting settles at once.
  for (int round = 0; round < 3; ++round) {
    ConfigStore c;
    c.bindFlag("label", flag);
    c.load(path);
    c.setString("accessToken", "123");
    c.setInt("accountType", 2);
    c.setBool("idp", false);
    c.writeBack();
    EXPECT_EQ(readFile(path), want) << round;
  }
}

// A key given twice, its first value shared through an alias: the later value
// replaces the first under that key only.
TEST_F(ConfigTest, RepeatedKeyLeavesTheAliasesOfItsFirstValue) {
  writeFile(path, "base: &b {k: 1}\nother: *b\nnext: &n {k: 2}\nother: *n\n");
  ConfigStore c;
  c.load(path);
  c.writeBack();
  ConfigStore back;
  back.load(path);
  // Both names first share one node. Writing the second value into that node, instead of pointing
  // the key at another, would turn base.k into 2.
  EXPECT_EQ(back.getString("base.k"), "1") << readFile(path);
  EXPECT_EQ(back.getString("next.k"), "2");
  EXPECT_EQ(back.getString("other.k"), "2");
}

TEST_F(ConfigTest, SymlinkIsWrittenThroughToItsTarget) {
  std::string target = dir.path() + "/real.yml";
  std::string link = dir.path() + "/link.yml";
  writeFile(target, "endpoint: old\n");
  chmod(target.c_str(), 0644);
  // The relative target is resolved against the link's own folder, not the working directory.
  ASSERT_EQ(symlink("real.yml", link.c_str()), 0);
  ConfigStore c;
  c.load(link);
  EXPECT_EQ(c.getString("endpoint"), "old");
  c.setString("endpoint", "new");
  c.writeBack();
  struct stat st {};
  // lstat examines the link itself. Renaming a new file over the link's name would leave a regular
  // file here and the target unchanged.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(readFile(target).find("endpoint: new\n"), std::string::npos);
  EXPECT_EQ(modeOf(target), 0644u);

  // A dangling link creates its target.
  std::string dangling = dir.path() + "/dangling.yml";
  ASSERT_EQ(symlink("made.yml", dangling.c_str()), 0);
  c.load(dangling);
  c.writeBack();
  EXPECT_NE(readFile(dir.path() + "/made.yml").find("label: morvane-controller-cli"), std::string::npos);
}

// What is not a regular file is written in place and stays what it is: a
// FIFO here, as -c /dev/null would be a device.
TEST_F(ConfigTest, NonRegularFileIsWrittenInPlace) {
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
  // A reader must exist first, since opening a FIFO for writing blocks until there is one;
  // O_NONBLOCK lets this open return without waiting for a writer.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Loaded before the link exists: reading the FIFO would wait for a writer.
  ConfigStore c;
  c.load(dir.path() + "/link");
  ASSERT_EQ(symlink("fifo", (dir.path() + "/link").c_str()), 0);
  c.setString("accessToken", "tok");
  c.writeBack();
  char buf[4096];
  // The write-back has finished, so its bytes wait in the pipe for as long as this reader stays
  // open.
  ssize_t n = read(reader, buf, sizeof buf);
  close(reader);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buf, static_cast<std::size_t>(n)).find("accesstoken: tok\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fifo", "link"}));
}

// A replaced file keeps its owner and group (which only root may give away).
TEST_F(ConfigTest, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file of another user";
  writeFile(path, "endpoint: x\n");
  // The two ids differ, so a swapped owner and group would show. They need not belong to existing
  // accounts.
  ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ConfigStore c;
  c.load(path);
  c.setString("accessToken", "tok");
  c.writeBack();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ConfigTest, UnusableFileIsIgnoredOnReadAndNeverReplaced) {
  // Mappings that aliases repeat into 1024 keys: the write-back would spell
  // out every one of them.
  std::string repeated = "l0: &l0 {a: 1, b: 2}\n";
  // Each level refers twice to the one below, doubling the count: l0 has 2 leaves, l1 has 4, and
  // l9 has 2^10 = 1024. Doubled braces are fmt's escape for single ones.
  for (int i = 1; i < 10; ++i) repeated += fmt::format("l{0}: &l{0} {{a: *l{1}, b: *l{1}}}\n", i, i - 1);
  const std::string cases[] = {"endpoint: [unclosed\n", "just a scalar\n", "- a\n- b\n", repeated};
  for (const auto& content : cases) {
    writeFile(path, content);
    ConfigStore c;
    c.load(path);
    // Loading raises no error and the store runs on its defaults; the refusal comes only at the
    // write-back, with a message that names the file.
    EXPECT_EQ(c.getString("endpoint"), "") << content;
    EXPECT_EQ(c.getString("label"), "morvane-controller-cli");
    c.setString("accessToken", "t");
    try {
      c.writeBack();
      ADD_FAILURE() << "write-back replaced " << content;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(path), content);
  }
  // An empty file is a valid, empty configuration.
  writeFile(path, "");
  ConfigStore c;
  c.load(path);
  c.writeBack();
  EXPECT_NE(readFile(path).find("label: morvane-controller-cli"), std::string::npos);
}

TEST_F(ConfigTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = "endpoint: https://kept\n";
  writeFile(path, old);
  ConfigStore c;
  c.load(path);
  // Makes the output far larger than the 4096 bytes allowed below, so the write cannot finish.
  c.setString("accessToken", std::string(64 * 1024, 'x'));

  // A file-size limit makes the write fail half-way, like a full disk.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error that the store can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards without
  // privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  bool failed = false;
  try {
    c.writeBack();
  } catch (const Error&) {
    failed = true;
  }
  // The limit holds for the whole process, so it is lifted before any check can report, as the
  // test's own output may go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(failed);
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.yml"});

  // A folder that does not exist: an error, nothing created.
  ConfigStore d;
  // The missing folder does not trouble load, which treats the file as absent; the error appears
  // when writing.
  d.load(dir.path() + "/none/config.yml");
  EXPECT_THROW(d.writeBack(), Error);
}

// Runs initConfig with the temporary folder as HOME, so that no real user's file is read. The base
// SetUp comes first because it also clears the variable that names a configuration file, and the
// emptied configPath stands for a flag that was not given.
class InitConfigTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    env.set("HOME", dir.path());
    config() = ConfigStore();
    state().configPath.clear();
  }
  // The store and state outlive the fixture, so they are reset for whichever test runs next.
  void TearDown() override {
    config() = ConfigStore();
    state() = State();
  }
};

// Shows the order of choice from weakest to strongest: the file in HOME, the one named by the
// variable, then the one in state().configPath. The three endpoints differ, so each read also
// proves that the chosen file was loaded.
TEST_F(InitConfigTest, FileChoice) {
  std::string other = dir.path() + "/other.yml";
  std::string flagged = dir.path() + "/flag.yml";
  writeFile(dir.path() + "/.zelk.yml", "endpoint: home\n");
  writeFile(other, "endpoint: other\n");
  writeFile(flagged, "endpoint: flag\n");

  initConfig();
  EXPECT_EQ(config().path(), dir.path() + "/.zelk.yml");
  EXPECT_EQ(config().getString("endpoint"), "home");

  env.set("MORVANE_CONTROLLER_CLI_CONFIG", other);
  initConfig();
  EXPECT_EQ(config().path(), other);
  // A path taken from the variable is also stored in the state, where the flag's path would be.
  EXPECT_EQ(state().configPath, other);
  EXPECT_EQ(config().getString("endpoint"), "other");

  // The variable is still set here, so this shows that a path in the state wins over it.
  state().configPath = flagged;
  initConfig();
  EXPECT_EQ(config().path(), flagged);
  EXPECT_EQ(config().getString("endpoint"), "flag");
}

// initConfig copies the color keys into fields of the state, which are what this test reads.
TEST_F(InitConfigTest, Colours) {
  writeFile(dir.path() + "/.zelk.yml", "color:\n  enabled: true\n  header: 1\n  odd: 32\n  even: 33\n");
  initConfig();
  EXPECT_TRUE(state().colorEnabled);
  EXPECT_EQ(state().colorHeader, 1);
  EXPECT_EQ(state().colorOdd, 32);
  EXPECT_EQ(state().colorEven, 33);
}

TEST_F(InitConfigTest, NoHomeDirectoryEndsTheProcess) {
  env.unset("HOME");
  // The call runs in a child process, so its exit does not end the test run. The pattern is
  // matched against the child's standard error, anchored to this one line.
  EXPECT_EXIT(initConfig(), ::testing::ExitedWithCode(1), "^\\$HOME is not defined\n$");
}

}  // namespace
}  // namespace zelk::cmd
