/*
 * Prints the version, revision, toolchain and platform of the program, with values fixed when it
 * is compiled.
 */
#include <cstdio>

#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"

#ifndef ZELK_REVISION
// Used when the build defines no revision.
#define ZELK_REVISION "0000000000000000000000000000000000000000"
#endif
#ifndef ZELK_TOOLCHAIN
#define ZELK_TOOLCHAIN "unknown"
#endif

namespace zelk::cmd {

namespace {

#if defined(__x86_64__)
// Follows the compile target, not the machine that runs the program.
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

void printVersion(cmdline::Command&, const std::vector<std::string>&) {
  std::string v(kVersion);
  std::printf("Version: %s\nRevision: %s\nToolchain version: %s\nOS/Arch: linux/%s\n", v.c_str(),
              ZELK_REVISION, ZELK_TOOLCHAIN, kArch);
}

}  // namespace

void registerVersion(cmdline::Command&) {
  topLevel("version").run = handler(printVersion);
}

}  // namespace zelk::cmd
