// The file family end to end: the file and version tables, add with its
// first version, update, delete of files and of versions, inspect, download,
// new versions, and the comparison and editor over stand-in programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/family_fixture.h"
#include "tests/support/runner.h"

namespace {

namespace fs = std::filesystem;
using harness::firstLine;

std::string fileJSON(int id, const std::string& name, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"" + extra + "}";
}

std::string versionJSON(int fileId, int version, const std::string& source, const std::string& extra = "") {
  return "{\"fileId\":" + std::to_string(fileId) + ",\"version\":" + std::to_string(version) +
         ",\"name\":\"f" + std::to_string(fileId) + ".zem\",\"source\":\"" + source + "\"" + extra + "}";
}

// A version body as the client sends it: description and source only.
std::string versionBody(const std::string& description, const std::string& source) {
  return "{\"fileId\":0,\"name\":\"\",\"description\":\"" + description +
         "\",\"label\":\"\",\"version\":0,\"source\":\"" + source +
         "\",\"sha\":\"\",\"dir\":\"\",\"gitSHA\":\"\",\"createdAt\":null}";
}

std::string fileBody(const std::string& name, const std::string& label) {
  return "{\"id\":0,\"name\":\"" + name + "\",\"dir\":\"\",\"branch\":\"\",\"label\":\"" + label +
         "\",\"gitRepoId\":0,\"createdAt\":null,\"updatedAt\":null}";
}

constexpr const char* kVersionHeader = "File ID,Version,Name,Label,Dir,Git Hash,Description,Created\n";

using harness::readFile;

class FileTest : public harness::FamilyTest {
 protected:
  harness::Result runWith(const std::vector<std::string>& args, const std::string& input,
                          const harness::Env& env) {
    return runner.run(args, {.input = input, .env = env});
  }
  // An executable shell script in the runner's HOME.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = writeFile(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // File 5 with versions 1 and 2 of 20,000 lines each, every line different: a diff far longer
  // than a pipe holds.
  void serveLongVersions() {
    std::string first, second;
    for (int i = 0; i < 20000; ++i) {
      first += "line " + std::to_string(i) + " first\n";
      second += "line " + std::to_string(i) + " second\n";
    }
    fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
    fc.on("GET", "/api/v1/files/5/versions/1", 200, "[" + versionJSON(5, 1, harness::base64(first)) + "]");
    fc.on("GET", "/api/v1/files/5/versions/2", 200, "[" + versionJSON(5, 2, harness::base64(second)) + "]");
  }
  // Every temporary file of the editor and diff runs is gone.
  bool tmpEmpty() const { return fs::is_empty(runner.tmpDir()); }
};

using Targets = std::vector<std::string>;

TEST_F(FileTest, ListColumns) {
  fc.on("GET", "/api/v1/files", 200,
        "[" +
            fileJSON(4, "b.zem",
                     R"(,"dir":"conf","label":"blue","gitRepoId":2,"createdAt":"2024-03-01T10:00:00Z")") +
            "," + fileJSON(1, "a.zem") + "]");
  auto plain = run({"file", "list", "--csv"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out, "ID,Dir,Name,Label\n1,,a.zem,\n4,conf,b.zem,blue\n");
  auto verbose = run({"v", "ls", "-v", "--csv"});
  EXPECT_EQ(verbose.out,
            "ID,Dir,Name,Label,Git Repo ID,Created,Updated\n"
            "1,,a.zem,,N/A,,\n"
            "4,conf,b.zem,blue,2,2024-03-01 10:00:00,\n");
}

TEST_F(FileTest, AddReadsTheLocalFileThenPostsFileAndFirstVersion) {
  auto missing = run({"file", "add", "web", runner.home() + "/none.zem"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(firstLine(missing.err), "Error: open " + runner.home() + "/none.zem: no such file or directory");
  EXPECT_TRUE(fc.requests().empty());

  fc.on("POST", "/api/v1/files", 200, fileJSON(7, "web"));
  fc.on("POST", "/api/v1/files/7/versions", 200,
        versionJSON(7, 1, "bWFpbgo=", R"(,"label":"blue","description":"New version")"));
  std::string path = writeFile("main.zem", "main\n");
  struct Case {
    std::vector<std::string> flags;
    std::string label, description;
  };
  const Case cases[] = {
      {{}, "", "New version"},
      {{"--label", "blue", "--descr", "first"}, "blue", "first"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"file", "add", "web", path, "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, std::string(kVersionHeader) + "7,1,f7.zem,blue,,,New version,\n");
    auto reqs = fc.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, fileBody("web", c.label));
    EXPECT_EQ(reqs[1].body, versionBody(c.description, "bWFpbgo="));
  }
}

TEST_F(FileTest, UpdateSendsNameAndLabelAndListsWithoutTheFilter) {
  fc.on("GET", "/api/v1/files?name=old.zem", 200,
        "[" + fileJSON(3, "old.zem", R"(,"dir":"d","label":"red")") + "]");
  fc.on("PUT", "/api/v1/files/3", 200, "{}");
  fc.on("GET", "/api/v1/files?", 200, "[" + fileJSON(3, "new.zem") + "," + fileJSON(5, "other.zem") + "]");
  auto res = run({"file", "update", "-f", "name=old.zem", "-n", "new.zem", "--csv"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "Changing 1 file(s), are you sure? (y/N): ID,Dir,Name,Label\n3,,new.zem,\n");
  auto puts = fc.requests("PUT", "/api/v1/files/3");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, fileBody("new.zem", "red"));
  EXPECT_TRUE(fc.missing().empty());

  fc.clearRecords();
  auto none = run({"file", "update", "3"});
  EXPECT_EQ(firstLine(none.err), "Error: no flags provided");
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(FileTest, DeleteFilesAndTheirQuestion) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("DELETE", "/api/v1/files/3", 200, "");
  fc.on("GET", "/api/v1/files", 200, "[" + fileJSON(9, "z.zem") + "]");
  auto declined = run({"file", "delete", "3"}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out, "Delete 1 file(s) and all its versions? (y/N): ");
  EXPECT_TRUE(fc.requests("DELETE", "/api/v1/files/3").empty());

  auto res = run({"file", "rm", "3", "--csv"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  // Under --csv the removed line is silent.
  EXPECT_EQ(res.out, "Delete 1 file(s) and all its versions? (y/N): ID,Dir,Name,Label\n9,,z.zem,\n");
  EXPECT_EQ(fc.requests("DELETE", "/api/v1/files/3").size(), 1u);
}

TEST_F(FileTest, DeleteVersions) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("DELETE", "/api/v1/files/3/versions/1", 200, "");
  fc.on("DELETE", "/api/v1/files/3/versions/2", 200, "");
  fc.on("GET", "/api/v1/files/3/versions", 200, "[" + versionJSON(3, 3, "") + "]");
  auto res = run({"file", "delete", "3", "-v", "1,2"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out.substr(0, res.out.find('+')),
            "Delete 2 version(s) for 1 files? (y/N): Removed 1 item(s)\n");
  EXPECT_NE(res.out.find("| 3       | 3       | f3.zem |"), std::string::npos) << res.out;
  EXPECT_EQ(targets(), (Targets{"GET /api/v1/files/3", "DELETE /api/v1/files/3/versions/1",
                                "DELETE /api/v1/files/3/versions/2", "GET /api/v1/files/3",
                                "GET /api/v1/files/3/versions"}));

  fc.clearRecords();
  auto bad = run({"file", "delete", "3", "-v", "1,a"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(firstLine(bad.err), "Error: could not parse ID: a, err: parsing \"a\": invalid syntax");
  EXPECT_EQ(targets(), (Targets{"GET /api/v1/files/3"}));

  // Chosen by the filter alone, the files' remaining versions still follow.
  fc.clearRecords();
  fc.on("GET", "/api/v1/files?name=a*", 200, "[" + fileJSON(3, "a.zem") + "]");
  auto filtered = run({"file", "delete", "-f", "name=a*", "-v", "1", "-y", "--csv"});
  EXPECT_EQ(filtered.status, 0) << filtered;
  EXPECT_EQ(filtered.out, std::string(kVersionHeader) + "3,3,f3.zem,,,,,\n");
  EXPECT_EQ(targets(), (Targets{"GET /api/v1/files?name=a*", "DELETE /api/v1/files/3/versions/1?name=a*",
                                "GET /api/v1/files/3/versions"}));
}

// The closing table is that of `file versions` with the same argument: its
// resolver runs again and shows only the files it selects.
TEST_F(FileTest, DeleteVersionsClosesWithTheVersionsOfTheArgument) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("DELETE", "/api/v1/files/3/versions/1", 200, "");
  fc.on("GET", "/api/v1/files/3/versions", 200,
        "[" + versionJSON(4, 1, "") + "," + versionJSON(3, 2, "") + "]");
  auto versions = run({"file", "versions", "3", "--csv"});
  EXPECT_EQ(versions.out, std::string(kVersionHeader) + "3,2,f3.zem,,,,,\n");
  fc.clearRecords();
  auto res = run({"file", "delete", "3", "-v", "1", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, versions.out);
  EXPECT_EQ(targets(), (Targets{"GET /api/v1/files/3", "DELETE /api/v1/files/3/versions/1",
                                "GET /api/v1/files/3", "GET /api/v1/files/3/versions"}));
}

TEST_F(FileTest, InspectFilesOrVersions) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("GET", "/api/v1/files/3/versions/-1", 200, "[" + versionJSON(3, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/3/versions/8", 200, "[]");
  const std::string fileRecord =
      "[\n {\n  \"id\": 3,\n  \"name\": \"a.zem\",\n  \"dir\": \"\",\n  \"branch\": \"\",\n  \"label\": "
      "\"\",\n"
      "  \"gitRepoId\": 0,\n  \"createdAt\": null,\n  \"updatedAt\": null\n }\n]\n";
  struct Case {
    std::vector<std::string> flags;
    std::string want;
  };
  const Case cases[] = {
      {{}, fileRecord},
      {{"-v", "0"}, fileRecord},
      {{"-v", "8"}, fileRecord},  // no such version: the file
      {{"-v", "-1"},
       "[\n {\n  \"fileId\": 3,\n  \"name\": \"f3.zem\",\n  \"description\": \"\",\n  \"label\": \"\",\n"
       "  \"version\": 2,\n  \"source\": \"YQo=\",\n  \"sha\": \"\",\n  \"dir\": \"\",\n  \"gitSHA\": \"\",\n"
       "  \"createdAt\": null\n }\n]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"file", "inspect", "3"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, c.want) << args.back();
  }
  auto bad = run({"file", "inspect", "3", "-v", "x"});
  EXPECT_EQ(firstLine(bad.err), "Error: not a valid version number, parsing \"x\": invalid syntax");
}

TEST_F(FileTest, DownloadWritesTheBytesAsReceived) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("GET", "/api/v1/files/4", 200, fileJSON(4, "b.zem"));
  fc.on("GET", "/api/v1/files/3/versions/-1", 200, "[" + versionJSON(3, 2, "AP96b25l") + "]");
  fc.on("GET", "/api/v1/files/3/versions/12", 200, "[" + versionJSON(3, 12, "YQo=") + "]");
  auto out = run({"file", "download", "3"});
  EXPECT_EQ(out.status, 0) << out;
  EXPECT_EQ(out.out, std::string("\0\xffzone", 6));

  std::string target = runner.home() + "/out.zem";
  auto saved = run({"file", "dl", "3", "--version", "12", "--file", target});
  EXPECT_EQ(saved.status, 0) << saved;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(readFile(target), "a\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  fc.on("GET", "/api/v1/files/4/versions/-1", 200, "[]");
  fc.on("GET", "/api/v1/files/4/versions/5", 200, "[" + versionJSON(4, 5, "not base64") + "]");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"3,4"}, "got more than one File returned"},
      {{"3", "-v", "x"}, "not a valid version number, parsing \"x\": invalid syntax"},
      {{"4"}, "version -1 not found"},
      {{"4", "-v", "5"}, "could not decode file, illegal base64 data at input byte 3"},
      {{"3", "--file", runner.home() + "/no/dir/x"},
       "Unable to write file to file: " + runner.home() + "/no/dir/x, open " + runner.home() +
           "/no/dir/x: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"file", "download"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << c.error;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
  }
}

TEST_F(FileTest, NewVersions) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("GET", "/api/v1/files/4", 200, fileJSON(4, "b.zem"));
  auto empty = run({"file", "new", "3"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(firstLine(empty.err), "Error: No source specified, will not create an empty version.");
  auto emptyFile = run({"file", "new", "3", "--file", writeFile("empty.zem", "")});
  EXPECT_EQ(firstLine(emptyFile.err), "Error: No source specified, will not create an empty version.");
  EXPECT_TRUE(fc.requests("POST", "/api/v1/files/3/versions").empty());

  fc.on("POST", "/api/v1/files/3/versions", 200, versionJSON(3, 6, "", R"(,"description":"fix")"));
  fc.on("POST", "/api/v1/files/4/versions", 200, versionJSON(4, 2, "", R"(,"description":"fix")"));
  auto res = run({"file", "new", "4,3", "--file", writeFile("x.zem", "new\n"), "--descr", "fix", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, std::string(kVersionHeader) + "3,6,f3.zem,,,,fix,\n4,2,f4.zem,,,,fix,\n");
  auto posts = fc.requests("POST", "/api/v1/files/4/versions");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, versionBody("fix", "bmV3Cg=="));
}

TEST_F(FileTest, DiffEndsWithTheStatusOfDiff) {
  fc.on("GET", "/api/v1/files/3", 200, fileJSON(3, "a.zem"));
  fc.on("GET", "/api/v1/files/4", 200, fileJSON(4, "b.zem"));
  fc.on("GET", "/api/v1/files/3/versions/-1", 200, "[" + versionJSON(3, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/3/versions/1", 200, "[" + versionJSON(3, 1, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/3/versions/00", 200, "[" + versionJSON(3, 1, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/3/versions/2", 200, "[" + versionJSON(3, 2, "Ygo=") + "]");
  fc.on("GET", "/api/v1/files/3/versions/9", 200, "[]");

  auto same = run({"file", "diff", "3", "latest", "LATEST"});
  EXPECT_EQ(same.status, 0) << same;
  EXPECT_EQ(same.out, "");
  auto differ = run({"file", "diff", "3", "00", "2"});
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.out, "1c1\n< a\n---\n> b\n");
  EXPECT_EQ(differ.err, "");
  EXPECT_TRUE(tmpEmpty());

  struct Case {
    std::vector<std::string> args;
    std::string error;
    Targets sent;
  };
  const Case cases[] = {
      {{"3", "0", "2"}, "0 is not a valid file version", {"GET /api/v1/files/3"}},
      // The texts go into the version's path: numbers only, refused before
      // any request.
      {{"3", "1", "2/../../x"}, "not a valid version number, parsing \"2/../../x\": invalid syntax", {}},
      {{"3", "", "2"}, "not a valid version number, parsing \"\": invalid syntax", {}},
      // The first version is fetched before the second text is refused.
      {{"3", "1", "0"},
       "0 is not a valid file version",
       {"GET /api/v1/files/3", "GET /api/v1/files/3/versions/1"}},
      {{"3,4", "1", "2"}, "got more than one file returned", {"GET /api/v1/files/3", "GET /api/v1/files/4"}},
      {{"3", "9", "2"},
       "requested item(s) does not exists",
       {"GET /api/v1/files/3", "GET /api/v1/files/3/versions/9"}},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"file", "diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << c.error;
    EXPECT_EQ(firstLine(res.err), "Error: Error trying to diff file: " + c.error);
    EXPECT_EQ(targets(), c.sent) << c.error;
  }

  // A diff that is killed is a failure, not a status to end with.
  script("diff", "kill -9 $$");
  auto killed = runWith({"file", "diff", "3", "1", "2"}, "", {{"PATH", runner.home() + ":/usr/bin:/bin"}});
  EXPECT_EQ(killed.status, 1);
  EXPECT_EQ(firstLine(killed.err), "Error: Error trying to diff file: signal: Killed");
  script("diff", "exit 2");
  auto trouble = runWith({"file", "diff", "3", "1", "2"}, "", {{"PATH", runner.home() + ":/usr/bin:/bin"}});
  EXPECT_EQ(firstLine(trouble.err), "Error: Error trying to diff file: exit status 2");
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(FileTest, EditStoresTheEditedTextAsANewVersion) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/6", 200, fileJSON(6, "git.zem", R"(,"gitRepoId":2)"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/5/versions/1", 200, "[" + versionJSON(5, 1, "YQo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, "", R"(,"description":"Saved via zelk")"));
  const harness::Env editor{{"EDITOR", script("ed", "echo edited >> \"$1\"")}};
  const std::string table = std::string(kVersionHeader) + "5,3,f5.zem,,,,Saved via zelk,\n";

  auto saved = runWith({"file", "edit", "5", "-y", "--csv"}, "", editor);
  EXPECT_EQ(saved.status, 0) << saved;
  EXPECT_EQ(saved.out, table);
  auto posts = fc.requests("POST", "/api/v1/files/5/versions");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, versionBody("Saved via zelk", "YQplZGl0ZWQK"));

  fc.clearRecords();
  auto asked = runWith({"file", "e", "5", "-v", "1", "--csv"}, "y\n", editor);
  EXPECT_EQ(asked.out, "Save edited file as a new version? (y/N): " + table);
  EXPECT_EQ(targets(), (Targets{"GET /api/v1/files/5", "GET /api/v1/files/5/versions/1",
                                "POST /api/v1/files/5/versions"}));

  fc.clearRecords();
  auto declined = runWith({"file", "edit", "5"}, "n\n", editor);
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Save edited file as a new version? (y/N): Exit\n");
  EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());

  struct Case {
    std::vector<std::string> args;
    harness::Env env;
    std::string error;
  };
  const Case cases[] = {
      {{"6"}, editor, "file is managed by git, cannot edit git managed files."},
      {{"5", "-v", "x"}, editor, "parsing \"x\": invalid syntax"},
      {{"5"}, {{"EDITOR", script("bad", "exit 3")}}, "error editing file: exit status 3"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"file", "edit", "-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runWith(args, "", c.env);
    EXPECT_EQ(res.status, 1) << c.error;
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
    EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());
  }
  EXPECT_TRUE(fc.requests("GET", "/api/v1/files/6/versions/-1").empty());
  EXPECT_TRUE(tmpEmpty());
}

// SIGTERM or SIGHUP for the client while the editor or diff runs: the
// signal is passed on to the program, the client waits for it, removes its
// temporary files and ends by the signal.
TEST_F(FileTest, SignalWhileTheEditorOrDiffRunsIsPassedOn) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/5/versions/1", 200, "[" + versionJSON(5, 1, "YQo=") + "]");
  // Says that it waits, then waits until a signal comes and writes down which.
  const std::string waiting =
      "trap 'echo TERM > \"$HOME/got\"; exit 0' TERM\n"
      "trap 'echo HUP > \"$HOME/got\"; exit 0' HUP\n"
      "echo waiting\n"
      "while :; do sleep 0.1; done";
  const harness::Env editor{{"EDITOR", script("ed", waiting)}};
  script("diff", waiting);
  const harness::Env diff{{"PATH", runner.home() + ":/usr/bin:/bin"}};
  struct Case {
    std::vector<std::string> args;
    const harness::Env& env;
  } cases[] = {
      {{"file", "edit", "5", "-y"}, editor},
      {{"file", "diff", "5", "1", "latest"}, diff},
  };
  const std::string got = runner.home() + "/got";
  for (const auto& c : cases) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(c.args[1] + " " + strsignal(sig));
      fs::remove(got);
      auto p = runner.start(c.args, {.env = c.env});
      ASSERT_TRUE(p.expect("waiting\n"));
      p.signal(sig);
      auto res = p.wait();
      EXPECT_EQ(res.status, 128 + sig) << res;
      EXPECT_EQ(readFile(got), sig == SIGTERM ? "TERM\n" : "HUP\n");
      EXPECT_TRUE(tmpEmpty());
    }
  }
  EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());
}

// The standard signals whose bits are set in a SigIgn mask of /proc/<pid>/status (the C library
// keeps real-time signals of its own).
std::vector<int> ignoredIn(const std::string& sigIgnLine) {
  std::vector<int> sigs;
  const auto colon = sigIgnLine.find(':');
  if (colon == std::string::npos) return sigs;
  const unsigned long long mask = std::stoull(sigIgnLine.substr(colon + 1), nullptr, 16);
  for (int sig = 1; sig < 32; ++sig)
    if ((mask >> (sig - 1)) & 1) sigs.push_back(sig);
  return sigs;
}

// Signals that the client was started with ignored (nohup, a background job of a script) stay
// ignored for it and for the editor: a hang-up or a kill of the whole job while the editor runs
// ends neither, and the edit is saved.
TEST_F(FileTest, SignalsIgnoredAtStartStayIgnoredForTheEditor) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  // Writes down what it was started with ignored, says that it waits, and edits once told to.
  const harness::Env editor{{"EDITOR", script("ed",
                                              "grep SigIgn /proc/$$/status > \"$HOME/ignored\"\n"
                                              "echo waiting\n"
                                              "while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n"
                                              "echo edited >> \"$1\"")}};
  const std::vector<int> cases[] = {{SIGHUP}, {SIGTERM}, {SIGINT, SIGQUIT}};
  for (const auto& ignored : cases) {
    SCOPED_TRACE(strsignal(ignored.front()));
    fc.clearRecords();
    fs::remove(runner.home() + "/go");
    auto p = runner.start({"file", "edit", "5", "-y", "--csv"}, {.env = editor, .ignoredSignals = ignored});
    ASSERT_TRUE(p.expect("waiting\n"));
    for (int sig : ignored) {
      p.signalGroup(sig);
      ASSERT_TRUE(p.signalTaken(sig));
    }
    std::ofstream(runner.home() + "/go").close();
    auto res = p.wait();
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(ignoredIn(readFile(runner.home() + "/ignored")), ignored);
    auto posts = fc.requests("POST", "/api/v1/files/5/versions");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, versionBody("Saved via zelk", "YQplZGl0ZWQK"));
    EXPECT_TRUE(tmpEmpty());
  }
}

// A parent may leave SIGCHLD ignored across exec: the editor and diff are still waited for.
TEST_F(FileTest, EditorAndDiffAreWaitedForWhenSIGCHLDWasIgnored) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/5/versions/1", 200, "[" + versionJSON(5, 1, "Ygo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  const harness::RunOptions sigchldIgnored{.env = {{"EDITOR", script("ed", "echo edited >> \"$1\"")}},
                                           .ignoredSignals = {SIGCHLD}};
  auto edit = runner.run({"file", "edit", "5", "-y", "--csv"}, sigchldIgnored);
  EXPECT_EQ(edit.status, 0) << edit;
  auto posts = fc.requests("POST", "/api/v1/files/5/versions");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, versionBody("Saved via zelk", "YQplZGl0ZWQK"));

  auto diff = runner.run({"file", "diff", "5", "1", "latest"}, sigchldIgnored);
  EXPECT_EQ(diff.status, 1) << diff;
  EXPECT_EQ(diff.err, "") << diff;
  EXPECT_EQ(diff.out, "1c1\n< b\n---\n> a\n") << diff;
  EXPECT_TRUE(tmpEmpty());
}

// An editor that ends without restoring the terminal (left raw, as a crashed one leaves it): the
// terminal is put back as it was before the editor, so that the question after it reads "y" and
// Enter as a line again.
TEST_F(FileTest, TerminalIsPutBackAfterAnEditorThatLeftItRaw) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  const harness::Env editor{
      {"EDITOR", script("raw", "stty -echo -icanon -icrnl min 1\necho edited >> \"$1\"")}};
  auto p = runner.start({"file", "edit", "5", "--csv"}, {.env = editor});
  ASSERT_TRUE(p.expect("Save edited file as a new version? (y/N): "));
  const termios asked = p.modes();
  ASSERT_TRUE((asked.c_lflag & ECHO) && (asked.c_lflag & ICANON) && (asked.c_iflag & ICRNL));
  p.sendLine("y");
  auto res = p.wait();
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(fc.requests("POST", "/api/v1/files/5/versions").size(), 1u);
}

// A diff longer than a pipe holds, piped into a pager in the same job of a job-control shell: the
// pager switches the terminal to a mode of its own, reads a little, puts back the modes it found and
// quits, and diff ends on a broken pipe. The terminal is left as it was before the job, since the
// client neither took nor put back any mode around diff.
TEST_F(FileTest, DiffBesideAPagerLeavesTheTerminalAsThePagerLeftIt) {
  serveLongVersions();
  const std::string pager = script("pager",
                                   "found=$(stty -g < /dev/tty)\n"
                                   "stty -echo -icanon -icrnl min 1 < /dev/tty\n"
                                   "head -c 4096 > /dev/null\n"
                                   "stty \"$found\" < /dev/tty");
  harness::Runner sh(ZELK_JOB_SHELL);
  auto p = sh.start({});
  ASSERT_TRUE(p.expect("$ "));
  // The modes the shell last got the terminal back in, as it says them.
  auto modes = [&p] {
    p.sendLine("modes");
    if (!p.expect("[modes ") || !p.expect("]\n")) return std::string();
    const std::string out = p.output();
    const std::size_t at = out.rfind("[modes ");
    return out.substr(at, out.find(']', at) + 1 - at);
  };
  const std::string before = modes();
  ASSERT_NE(before, "");
  p.sendLine("run " + harness::zelkBinary() + " -c " + runner.configPath() + " file diff 5 1 2 | " + pager);
  ASSERT_TRUE(p.expect("[done "));
  EXPECT_EQ(modes(), before);
  p.sendLine("exit");
  EXPECT_EQ(p.wait().status, 0);
  EXPECT_TRUE(fs::is_empty(sh.tmpDir()));
}

// `file edit` started in the background of a job-control shell, with an editor that leaves the
// terminal raw: the editor starts at once and its stty stops the job, and after fg the question
// reads "y" and Enter. Killed while it is stopped (kill %1 sends SIGTERM and SIGCONT), it ends by
// the signal, its temporary file removed and nothing saved.
TEST_F(FileTest, EditStartedInTheBackgroundPutsBackTheModesOfItsForeground) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  const std::string editor = script("raw", "stty -echo -icanon -icrnl min 1\necho edited >> \"$1\"");
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed while it waits" : "fg");
    fc.clearRecords();
    harness::Runner sh(ZELK_JOB_SHELL);
    auto p = sh.start({}, {.env = {{"EDITOR", editor}}});
    ASSERT_TRUE(p.expect("$ "));
    p.sendLine("bg " + harness::zelkBinary() + " -c " + runner.configPath() + " file edit 5 --csv");
    ASSERT_TRUE(p.expect("[job "));
    const pid_t job = std::stoi(p.output().substr(p.output().rfind("[job ") + 5));
    p.sendLine("wait");
    ASSERT_TRUE(p.expect("[stopped TTOU]"));
    if (killed) {
      ASSERT_EQ(::kill(-job, SIGTERM), 0);
      ASSERT_EQ(::kill(-job, SIGCONT), 0);
      p.sendLine("wait");
      ASSERT_TRUE(p.expect("[killed TERM]"));
    } else {
      p.sendLine("fg");
      ASSERT_TRUE(p.expect("Save edited file as a new version? (y/N): "));
      const termios asked = p.modes();
      ASSERT_TRUE((asked.c_lflag & ECHO) && (asked.c_lflag & ICANON) && (asked.c_iflag & ICRNL));
      p.sendLine("y");
      ASSERT_TRUE(p.expect("[done 0]"));
    }
    p.sendLine("exit");
    EXPECT_EQ(p.wait().status, 0);
    EXPECT_EQ(fc.requests("POST", "/api/v1/files/5/versions").size(), killed ? 0u : 1u);
    EXPECT_TRUE(fs::is_empty(sh.tmpDir()));
  }
}

// A job of a job-control shell (tests/support/job_shell) that runs `file edit 5`: the shell, and
// the job's process group once started.
struct EditJob {
  harness::Runner shell{ZELK_JOB_SHELL};
  std::optional<harness::Interactive> p;
  pid_t group = -1;
  EditJob(const std::string& editor, const std::string& command) {
    p.emplace(shell.start({}, {.env = {{"EDITOR", editor}}}));
    if (!p->expect("$ ")) return;
    p->sendLine(command);
    if (!p->expect("[job ")) return;
    group = std::stoi(p->output().substr(p->output().rfind("[job ") + 5));
  }
};

// The editor starts at once, wherever the job is. Started in the background, an editor that never
// touches the terminal (a script, the usual way to automate an edit) runs and the edit is saved
// without fg; without -y the job stops only at the question, after the editor, which it asks once
// in the foreground, and "y" saves. An editor that reads the terminal stops the job itself, and a kill -INT
// of the stopped job ends it at fg: the editor dies of the interrupt, and so does the client, quietly, saving
// nothing.
TEST_F(FileTest, EditInTheBackgroundStartsTheEditorAtOnce) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  const std::string edited = runner.home() + "/edited";
  const std::string patch = script("patch", "echo edited >> \"$1\"\ntouch \"" + edited + "\"");
  const std::string zelk = harness::zelkBinary() + " -c " + runner.configPath() + " file edit 5 --csv";
  const std::string table = std::string(kVersionHeader) + "5,3,f5.zem,,,,,\n";

