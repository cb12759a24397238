/*
 * Checks how results reach the user: boxed tables, CSV, JSON, colours, local times, inspect output
 * and owner columns. Renderers are compared as strings, while printing functions run with
 * descriptor 1 swapped for a file or a pseudo-terminal, because colouring depends on where the
 * output goes. The fixtures reset the process-wide configuration and state around each test, and a
 * guard restores the environment. The owner tests share one fake controller: a test registers an
 * answer, calls the lookup and can then read the recorded requests.
 */
#include "src/cli/core/output.h"
#include "src/cli/core/ownership.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/table.h"
#include "src/cli/core/transport.h"
#include "tests/cli/core/env_guard.h"
#include "tests/support/fake_controller.h"
#include "tests/support/temp_dir.h"

namespace zelk::cmd {
namespace {

// Sends standard output to `fd` for its lifetime.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) {
    // Text still in the stdio buffer belongs to the old target; without this flush it would come
    // out in fd later.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    // The same on the way back: what was printed meanwhile must leave the buffer while descriptor
    // 1 still points at fd.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

// What `f` writes on standard output, which is a file meanwhile.
template <class F>
std::string printed(F&& f) {
  std::FILE* tmp = std::tmpfile();
  {
    // The inner block ends the redirection, and so flushes the output, before the file is read.
    StdoutTo to(fileno(tmp));
    f();
  }
  std::string out;
  // The duplicated descriptor shares its file offset with tmp, which now stands after the written
  // text.
  std::rewind(tmp);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

// What `f` writes on standard output, which is a raw terminal meanwhile.
// Only for output that is not empty: the first read waits for it.
template <class F>
std::string printedOnTerminal(F&& f) {
  int master, slave;
  // A function that returns a value cannot use ASSERT_EQ, which leaves with a plain return;
  // onTerminal is void and can.
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  // Raw mode switches off output processing. Otherwise the terminal would turn each "\n" into
  // "\r\n" and the expected texts would not match.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  {
    StdoutTo to(slave);
    f();
  }
  std::string out;
  char buf[4096];
  struct pollfd p {
    master, POLLIN, 0
  };
  // Waits up to 2000 ms for the first chunk, then takes 10 ms of silence as the end. The slave is
  // still open here, so there is no end of file to wait for.
  for (int wait = 2000; poll(&p, 1, wait) > 0; wait = 10) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(slave);
  close(master);
  return out;
}

// Runs `f` with standard output on a terminal.
template <class F>
void onTerminal(F&& f) {
  // Nothing reads the master side, so f should write little: a full terminal buffer would block
  // it. The callers use this for what f computes, not for what it prints.
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    StdoutTo to(slave);
    f();
  }
  close(slave);
  close(master);
}

// Each test starts from fresh process state and configuration.
class OutputTest : public ::testing::Test {
 protected:
  // The reset runs before and after each test, so that settings neither come in from an earlier
  // test nor leak into a later one.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    config() = ConfigStore();
    state() = State();
  }
  test::EnvGuard env;
};

using OutputTable = OutputTest;

