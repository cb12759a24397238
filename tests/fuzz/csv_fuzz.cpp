// Mapping files from bytes, read through the lenient CSV reader, and the
// "~weight" suffix of every field.
#include <string>

#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(csv) {
  // The reader takes a path: the input goes into an in-memory file.
  static fuzz::MemoryFile file;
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
