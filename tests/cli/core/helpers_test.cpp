// The family helpers: the lenient CSV reader, weights, and the editor and
// diff run over temporary files with stand-in programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/external.h"
#include "tests/cli/core/env_guard.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zelk::cmd::CSVRecord;

void writeFile(const std::string& path, const std::string& content,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  // The unnamed stream is destroyed at the end of this statement, so the content is written and
  // the file closed before its mode changes or a program is started from it.
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getLinesFromCSV reads from a path, so the text goes through a file in a folder that lasts for
// this one call.
std::vector<CSVRecord> csv(const std::string& content) {
  harness::TempDir dir;
  std::string path = dir.path() + "/map.csv";
  writeFile(path, content);
  return zelk::cmd::getLinesFromCSV(path);
}

// Pins what the reader accepts where a strict one would refuse: differing field counts, a quote
// inside an unquoted field, and an unclosed quote that takes the rest of the file. An empty line
// gives no record, but a line of blanks gives one field.
TEST(GetLinesFromCSV, LenientRecords) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<CSVRecord> want;
  };
  // In "a"b" the middle quote is followed by neither a quote, a comma nor a line end, so it stays
  // as text and the field goes on to a"b. A CR right before a line break is dropped even inside
  // quotes: x, CR, LF, y is read as x, LF, y.
  const std::vector<Case> cases = {
      {"varying field counts", "1,2,3\n4,5,6,7\n", {{"1", "2", "3"}, {"4", "5", "6", "7"}}},
      {"bare quote in unquoted field", "8997:\"a,b\n", {{"8997:\"a", "b"}}},
      {"quoted field with comma", "\"a,b\",c\n", {{"a,b", "c"}}},
      {"doubled quote", "\"a\"\"b\",c\n", {{"a\"b", "c"}}},
      {"undoubled quote inside quotes", "\"a\"b\",c\n", {{"a\"b", "c"}}},
      {"blank lines skipped", "\n1\n\n\r\n2\n\n", {{"1"}, {"2"}}},
      {"CR before line end dropped", "a,b\r\nc\r\nd\r", {{"a", "b"}, {"c"}, {"d"}}},
      {"CR elsewhere kept", "a\rb,c\n", {{"a\rb", "c"}}},
      {"blanks kept", " a , b\t\n   \n", {{" a ", " b\t"}, {"   "}}},
      {"empty fields", "a,\n,\n", {{"a", ""}, {"", ""}}},
      {"last line without break", "x,y", {{"x", "y"}}},
      {"quoted field spans lines", "\"x\r\ny\",z\nw\n", {{"x\ny", "z"}, {"w"}}},
      {"unclosed quote runs to the end", "\"abc\nd,e\n", {{"abc\nd,e\n"}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(csv(c.input), c.want) << c.name;
}

TEST(GetLinesFromCSV, Failures) {
  harness::TempDir dir;
  std::string missing = dir.path() + "/none.csv";
  try {
    zelk::cmd::getLinesFromCSV(missing);
    ADD_FAILURE() << "no error";
  } catch (const zelk::Error& e) {
    EXPECT_EQ(std::string(e.what()), "path: " + missing + " could not be reached");
  }
  // A folder opens but cannot be read.
  try {
    zelk::cmd::getLinesFromCSV(dir.path());
    ADD_FAILURE() << "no error";
  } catch (const zelk::Error& e) {
    EXPECT_EQ(std::string(e.what()), "read " + dir.path() + ": Is a directory");
  }
}

// The weight is the number after "~", or 0 when there is no "~". Blanks are dropped around the
// number only, so " 8997:1 ~ 25" gives the value " 8997:1 " with both its blanks, and 25.
TEST(SeparateWeight, ValuesWeightsAndMessages) {
  struct Case {
    std::string input;
    std::string value;
    std::int64_t weight;
    std::string error;  // empty: success
  };
  // "{}" marks where the failing input goes; the catch block below fills it in before comparing.
  const std::string parse = "Could not parse weight from input: {}. Format should be: ...:<tag_id>~<weight>";
  const std::string misuse =
      "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: {}";
  // One sign is allowed, so "+7" is 7 but "+-5" fails. The long row of nines exceeds int64 and is
  // an error, not cut to the largest value. A second "~" has a message of its own.
  const std::vector<Case> cases = {
      {"8997:1", "8997:1", 0, ""},
      {"8997:1~25", "8997:1", 25, ""},
      {" 8997:1 ~ 25\t", " 8997:1 ", 25, ""},
      {"x~+7", "x", 7, ""},
      {"x~-3", "x", -3, ""},
      {"x~", "", 0, parse},
      {"x~a", "", 0, parse},
      {"x~2 5", "", 0, parse},
      {"x~+-5", "", 0, parse},
      {"x~99999999999999999999", "", 0, parse},
      {"x~1~2", "", 0, misuse},
  };
  for (const auto& c : cases) {
    try {
      auto got = zelk::cmd::separateWeight(c.input);
      // Reached only when nothing was thrown, so a row that expects an error fails here.
      EXPECT_EQ(c.error, "") << c.input;
      EXPECT_EQ(got.value, c.value) << c.input;
      EXPECT_EQ(got.weight, c.weight) << c.input;
    } catch (const zelk::Error& e) {
      std::string want = c.error;
      want.replace(want.find("{}"), 2, c.input);
      EXPECT_EQ(std::string(e.what()), want) << c.input;
    }
  }
}

// Stand-in programs in a folder of their own, and a temporary folder that
// must be empty again after every call.
class ExternalPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = dir.path() + "/bin";
    tmp = dir.path() + "/tmp";
    fs::create_directory(bin);
    fs::create_directory(tmp);
    // The runners' temporary files land in tmp, where tmpEmpty can see whether they were removed.
    env.set("TMPDIR", tmp);
    env.set("PATH", bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  }
  // A shell script in `bin`; $1 is the first argument.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = bin + "/" + name;
    writeFile(path, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
    return path;
  }
  bool tmpEmpty() const { return fs::is_empty(tmp); }
  // An empty result means that f returned normally. Exceptions other than zelk::Error pass through
  // and fail the test.
  std::string errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const zelk::Error& e) {
      return e.what();
    }
    return "";
  }

  // Declared before env and so destroyed after it: TMPDIR and PATH are restored before the folder
  // they point into goes.
  harness::TempDir dir;
  zelk::test::EnvGuard env;
  std::string bin, tmp;
};

