// The replay program: `fuzz_replay <target> <file or folder>...` runs the
// target's body on every file given and on every file of every folder given,
// in name order, and fails when a folder holds no file, so that a corpus that
// went missing cannot pass.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/fuzz/fuzz.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_REPLAY_SANITIZED 1
#endif
#endif
#ifdef ZELK_REPLAY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {
namespace {

// The input being replayed, named when the run dies on it.
char currentInput[4096];

void nameInput() {
  if (!currentInput[0]) return;
  const char prefix[] = "while replaying ";
  [[maybe_unused]] auto r1 = write(2, prefix, sizeof prefix - 1);
  [[maybe_unused]] auto r2 = write(2, currentInput, std::strlen(currentInput));
  [[maybe_unused]] auto r3 = write(2, "\n", 1);
}

void onFatalSignal(int sig) {
  nameInput();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::map<std::string, Entry, std::less<>>& targets() {
  static std::map<std::string, Entry, std::less<>> table;
  return table;
}

bool replayFile(Entry entry, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fresh copy of exactly the input's size, so that a read past its end is seen.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  std::snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
  entry(data.data(), data.size());
  currentInput[0] = 0;
  return true;
}

}  // namespace

bool registerTarget(std::string_view name, Entry entry) {
  targets().emplace(std::string(name), entry);
  return true;
}

}  // namespace fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::signal(SIGABRT, fuzz::onFatalSignal);
  std::signal(SIGSEGV, fuzz::onFatalSignal);
#ifdef ZELK_REPLAY_SANITIZED
  __sanitizer_set_death_callback(fuzz::nameInput);
#endif
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
    for (const auto& [name, entry] : fuzz::targets()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  auto it = fuzz::targets().find(std::string_view(argv[1]));
  if (it == fuzz::targets().end()) {
    std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
    return 2;
  }
  std::size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::vector<fs::path> files;
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path());
      if (files.empty()) {
        std::fprintf(stderr, "no input in %s\n", arg.c_str());
        return 1;
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      if (!fuzz::replayFile(it->second, f)) return 1;
      ++count;
    }
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], count);
  return 0;
}
