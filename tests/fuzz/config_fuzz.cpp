// Configuration files from bytes through the store: loading never fails
// the process, a file that cannot be used is never replaced, and the
// write-back of a file that was used reloads and settles on one text.
// (YAML is UTF-8: other bytes are read leniently and may be written back
// transcoded, so stability is checked for UTF-8 input only.)
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

namespace {

// A folder of its own for the whole run, in memory where the system has one
// (every write-back syncs its file).
std::string workDir() {
  std::string base =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  std::string dir = base + "/zelk-config-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) fuzz::fail("cannot make a work folder");
  return dir;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

// Loads the file and writes it back; false when the store refuses to write.
bool loadAndWrite(const std::string& path) {
  zelk::cmd::ConfigStore store;
  store.load(path);
  (void)store.getString("endpoint");
  (void)store.getInt("accessExpire");
  (void)store.getBool("insecure");
  (void)store.getString("color.enabled");
  try {
    store.writeBack();
  } catch (const zelk::Error&) {
    return false;
  }
  return true;
}

}  // namespace

ZELK_FUZZ_TARGET(config) {
  static const std::string dir = workDir();
  const std::string path = dir + "/config.yml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (!loadAndWrite(path)) {
    // A file that was not used stays as it was.
    if (readFile(path) != fuzz::text(data, size)) fuzz::fail("an unusable file was replaced");
    return 0;
  }
  if (!validUtf8(fuzz::text(data, size))) return 0;
  // The first write-back may still reorder: a dotted key and a key of the
  // same name were one file's two keys and are one nested mapping from then on.
  for (int round = 0; round < 2; ++round)
    if (!loadAndWrite(path)) fuzz::fail("the written file cannot be used:\n" + readFile(path));
  const std::string settled = readFile(path);
  if (!loadAndWrite(path)) fuzz::fail("the written file cannot be used:\n" + settled);
  const std::string again = readFile(path);
  if (again != settled) fuzz::fail("write-back is not stable:\n" + settled + "\n----\n" + again);
  return 0;
}
