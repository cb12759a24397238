#include "pkg/file/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zelk::file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

TEST(SHABuf, KnownDigests) {
  EXPECT_EQ(SHABuf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SHABuf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SHABuf(std::string("a\0b", 3)),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

TEST(DirOf, TheFolderBeforeTheLastSlash) {
  EXPECT_EQ(DirOf("/home/a/.zelk.yml"), "/home/a");
  EXPECT_EQ(DirOf("shared/cfg.yml"), "shared");
  EXPECT_EQ(DirOf("/cfg.yml"), "/");
  EXPECT_EQ(DirOf("cfg.yml"), ".");
}

// A scratch folder removed with everything in it.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zelk-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(FileTest, ReadGivesTheWholeContent) {
  std::string content("line 1\r\nline 2\n\0binary", 22);
  content += std::string(200000, 'x');  // more than one read's worth
  auto got = Read(write("f", content));
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.bytes, content);

  got = Read(write("empty", ""));
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.bytes, "");
}

TEST_F(FileTest, ReadReportsTheSystemErrorWithThePath) {
  auto missing = (dir_ / "missing").string();
  EXPECT_EQ(Read(missing).error, "open " + missing + ": no such file or directory");
  EXPECT_EQ(Read(dir_.string()).error, "read " + dir_.string() + ": is a directory");
}

TEST_F(FileTest, ReadLinesStopsAtMax) {
  auto three = write("three", "first\r\nsecond\nthird");
  auto got = ReadLines(three, 1);
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.lines, ElementsAre("first"));

  got = ReadLines(three, 10);
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.lines, ElementsAre("first", "second", "third"));

  got = ReadLines(three, 0);
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.lines, IsEmpty());
}

TEST_F(FileTest, ReadLinesEndings) {
  struct {
    std::string content;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},           {"\n", {""}},     {"\n\nx", {"", "", "x"}}, {"pw\n", {"pw"}},
      {"pw\r\n", {"pw"}}, {"pw\r", {"pw"}}, {"p\rw\n", {"p\rw"}},     {" pw \n", {" pw "}},
  };
  for (const auto& c : cases) {
    auto got = ReadLines(write("f", c.content), 10);
    EXPECT_FALSE(got.error) << c.content;
    EXPECT_EQ(got.lines, c.want) << c.content;
  }
}

// A line of 64 KiB is read, whatever its line end; one byte more is refused.
TEST_F(FileTest, ReadLinesRefusesALineLongerThan64KiB) {
  const std::string fits(kMaxLineLength, 'a');
  for (std::string_view end : {"\n", "\r\n"}) {
    auto got = ReadLines(write("fits", "short\n" + fits + std::string(end) + "next\n"), 10);
    EXPECT_FALSE(got.error) << *got.error;
    EXPECT_THAT(got.lines, ElementsAre("short", fits, "next"));
  }
  // At the end of the file, without a newline.
  for (std::string_view end : {"", "\r"}) {
    auto got = ReadLines(write("fits-eof", fits + std::string(end)), 10);
    EXPECT_FALSE(got.error) << *got.error;
    EXPECT_THAT(got.lines, ElementsAre(fits));
  }

  // The lines before the long one come back with the error.
  for (const std::string& longer : {fits + "a\n", fits + "a", fits + "\ra\n", fits + "\r\r\n"}) {
    auto got = ReadLines(write("long", "short\n" + longer + "next\n"), 10);
    EXPECT_EQ(got.error, "token too long");
    EXPECT_THAT(got.lines, ElementsAre("short"));
  }

  // Nothing past the requested lines is looked at.
  auto got = ReadLines(write("long-later", "pw\n" + fits + "aa\n"), 1);
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.lines, ElementsAre("pw"));
}

TEST_F(FileTest, ReadLinesOpenError) {
  auto missing = (dir_ / "missing").string();
  auto got = ReadLines(missing, 1);
  EXPECT_EQ(got.error, "open " + missing + ": no such file or directory");
  EXPECT_THAT(got.lines, IsEmpty());
}

}  // namespace

namespace {

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(FileTest, WriteFileCreatesOrTruncatesInPlace) {
  const mode_t old = ::umask(022);
  auto fresh = (dir_ / "new").string();
  EXPECT_FALSE(WriteFile(fresh, std::string("a\0b", 3), 0644));
  EXPECT_EQ(Read(fresh).bytes, std::string("a\0b", 3));
  EXPECT_EQ(statOf(fresh).st_mode & 07777, 0644u);

  // An existing file is written in place: truncated, same mode, same inode.
  auto kept = write("kept", "a much longer old content");
  ::chmod(kept.c_str(), 0600);
  const ino_t inode = statOf(kept).st_ino;
  EXPECT_FALSE(WriteFile(kept, "short", 0644));
  EXPECT_EQ(Read(kept).bytes, "short");
  EXPECT_EQ(statOf(kept).st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(kept).st_ino, inode);

  auto err = WriteFile(dir_.string(), "x", 0644);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("open " + dir_.string() + ": ", 0), 0u) << *err;
  ::umask(old);
}

// A file mounted on its own (so that it is written where it is) on a file
// system with no room left: a text that needs more room than the disk has
// leaves every old byte as it was; one that fits, longer or shorter, is
// written whole. In a child with a mount namespace of its own, which says
// what it saw on a pipe.
TEST_F(FileTest, ReplaceFileInPlaceOnAFullDiskWritesAllOrNothing) {
  const std::string disk = (dir_ / "disk").string(), target = write("target", "");
  const std::string old(100, 'o');
  std::string fits;  // grows into the room left on the old text's page
  for (int i = 0; i < 4000; ++i) fits.push_back(static_cast<char>('a' + i % 26));
  struct Step {
    std::string content;
    std::string report;
  } steps[] = {
      {std::string(10000, 'x'), "write " + target + ": No space left on device; old"},
      {fits, "ok; new"},
      {"short", "ok; new"},
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto say = [&](const std::string& line) { (void)!::write(fds[1], line.data(), line.size()); };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mkdir(disk.c_str(), 0700) != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      say(std::string("skip: ") + std::strerror(errno));
      ::_exit(0);
    }
    const std::string file = disk + "/config";
    std::ofstream(file, std::ios::binary) << old;
    {
      std::ofstream fill(disk + "/fill", std::ios::binary);
      const std::string page(4096, 'f');
      while (fill.write(page.data(), page.size()) && fill.flush()) {
      }
    }
    if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      say(std::string("skip: bind mount: ") + std::strerror(errno));
      ::_exit(0);
    }
    std::string before = old;
    for (const auto& step : steps) {
      auto err = ReplaceFile(target, step.content, 0600);
      const std::string now = Read(file).bytes;
      say((err ? *err : "ok") + "; " + (now == step.content ? "new" : now == before ? "old" : "torn") + "\n");
      before = now;
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (report.starts_with("skip: "))
    GTEST_SKIP() << "no mount namespace with a tmpfs here (needs root): " << report.substr(6);
  std::string want;
  for (const auto& step : steps) want += step.report + "\n";
  EXPECT_EQ(report, want);
}

}  // namespace