// A centred header splits its spare room in half, with the odd blank on the right: "Last HB" has 7
// characters in a column of 16, so 9 are spare, 4 on the left and 5 on the right. Each cell then
// gets one blank on either side.
TEST_F(OutputTable, BoxedTables) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    // Rows need not match the headers. A fourth cell under three headers opens a column with an
    // empty header, and missing cells are drawn blank. A trailing line break counts as a line, so
    // "3\n" makes a row of two.
    TableRows rows;
    const char* want;
  } cases[] = {
      {"plain",
       {"ID", "Name"},
       {{"1", "alpha"}, {"22", "b"}},
       "+----+-------+\n"
       "| ID | Name  |\n"
       "+----+-------+\n"
       "| 1  | alpha |\n"
       "| 22 | b     |\n"
       "+----+-------+\n"},
      {"headers centred, odd gap's extra blank on the right, case kept",
       {"A", "Last HB"},
       {{"abcd", "x"}, {"", "2024-01-02 03:04"}},
       "+------+------------------+\n"
       "|  A   |     Last HB      |\n"
       "+------+------------------+\n"
       "| abcd | x                |\n"
       "|      | 2024-01-02 03:04 |\n"
       "+------+------------------+\n"},
      {"multi-line cells make tall rows",
       {"ID", "Tags"},
       {{"1", "eu\nus-east\nasia"}, {"2", "x"}, {"3\n", ""}},
       "+----+---------+\n"
       "| ID |  Tags   |\n"
       "+----+---------+\n"
       "| 1  | eu      |\n"
       "|    | us-east |\n"
       "|    | asia    |\n"
       "| 2  | x       |\n"
       "| 3  |         |\n"
       "|    |         |\n"
       "+----+---------+\n"},
      {"wide characters take two columns",
       {"Name", "N"},
       {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "1"}, {"ab", "2"}},
       "+--------+---+\n"
       "|  Name  | N |\n"
       "+--------+---+\n"
       "| \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e | 1 |\n"
       "| ab     | 2 |\n"
       "+--------+---+\n"},
      {"escape sequences take none",
       {"\x1b[1mID\x1b[22m", "State"},
       {{"\x1b[31m7\x1b[0m", "\x1b[32mok\x1b[0m"}},
       "+----+-------+\n"
       "| \x1b[1mID\x1b[22m | State |\n"
       "+----+-------+\n"
       "| \x1b[31m7\x1b[0m  | \x1b[32mok\x1b[0m    |\n"
       "+----+-------+\n"},
      {"short rows are padded, long rows add columns",
       {"ID", "Name", "State"},
       {{"1"}, {"2", "b", "up", "extra"}},
       "+----+------+-------+-------+\n"
       "| ID | Name | State |       |\n"
       "+----+------+-------+-------+\n"
       "| 1  |      |       |       |\n"
       "| 2  | b    | up    | extra |\n"
       "+----+------+-------+-------+\n"},
      {"no rows: no line under the headers",
       {"ID", "Name"},
       {},
       "+----+------+\n"
       "| ID | Name |\n"
       "+----+------+\n"},
  };
  // Widths are counted in terminal columns, not bytes: the three wide characters take nine bytes
  // but six columns, and a digit inside colour codes takes one.
  for (const auto& c : cases) EXPECT_EQ(renderBoxedTable(c.headers, c.rows), c.want) << c.name;
}

// For an empty table ppTable prints one line more than renderBoxedTable returns, the frame line
// again. With a row there is no such repeat.
TEST_F(OutputTable, PrintedTableWithoutRowsRepeatsItsClosingLine) {
  EXPECT_EQ(printed([] {
              ppTable({"ID", "Name"}, {});
            }),
            "+----+------+\n"
            "| ID | Name |\n"
            "+----+------+\n"
            "+----+------+\n");
  EXPECT_EQ(printed([] { ppTable({"ID"}, {{"1"}}); }),
            "+----+\n"
            "| ID |\n"
            "+----+\n"
            "| 1  |\n"
            "+----+\n");
}

// JSON wins when both switches are on. Keys are made from the headers, and a cell that looks like
// a number is still written as a string.
TEST_F(OutputTable, SwitchesChooseTheForm) {
  const std::vector<std::string> headers = {"ID", "Name"};
  const TableRows rows = {{"1", "a,b"}};
  struct Case {
    bool json, csv;
    const char* want;
  } cases[] = {
      {true, true, "[\n  {\n    \"id\": \"1\",\n    \"name\": \"a,b\"\n  }\n]\n"},
      {true, false, "[\n  {\n    \"id\": \"1\",\n    \"name\": \"a,b\"\n  }\n]\n"},
      {false, true, "ID,Name\n1,\"a,b\"\n"},
  };
  for (const auto& c : cases) {
    state().jsonOutput = c.json;
    state().csvOutput = c.csv;
    EXPECT_EQ(printed([&] { ppTable(headers, rows); }), c.want) << c.json << c.csv;
  }
  // The empty table in the other forms.
  state().jsonOutput = true;
  // Without rows JSON gives an empty list, while CSV still gives its header line.
  EXPECT_EQ(printed([&] { ppTable(headers, {}); }), "[]\n");
  state().jsonOutput = false;
  EXPECT_EQ(printed([&] { ppTable(headers, {}); }), "ID,Name\n");
}

