// The -f key=value syntax from bytes: a refused value leaves the map as it
// was; an accepted one only adds or replaces keys.
#include <map>
#include <string>

#include "lib/cmdline/cmdline.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(keyvalue) {
  const std::map<std::string, std::string> before = {{"kept", "1"}};
  std::map<std::string, std::string> out = before;
  const auto err = cmdline::parseKeyValue(fuzz::text(data, size), out);
  if (err && out != before) fuzz::fail("a refused value changed the map");
  if (!err && out.size() < before.size()) fuzz::fail("an accepted value removed a key");
  return 0;
}
