// Mapping files from bytes, read through the lenient CSV reader, and the
// "~weight" suffix of every field.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "src/cli/cmd/core.h"
#include "src/cli/cmd/csv.h"
#include "tests/fuzz/fuzz.h"

namespace {

// The reader takes a path: the input goes into an in-memory file named by
// its /proc entry, which every open reads from the start.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("csv-input", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
      fuzz::fail("cannot fill the in-memory file");
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

ZELK_FUZZ_TARGET(csv) {
  static MemoryFile file;
  const auto records = zelk::cmd::getLinesFromCSV(file.fill(data, size));
  std::size_t bytes = 0;
  for (const auto& record : records) {
    if (record.empty()) fuzz::fail("a record without fields");
    for (const auto& field : record) {
      bytes += field.size();
      try {
        (void)zelk::cmd::separateWeight(field);
      } catch (const zelk::Error&) {
      }
    }
  }
  // Fields hold bytes of the file, and only a doubled quote turns two bytes into one.
  if (bytes > size) fuzz::fail("fields hold more bytes than the file");
  return 0;
}