// Each cell comes back with a comma behind it, even an empty one. It is quoted only if it holds a
// comma, a quote or a line break, and inner quotes are doubled, so a quoted hi ends up between
// triple quotes.
TEST_F(OutputTest, CsvCells) {
  struct Case {
    const char* cell;
    const char* want;
  } cases[] = {
      {"plain", "plain,"},
      {"", ","},
      {"   ", "   ,"},
      {"\"hi\"", "\"\"\"hi\"\"\","},
      {"a,b", "\"a,b\","},
      {"two\nlines", "\"two\nlines\","},
      {"say \"x\", ok", "\"say \"\"x\"\", ok\","},
      {"it's", "it's,"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvParseLine(c.cell), c.want) << c.cell;
}

TEST_F(OutputTest, CsvLinesKeepEveryCell) {
  // The comma after the last cell of a line is gone: "a" and two empty cells give "a,,". Short
  // rows are not filled up to the headers, and a row without cells is an empty line.
  EXPECT_EQ(renderCSV({"A", "B", "C"}, {{"a", "", ""}, {"x\ny", "2"}, {}}), "A,B,C\na,,\n\"x\ny\",2\n\n");
  EXPECT_EQ(renderCSV({"A", "B"}, {}), "A,B\n");
}

// Blanks are left out, and the leading run of capitals and digits is lowered. "TLS Certificate"
// counts as TLSCertificate, whose run TLSC is lowered to give tlscertificate. In "DNS-01 Challenge
// Host" the hyphen ends the run after DNS, so the later capitals stay.
TEST_F(OutputTest, JsonKeysFromHeaders) {
  struct Case {
    const char* header;
    const char* key;
  } cases[] = {
      {"ID", "id"},
      {"Name", "name"},
      {"Account Type", "accountType"},
      {"Last HB", "lastHB"},
      {"Agent ID", "agentID"},
      {"TLS Certificate", "tlscertificate"},
      {"ZEMGroup ID", "zemgroupID"},
      {"Utilization (Mbps)", "utilization(Mbps)"},
      {"DNS-01 Challenge Host", "dns-01ChallengeHost"},
      {"", ""},
      {"CPU", "cpu"},
      {"HTTPS", "https"},
      {"CPU %", "cpu%"},  // no lower case: all lowered, blanks still removed
      {"Is Default", "isDefault"},
      {"A_B c", "a_Bc"},
      {"my Key", "myKey"},
      {"2FA Enabled", "2faenabled"},  // the run ends at the first lower-case letter
  };
  for (const auto& c : cases) EXPECT_EQ(jsonKey(c.header), c.key) << c.header;
}

TEST_F(OutputTest, JsonObjectsPerRow) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    TableRows rows;
    const char* want;
  } cases[] = {
      {"cells past the headers are unknown, keys sorted",
       {"ID", "Name"},
       {{"1", "a", "x"}},
       "[\n  {\n    \"id\": \"1\",\n    \"name\": \"a\",\n    \"unknown\": \"x\"\n  }\n]"},
      {"a later cell of the same key wins",
       {"Name", "NAME", "Zone"},
       {{"first", "second", "z"}, {"only"}},
       "[\n  {\n    \"name\": \"second\",\n    \"zone\": \"z\"\n  },\n  {\n    \"name\": \"only\"\n  }\n]"},
      {"escapes and an empty row",
       {"Rule"},
       {{"<a&b>"}, {}},
       "[\n  {\n    \"rule\": \"\\u003ca\\u0026b\\u003e\"\n  },\n  {}\n]"},
      {"no rows", {"ID"}, {}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderJSON(c.headers, c.rows), c.want) << c.name;
}

class OutputColor : public OutputTest {
 protected:
  void SetUp() override {
    // Must come first: it replaces the whole configuration, so colours set before it would be
    // lost.
    OutputTest::SetUp();
    // TERM and NO_COLOR can both switch colours off, so the values of the surrounding environment
    // must not decide.
    env.set("TERM", "xterm");
    env.unset("NO_COLOR");
    config().setBool("color.enabled", true);
    // The numbers are terminal style codes, and each is closed in its own way: 1 by 22, 4 by 24
    // and 31 by 0.
    config().setInt("color.header", 1);
    config().setInt("color.odd", 31);
    config().setInt("color.even", 4);
  }
};