  {
    SCOPED_TRACE("-y, never brought back");
    EditJob job(patch, "bg " + zelk + " -y");
    job.p->sendLine("wait");
    ASSERT_TRUE(job.p->expect(table));
    ASSERT_TRUE(job.p->expect("[done 0]"));
    EXPECT_EQ(fc.requests("POST", "/api/v1/files/5/versions").size(), 1u);
    EXPECT_TRUE(fs::is_empty(job.shell.tmpDir()));
  }
  {
    SCOPED_TRACE("the question");
    fc.clearRecords();
    fs::remove(edited);
    EditJob job(patch, "bg " + zelk);
    job.p->sendLine("wait");
    ASSERT_TRUE(job.p->expect("[stopped TTIN]"));
    EXPECT_TRUE(fs::exists(edited));
    EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());
    job.p->sendLine("fg");
    ASSERT_TRUE(job.p->expect("Save edited file as a new version? (y/N): "));
    job.p->sendLine("y");
    ASSERT_TRUE(job.p->expect("[done 0]"));
    EXPECT_EQ(fc.requests("POST", "/api/v1/files/5/versions").size(), 1u);
    EXPECT_TRUE(fs::is_empty(job.shell.tmpDir()));
  }
  {
    SCOPED_TRACE("kill -INT of the stopped job");
    fc.clearRecords();
    EditJob job(script("reads", "read -r line\necho \"$line\" >> \"$1\""), "bg " + zelk + " -y");
    job.p->sendLine("wait");
    ASSERT_TRUE(job.p->expect("[stopped TTIN]"));
    ASSERT_EQ(::kill(-job.group, SIGINT), 0);
    job.p->sendLine("fg");
    ASSERT_TRUE(job.p->expect("[killed INT]"));
    EXPECT_EQ(job.p->output().find("Error"), std::string::npos) << job.p->output();
    EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());
    EXPECT_TRUE(fs::is_empty(job.shell.tmpDir()));
  }
}