TEST_F(ExternalPrograms, EditorEditsTheTemporaryFile) {
  std::string seen = dir.path() + "/seen";
  // Logs the mode of the file and the number of arguments, then appends a line as an edit. The log
  // lies outside tmp, or tmpEmpty would fail.
  script("ed1", "stat -c '%a' \"$1\" > " + seen + "; echo \"$#\" >> " + seen + "; echo edited >> \"$1\"");
  env.set("EDITOR", "ed1");
  EXPECT_EQ(zelk::cmd::runEditor("line\n"), "line\nedited\n");
  EXPECT_EQ(readFile(seen), "600\n1\n");  // private file, the path as the only argument
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(ExternalPrograms, EditorDefaultsToNano) {
  script("nano", "echo by-nano > \"$1\"");
  // Unset on the first pass, empty on the second; both must lead to nano.
  for (bool set : {false, true}) {
    if (set)
      env.set("EDITOR", "");
    else
      env.unset("EDITOR");
    EXPECT_EQ(zelk::cmd::runEditor("x"), "by-nano\n");
  }
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(ExternalPrograms, EditorFailures) {
  // Changes the file before it fails, so the exit status must decide and not the fact that there
  // is new text.
  script("fails", "echo changed > \"$1\"; exit 3");
  // $$ is the shell's own process id, so the program ends by a signal and has no exit status to
  // report.
  script("killed", "kill -9 $$");
  struct Case {
    std::string editor;
    std::string error;
  };
  // A name without "/" is looked up in PATH and reported as not found there. One with "/" is run
  // as a path, and the system's own reason is given: a missing file for dir/none, no permission
  // for the folder tmp.
  const std::vector<Case> cases = {
      {"fails", "exit status 3"},
      {"killed", "signal: Killed"},
      // The value is one program name; a switch is not split off.
      {"fails -w", "\"fails -w\": executable file not found in $PATH"},
      {"no-such-editor", "\"no-such-editor\": executable file not found in $PATH"},
      {dir.path() + "/none", "\"" + dir.path() + "/none\": No such file or directory"},
      {tmp, "\"" + tmp + "\": Permission denied"},
  };
  for (const auto& c : cases) {
    env.set("EDITOR", c.editor);
    EXPECT_EQ(errorOf([] { zelk::cmd::runEditor("x"); }), c.error) << c.editor;
    EXPECT_TRUE(tmpEmpty()) << c.editor;
  }
  env.set("EDITOR", "fails");
  // The temporary file is made before the editor starts, so this failure is reported and not "exit
  // status 3".
  env.set("TMPDIR", dir.path() + "/gone");
  EXPECT_EQ(errorOf([] { zelk::cmd::runEditor("x"); }),
            "create temporary file in " + dir.path() + "/gone: No such file or directory");
}

TEST_F(ExternalPrograms, DiffStatuses) {
  ::testing::internal::CaptureStdout();
  // Runs the real diff, for which 1 is a normal answer meaning that the files differ. Equal files
  // print nothing, so all the captured text comes from the second call.
  int same = zelk::cmd::runDiff("a\n", "a\n");
  int differ = zelk::cmd::runDiff("a\n", "b\n");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(same, 0);
  EXPECT_EQ(differ, 1);
  EXPECT_EQ(out, "1c1\n< a\n---\n> b\n");
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(ExternalPrograms, DiffStandInStatuses) {
  std::string seen = dir.path() + "/seen";
  // ${DIFF_STATUS} is left for the shell to expand, so one script can end with any status set
  // through the environment. ">" empties the log on each run, which therefore shows the last call
  // only.
  script("diff", "cat \"$1\" \"$2\" > " + seen + "; exit ${DIFF_STATUS}");
  for (const auto& [status, want] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"1", 1}}) {
    env.set("DIFF_STATUS", status);
    EXPECT_EQ(zelk::cmd::runDiff("first\n", "second\n"), want);
  }
  EXPECT_EQ(readFile(seen), "first\nsecond\n");  // first file first
  // diff uses 2 for trouble, so it must come back as an error and not as a result.
  env.set("DIFF_STATUS", "2");
  EXPECT_EQ(errorOf([] { zelk::cmd::runDiff("a", "b"); }), "exit status 2");
  EXPECT_TRUE(tmpEmpty());

  script("diff", "kill -9 $$");
  EXPECT_EQ(errorOf([] { zelk::cmd::runDiff("a", "b"); }), "signal: Killed");
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(ExternalPrograms, DiffNotFound) {
  // bin holds no script in this test, and the system's diff is now out of reach as well.
  env.set("PATH", bin);
  EXPECT_EQ(errorOf([] { zelk::cmd::runDiff("a", "b"); }), "\"diff\": executable file not found in $PATH");
  EXPECT_TRUE(tmpEmpty());
}

// Programs planted in the working directory are never run: an empty or
// relative PATH entry finds nothing, and an unset or empty PATH fails as a
// missing program does. A name holding "/" is still a path.
TEST_F(ExternalPrograms, WorkingDirectoryIsNeverSearched) {
  std::string planted = dir.path() + "/cwd";
  fs::create_directories(planted + "/sub");
  // The planted programs succeed, so if one were run, errorOf would return an empty string in
  // place of the expected message.
  for (const char* name : {"diff", "myed", "sub/diff", "sub/myed"})
    writeFile(planted + "/" + name, "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
  // The working directory belongs to the whole process, so it is kept here and put back at the end
  // for later tests.
  fs::path before = fs::current_path();
  fs::current_path(planted);
  env.set("EDITOR", "myed");
  // Each value could lead to a planted program: an empty entry or "." means the working directory,
  // and "sub" is a folder relative to it. nullopt stands for an unset PATH.
  for (const std::optional<std::string>& path :
       std::vector<std::optional<std::string>>{std::nullopt, "", ":", ".", "sub", "sub:", ":/nonexistent"}) {
    if (path)
      env.set("PATH", *path);
    else
      env.unset("PATH");
    std::string shown = path ? *path : "(unset)";
    EXPECT_EQ(errorOf([] { zelk::cmd::runDiff("a", "b"); }), "\"diff\": executable file not found in $PATH")
        << shown;
    EXPECT_EQ(errorOf([] { zelk::cmd::runEditor("x"); }), "\"myed\": executable file not found in $PATH")
        << shown;
  }
  env.set("PATH", "");
  env.set("EDITOR", "./myed");
  EXPECT_EQ(errorOf([] { zelk::cmd::runEditor("x"); }), "");
  fs::current_path(before);
  EXPECT_TRUE(tmpEmpty());
}

}  // namespace