TEST_F(OutputColor, WrapsCellsOnATerminal) {
  ColoredTable got;
  onTerminal([&] { got = ppColoredTable({"ID", "Name"}, {{"1", "a"}, {"2", "b\nc"}, {"3", ""}}); });
  EXPECT_EQ(got.headers, (std::vector<std::string>{"\x1b[1mID\x1b[22m", "\x1b[1mName\x1b[22m"}));
  // Rows count from one, so the first and third take color.odd. A cell is wrapped once as a whole,
  // line breaks included, and an empty cell is wrapped too.
  EXPECT_EQ(got.rows, (TableRows{{"\x1b[31m1\x1b[0m", "\x1b[31ma\x1b[0m"},
                                 {"\x1b[4m2\x1b[24m", "\x1b[4mb\nc\x1b[24m"},
                                 {"\x1b[31m3\x1b[0m", "\x1b[31m\x1b[0m"}}));
}

TEST_F(OutputColor, NoWrappingUnlessAllowed) {
  const std::vector<std::string> headers = {"ID"};
  const TableRows rows = {{"1"}};
  struct Case {
    const char* name;
    const char* term;
    const char* noColor;
  } cases[] = {{"TERM=dumb", "dumb", nullptr}, {"NO_COLOR set", "xterm", "1"}};
  for (const auto& c : cases) {
    env.set("TERM", c.term);
    c.noColor ? env.set("NO_COLOR", c.noColor) : env.unset("NO_COLOR");
    ColoredTable got;
    // On a terminal with colours enabled, so only the environment can be the reason that nothing
    // is wrapped.
    onTerminal([&] { got = ppColoredTable(headers, rows); });
    EXPECT_EQ(got.headers, headers) << c.name;
    EXPECT_EQ(got.rows, rows) << c.name;
  }
  env.set("TERM", "xterm");
  env.set("NO_COLOR", "");  // set but empty does not count
  ColoredTable got;
  onTerminal([&] { got = ppColoredTable(headers, rows); });
  EXPECT_EQ(got.headers[0], "\x1b[1mID\x1b[22m");
  // Not a terminal: unchanged.
  printed([&] { got = ppColoredTable(headers, rows); });
  EXPECT_EQ(got.rows, rows);
}

// The same ppTable call is coloured on a terminal, plain in a file, and plain on a terminal again
// once color.enabled is off.
TEST_F(OutputColor, TableIsColouredOnlyWhenEnabledAndOnATerminal) {
  const std::string coloured = printedOnTerminal([] { ppTable({"ID"}, {{"1"}}); });
  EXPECT_EQ(coloured,
            "+----+\n"
            "| \x1b[1mID\x1b[22m |\n"
            "+----+\n"
            "| \x1b[31m1\x1b[0m  |\n"
            "+----+\n");
  EXPECT_EQ(printed([] { ppTable({"ID"}, {{"1"}}); }), "+----+\n| ID |\n+----+\n| 1  |\n+----+\n");
  config().setBool("color.enabled", false);
  EXPECT_EQ(printedOnTerminal([] { ppTable({"ID"}, {{"1"}}); }), "+----+\n| ID |\n+----+\n| 1  |\n+----+\n");
}

// The controller's controls are escaped first, then coloured: the colours
// stay and the frame fits the escaped text.
TEST_F(OutputColor, CellsAreEscapedInsideTheirColours) {
  // The escape byte is shown as the four characters \x1b and the tab as the two characters \t. The
  // cell is thus 1 + 4 + 3 + 2 + 1 = 11 columns wide and the frame line has 13 dashes; the colour
  // codes around it add nothing.
  EXPECT_EQ(printedOnTerminal([] { ppTable({"Name"}, {{"a\x1b[2J\tb"}}); }),
            "+-------------+\n"
            "|    \x1b[1mName\x1b[22m     |\n"
            "+-------------+\n"
            "| \x1b[31ma\\x1b[2J\\tb\x1b[0m |\n"
            "+-------------+\n");
}

