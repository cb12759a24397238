// Fuzz targets are written once and built two ways: with libFuzzer (clang,
// ZELK_FUZZ=ON) each into a program of its own, and all together into one
// replay program that feeds every file of tests/fuzz/corpus/<name>/ to the
// same body, so that any compiler replays the corpora under CTest.
//
//   ZELK_FUZZ_TARGET(duration) {
//     std::string_view text = fuzz::text(data, size);
//     ...
//     return 0;
//   }
//
// A body stops the run with fuzz::fail() when a property does not hold; the
// sanitizers stop it on memory errors and undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// Adds a target to the replay program's table; returns true.
bool registerTarget(std::string_view name, Entry entry);

// Reports a broken property with the input's size and aborts, so that the
// fuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what);

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether a message is one of the templates, "{}" in a template standing
// for whatever text it names.
bool oneOf(std::string_view message, std::span<const std::string_view> templates);

// How many pieces a split at every `sep` gives, empty ones included.
std::size_t pieces(std::string_view text, char sep);

// An in-memory file named by its /proc entry, for targets whose code under
// test takes a path; every open reads it from the start.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the content and returns the path to open.
  const std::string& fill(const std::uint8_t* data, std::size_t size);

 private:
  int fd_;
  std::string path_;
};

}  // namespace fuzz

#ifdef ZELK_FUZZ_LIBFUZZER
#define ZELK_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define ZELK_FUZZ_TARGET(name)                                            \
  static int zelkFuzz_##name(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] static const bool zelkFuzzRegistered_##name =          \
      ::fuzz::registerTarget(#name, &zelkFuzz_##name);                    \
  static int zelkFuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