// A diff or editor that dies of SIGPIPE (its reader left), SIGINT or SIGQUIT (the user's interrupt,
// which the client ignored while it waited) is no failure: the client removes its temporary files,
// saves nothing, prints nothing and ends by the same signal. Any other signal stays an error (see
// DiffEndsWithTheStatusOfDiff).
TEST_F(FileTest, DiffOrEditorEndedByAnInterruptOrAClosedPipeEndsTheClientQuietly) {
  fc.on("GET", "/api/v1/files/5", 200, fileJSON(5, "a.zem"));
  fc.on("GET", "/api/v1/files/5/versions/-1", 200, "[" + versionJSON(5, 2, "YQo=") + "]");
  fc.on("GET", "/api/v1/files/5/versions/1", 200, "[" + versionJSON(5, 1, "Ygo=") + "]");
  fc.on("POST", "/api/v1/files/5/versions", 200, versionJSON(5, 3, ""));
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT}) {
    const std::string kill = "kill -" + std::string(sigabbrev_np(sig)) + " $$";
    script("diff", kill);
    const harness::Env env{{"PATH", runner.home() + ":/usr/bin:/bin"}, {"EDITOR", script("ed", kill)}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"file", "diff", "5", "1", "latest"}, {"file", "edit", "5", "-y"}}) {
      SCOPED_TRACE(args[1] + " " + strsignal(sig));
      auto res = runWith(args, "", env);
      EXPECT_EQ(res.status, 128 + sig) << res;
      EXPECT_EQ(res.out, "") << res;
      EXPECT_EQ(res.err, "") << res;
      EXPECT_TRUE(tmpEmpty());
    }
  }
  EXPECT_TRUE(fc.requests("POST", "/api/v1/files/5/versions").empty());
}