// No time gives an empty string and the zero time gives N/A, in either zone tried. Anything else
// is shown with its fraction cut off, so half a second after the zero time already prints as a
// date.
TEST_F(OutputTest, FormatTimeInTheLocalZone) {
  const ds::Time t = ds::Time::parse("2024-01-02T03:04:05Z");
  struct Case {
    // In this POSIX form the sign counts westward: CET-1 is one hour ahead of UTC and turns
    // 03:04:05 into 04:04:05, while EST5 is five behind and lands at 22:04:05 on the day before.
    const char* tz;
    std::optional<ds::Time> time;
    const char* want;
  } cases[] = {
      {"UTC0", std::nullopt, ""},
      {"UTC0", ds::Time{}, "N/A"},
      {"CET-1", ds::Time{}, "N/A"},
      {"UTC0", t, "2024-01-02 03:04:05"},
      {"CET-1", t, "2024-01-02 04:04:05"},
      {"EST5", t, "2024-01-01 22:04:05"},
      {"IST-5:30", t, "2024-01-02 08:34:05"},
      {"UTC0", ds::Time::parse("2024-01-02T05:04:05.999+02:00"), "2024-01-02 03:04:05"},
      {"UTC0", ds::Time::parse("0001-01-01T00:00:00.5Z"), "0001-01-01 00:00:00"},
      {"UTC0", ds::Time::parse("1969-12-31T23:59:59Z"), "1969-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    // The zone changes within one process, so formatTime has to take up TZ again and not keep the
    // first zone it saw.
    env.set("TZ", c.tz);
    EXPECT_EQ(formatTime(c.time), c.want) << c.tz;
  }
}

// The line is meant for people; inside JSON or CSV output it would spoil what a program reads.
TEST_F(OutputTest, PrintRemovedOnlyInTableForm) {
  EXPECT_EQ(printed([] { printRemoved(3); }), "Removed 3 item(s)\n");
  state().jsonOutput = true;
  EXPECT_EQ(printed([] { printRemoved(3); }), "");
  state().jsonOutput = false;
  state().csvOutput = true;
  EXPECT_EQ(printed([] { printRemoved(3); }), "");
}

// note is left out of the JSON when empty: the first item below shows the key missing, the second
// shows it written.
struct Item {
  std::int64_t id = 0;
  std::string name;
  std::string note;
};
ZELK_JSON_FIELDS(Item, field("id", &Item::id), field("name", &Item::name),
                 field("note", &Item::note, omitEmpty))

TEST_F(OutputTest, InspectIndentsByOneBlankWhateverTheSwitches) {
  state().jsonOutput = true;
  state().csvOutput = true;
  std::vector<Item> items = {{1, "a<b", ""}, {2, "c", "n"}};
  EXPECT_EQ(printed([&] { ppInspect(items); }),
            "[\n {\n  \"id\": 1,\n  \"name\": \"a\\u003cb\"\n },\n {\n  \"id\": 2,\n  \"name\": \"c\",\n  "
            "\"note\": \"n\"\n }\n]\n");
}

TEST_F(OutputTest, InspectFailurePrintsNothing) {
  std::string out = printed([] {
    try {
      ppInspectWith([](ds::JsonWriter& w) {
        // An object is already open when the exception comes. Had the text gone straight to
        // standard output, a brace would be there; the empty result shows that it is held back
        // until encoding has finished.
        w.beginObject();
        throw std::runtime_error("cannot encode");
      });
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The std::runtime_error arrives as Error with its text unchanged.
      EXPECT_STREQ(e.what(), "cannot encode");
    }
  });
  EXPECT_EQ(out, "");
}

// root (persistent --json, --csv, --config) > family > inspect
struct InspectTree {
  // The flags registered in the constructor write to these members by address, so a tree has to
  // stay where it was built.
  bool json = false, csv = false;
  std::string config;
  cmdline::Command root{"zelk"};
  cmdline::Command* inspect;
  // withCsv = false leaves --csv out, which is how a test reaches the error for a missing flag.
  explicit InspectTree(bool withCsv = true) {
    root.persistentFlags().addBool("json", "j", &json, false, "Output the response table as JSON format.");
    if (withCsv)
      root.persistentFlags().addBool("csv", "", &csv, false, "Output the response table as CSV format.");
    root.persistentFlags().addText("config", "c", &config, "", "configuration file");
    inspect = &root.add("tags", "Handle tags").add("inspect", "Inspect tags");
  }
};

TEST_F(OutputTest, HideInspectFlagsUsesTheRootsUsage) {
  InspectTree tree;
  std::vector<std::string> seen;
  // The root's function is called with the inspect command, not with the root, as the recorded
  // path shows.
  tree.root.usageFunc = [&](cmdline::Command& c, std::ostream& out) {
    seen.push_back(c.commandPath());
    out << "root usage";
  };
  useInspectUsage(*tree.inspect);
  std::ostringstream out;
  tree.inspect->printUsage(out);
  EXPECT_EQ(out.str(), "root usage");
  EXPECT_EQ(seen, (std::vector<std::string>{"zelk tags inspect"}));
  // The mark is set on the root's own flag objects and is still there after the usage has been
  // printed.
  EXPECT_TRUE(tree.root.persistentFlags().lookup("csv")->hidden);
  EXPECT_TRUE(tree.root.persistentFlags().lookup("json")->hidden);
  EXPECT_FALSE(tree.root.persistentFlags().lookup("config")->hidden);
}

TEST_F(OutputTest, HideInspectFlagsDefaultUsageAndFailures) {
  InspectTree tree;
  std::ostringstream out;
  // This root has no usageFunc, so the default text is written, without the two hidden flags.
  EXPECT_FALSE(hideInspectFlags(*tree.inspect, out).has_value());
  EXPECT_NE(out.str().find("--config"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("--csv"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("--json"), std::string::npos) << out.str();

  // Under -j the root's usage function prints nothing.
  InspectTree quiet;
  quiet.root.usageFunc = [](cmdline::Command&, std::ostream&) {};
  std::ostringstream none;
  EXPECT_FALSE(hideInspectFlags(*quiet.inspect, none).has_value());
  EXPECT_EQ(none.str(), "");

  InspectTree noCsv(false);
  std::ostringstream ignored;
  // The missing flag comes back as a returned error and not as an exception.
  auto err = hideInspectFlags(*noCsv.inspect, ignored);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "flag \"csv\" does not exist");
}

ds::Ownership owner(std::int64_t resourceId, std::int64_t orgId, std::string orgName, std::int64_t accountId,
                    std::string accountName) {
  ds::Ownership o;
  o.resourceId = resourceId;
  o.org.id = orgId;
  o.org.name = std::move(orgName);
  o.account.id = accountId;
  o.account.name = std::move(accountName);
  return o;
}

// Cells read name(id), organization first. An organization with id 0 and no name is shown as
// [System Admin], without a number.
TEST_F(OutputTest, OwnerCells) {
  const std::vector<ds::Ownership> owners = {owner(5, 3, "acme", 7, "bob"), owner(6, 0, "", 1, "root"),
                                             owner(5, 9, "later", 9, "eve")};
  struct Case {
    std::int64_t id;
    std::vector<std::string> want;
  } cases[] = {
      {5, {"acme(3)", "bob(7)"}},  // the first match wins
      {6, {"[System Admin]", "root(1)"}},
      {8, {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(addOwnersToOutput(owners, c.id), c.want) << c.id;
  // With owners present, an unknown resource still gets two blank cells, which keeps the columns
  // in line. An empty list gives no cells at all.
  EXPECT_TRUE(addOwnersToOutput({}, 5).empty());
}

// The owner lookup against the fake controller, with a session that has not
// expired. One controller serves the whole suite (each test asks for its own
// resource type word).
class OwnershipTest : public OutputTest {
 protected:
  static void SetUpTestSuite() { controller = new harness::FakeController(); }
  static void TearDownTestSuite() {
    // Closes the client's connection while the controller it leads to still exists.
    closeConnection();
    delete controller;
    controller = nullptr;
  }
  void SetUp() override {
    OutputTest::SetUp();
    // The controller outlives single tests, so requests recorded by earlier ones would be counted
    // in the checks below.
    fc.clearRecords();
    // A proxy set in the surrounding environment could draw the requests away from the fake
    // controller.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
      env.unset(v);
    env.unset(std::string(kEnvPrefix) + "ENDPOINT");
    env.unset(std::string(kEnvPrefix) + "ACCOUNTTYPE");
    // The path lies in the test's own folder, away from the configuration of whoever runs the
    // tests.
    config().load(dir.path() + "/config.yml");
    config().setString("endpoint", fc.url());
    config().setString("accessToken", "tok");
    config().setInt("accessExpire", std::time(nullptr) + 3600);
    state().filterMap = {{"name", "x*"}};  // never sent with the lookup
  }
  static inline harness::FakeController* controller = nullptr;
  // Bound when the fixture object is made, which gtest does after SetUpTestSuite, so controller is
  // already set.
  harness::FakeController& fc = *controller;
  harness::TempDir dir;
};

TEST_F(OwnershipTest, SystemAdministratorsGetOwnerColumns) {
  fc.on(
      "GET", "/api/v1/ownerships?resource_type=zemgroup", 200,
      R"([{"id":1,"resourceType":"zemgroup","resourceId":4,"org":{"id":2,"name":"o"},"account":{"id":3,"name":"a"}}])");
  // Type 1 is the account type that gets owner columns; OtherAccountsNeverAsk tries 0, 2 and 3.
  config().setInt("accountType", 1);
  Owners got = ownershipHeaders("zemgroup");
  EXPECT_EQ(got.headers, (std::vector<std::string>{"Organization", "Creator"}));
  ASSERT_EQ(got.ownerships.size(), 1u);
  EXPECT_EQ(addOwnersToOutput(got.ownerships, 4), (std::vector<std::string>{"o(2)", "a(3)"}));
  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The whole target is compared, so the filter left in the state by SetUp would show up here if
  // it were sent.
  EXPECT_EQ(reqs[0].target(), "/api/v1/ownerships?resource_type=zemgroup");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
}

TEST_F(OwnershipTest, EmptyListStillGivesHeaders) {
  fc.on("GET", "/api/v1/ownerships?resource_type=tag", 200, "[]");
  config().setInt("accountType", 1);
  Owners got = ownershipHeaders("tag");
  EXPECT_EQ(got.headers.size(), 2u);
  EXPECT_TRUE(got.ownerships.empty());
  // The headers are there but the row gets no cells; a boxed table pads such short rows.
  EXPECT_TRUE(addOwnersToOutput(got.ownerships, 1).empty());
}

TEST_F(OwnershipTest, FailedLookupGivesNoColumns) {
  config().setInt("accountType", 1);
  // A server error, JSON that breaks off and a field of the wrong type all end the same way: no
  // exception and no columns, so a failed lookup costs only the owner columns.
  for (auto [status, body] : {std::pair{500, harness::errorBody("boom")}, std::pair{200, std::string("{")},
                              std::pair{200, std::string(R"([{"resourceId":"x"}])")}}) {
    fc.on("GET", "/api/v1/ownerships?resource_type=file", status, body);
    Owners got = ownershipHeaders("file");
    EXPECT_TRUE(got.headers.empty()) << body;
    EXPECT_TRUE(got.ownerships.empty()) << body;
  }
}

TEST_F(OwnershipTest, OtherAccountsNeverAsk) {
  fc.on("GET", "/api/v1/ownerships", 200, "[]");
  for (std::int64_t type : {0, 2, 3}) {
    config().setInt("accountType", type);
    Owners got = ownershipHeaders("role");
    EXPECT_TRUE(got.headers.empty());
  }
  // Empty headers could also come from a failed lookup; only the empty request list shows that
  // nothing was asked.
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(OwnershipTest, RequestErrorsKeepTheirText) {
  fc.on("GET", "/api/v1/ownerships?resource_type=idp", 500, harness::errorBody("boom", "t9"));
  try {
    // Unlike ownershipHeaders, which gives empty columns on failure, this call throws, with the
    // controller's message and the trace id in brackets.
    ownershipRequest("idp");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "boom (TraceID: t9)");
  }
}

}  // namespace
}  // namespace zelk::cmd
