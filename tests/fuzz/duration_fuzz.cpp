// Duration text from bytes: what parses prints as a text that parses to the
// same span, and the JSON forms (text and number) read without fault.
#include <stdexcept>
#include <string>

#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

using zelk::ds::Duration;

ZELK_FUZZ_TARGET(duration) {
  const std::string_view text = fuzz::text(data, size);
  try {
    const Duration d = Duration::parse(text);
    const std::string printed = d.toString();
    if (Duration::parse(printed) != d) fuzz::fail("printed duration reads back differently: " + printed);
  } catch (const std::invalid_argument&) {
  }
  // The same bytes as a JSON value of a Duration field (number or text).
  try {
    (void)zelk::ds::decode<Duration>(text);
  } catch (const zelk::ds::DecodeError&) {
  }
  return 0;
}