// `file diff` of two long versions piped into a reader, in bash: one that takes a few KiB and
// exits ends the client by SIGPIPE; an interrupt of the whole job (Ctrl-C) while diff writes into a
// slow reader that stays, as a pager does, ends it by SIGINT. Both quietly, leaving no temporary
// file. With SIGPIPE ignored, diff reports its own failure, and so does the client.
TEST_F(FileTest, DiffWhoseReaderLeftOrThatWasInterruptedEndsTheClientQuietly) {
  serveLongVersions();
  const std::string err = runner.home() + "/err", status = runner.home() + "/status",
                    reading = runner.home() + "/reading";
  // The client's standard error and status, from a pipeline into the reader.
  auto pipeline = [&](const std::string& before, const std::string& reader) {
    return before + "\"$0\" -c " + runner.configPath() + " file diff 5 1 2 2>" + err + " | " + reader +
           "; echo ${PIPESTATUS[0]} > " + status;
  };
  harness::Runner bash("/bin/bash");
  const std::string zelk = harness::zelkBinary();
  // Two large versions to decode, for an instrumented client on a busy machine.
  const harness::RunOptions slow{.timeout = std::chrono::seconds(60)};
  struct Case {
    const char* name;
    std::string before;
    std::string status;
    std::string err;
  } cases[] = {
      {"SIGPIPE", "", "141\n", ""},
      {"SIGPIPE ignored", "trap '' PIPE; ", "1\n", "Error: Error trying to diff file: exit status 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = bash.run({"-c", pipeline(c.before, "head -c 4096 > /dev/null"), zelk}, slow);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(readFile(status), c.status);
    const std::string said = readFile(err);
    if (c.err.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.err), std::string::npos) << said;
    }
    EXPECT_TRUE(tmpEmpty());
  }

  SCOPED_TRACE("SIGINT");
  // The reader ignores the interrupt, as a pager does, and reads on only once told to, so that diff
  // is still writing when the interrupt comes; bash traps it, so that it says the status.
  const std::string go = runner.home() + "/go";
  auto p =
      bash.start({"-c",
                  pipeline("trap : INT; ", "(trap '' INT; read -r l; touch " + reading + "; until [ -e " +
                                               go + " ]; do sleep 0.01; done; cat > /dev/null)"),
                  zelk},
                 slow);
  for (int i = 0; i < 2000 && !fs::exists(reading); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(reading));
  p.signalGroup(SIGINT);
  std::ofstream(go).close();
  auto res = p.wait();
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(readFile(status), "130\n");
  EXPECT_EQ(readFile(err), "");
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(FileTest, CompileFilesFromDiskAndTheController) {
  fc.on("POST", "/api/v1/zemgroups/compile", 200,
        R"({"createdAt":"2024-03-01T10:00:00Z","mainZEM":{"fileId":0,"name":"main.zem","dir":"/"},
            "includes":[{"fileId":7,"name":"c.zem","dir":"conf","version":-1},{"fileId":0,"name":"a.zem"}],
            "deployStates":[{"zemGroupID":0,"agentID":1,"status":2,"compileTime":"2s"},
                            {"zemGroupID":0,"agentID":2,"status":3,"error":"line 1"}]})");
  const std::string main = writeFile("main.zem", "main\n");
  const std::string a = writeFile("a.zem", "a\n");
  const std::string b = writeFile("b.zem", "");
  auto res = run({"file", "compile", "-f", main, "--inc-files", a + "," + b, "-i", "7:latest", "--validate",
                  "agents=1,2", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Compiled on the following agents:\n"
            "Agent ID,MainZEM,Includes,Compile Time,Status,Error,Timestamp\n"
            "1,main.zem,\"(7)conf/c.zem[latest]\na.zem\",2s,success,,2024-03-01 10:00:00\n"
            "2,main.zem,\"(7)conf/c.zem[latest]\na.zem\",0s,fail,line 1,2024-03-01 10:00:00\n");
  ASSERT_EQ(sent("POST").size(), 1u);
  auto body = harness::Json::parse(sent("POST")[0].body);
  // A file from disk: its base name and content only.
  auto diskMain = harness::Json::parse(versionBody("", "bWFpbgo="));
  diskMain["name"] = "main.zem";
  EXPECT_EQ(body["mainZEM"], diskMain) << body;
  auto brief = [](const harness::Json& f) {
    return f["name"].get<std::string>() + ":" + f["fileId"].dump() + ":" + f["version"].dump() + ":" +
           f["source"].get<std::string>();
  };
  std::vector<std::string> includes;
  for (const auto& f : body["includes"]) includes.push_back(brief(f));
  EXPECT_EQ(includes, (std::vector<std::string>{":7:-1:", "a.zem:0:0:YQo=", "b.zem:0:0:"}));
  EXPECT_EQ(body["deployMethod"], 3);
  EXPECT_EQ(body["agents"].size(), 2u);
  EXPECT_EQ(body["root"], false);
  EXPECT_EQ(body["gitSHA"], "");
  EXPECT_EQ(body["detached"], false);
  EXPECT_EQ(sent("POST")[0].query, "");

  // A main file of the controller, as root, without a placement.
  auto root = run({"file", "compile", "-v", "1:1", "--root", "-j"});
  EXPECT_EQ(root.status, 0) << root;
  auto second = harness::Json::parse(sent("POST").at(1).body);
  EXPECT_EQ(second["mainZEM"]["fileId"], 1);
  EXPECT_EQ(second["mainZEM"]["version"], 1);
  EXPECT_EQ(second["includes"], harness::Json::array());
  EXPECT_EQ(second["root"], true);
  EXPECT_EQ(second["deployMethod"], 0);
  EXPECT_EQ(root.out.rfind("[\n", 0), 0u) << "no heading under -j: " << root.out;
}

TEST_F(FileTest, CompileRefusalsSendNothing) {
  const std::string a = writeFile("a.zem", "a\n");
  const std::string missing = runner.home() + "/missing.zem";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-f", a, "-v", "1:2"},
       "Please select either files on disk or files in the controller for the main ZEM."},
      {{"-f", ""}, "Please specify a valid path to the main ZEM file."},
      {{"--inc-files", a + ",," + a}, "Please specify a valid path to the included ZEM file."},
      {{"--inc-files", ""}, "Please specify a valid path to the included ZEM file."},
      {{"-f", missing}, "open " + missing + ": no such file or directory"},
      {{"--validate", "bogus"}, R"("bogus" is not a valid validation method)"},
      {{"-i", "7:x"}, R"(unexpected ID for version, parsing "x": invalid syntax)"},
  };
  for (const auto& [flags, error] : cases) {
    std::vector<std::string> args{"file", "compile"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << error;
    EXPECT_EQ(firstLine(res.err), "Error: " + error);
    EXPECT_EQ(res.out, "");
  }
  EXPECT_TRUE(fc.requests().empty());
}

}  // namespace
