// RFC 3339 time from bytes: what parses prints as a text that parses to the
// same instant and zone offset.
#include <string>

#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

using zelk::ds::DecodeError;
using zelk::ds::Time;

ZELK_FUZZ_TARGET(time) {
  const std::string_view text = fuzz::text(data, size);
  Time t;
  try {
    t = Time::parse(text);
  } catch (const DecodeError&) {
    return 0;
  }
  const std::string printed = t.toString();
  try {
    if (!(Time::parse(printed) == t)) fuzz::fail("printed time reads back differently: " + printed);
  } catch (const DecodeError& e) {
    fuzz::fail(std::string("printed time does not parse: ") + e.what());
  }
  return 0;
}
