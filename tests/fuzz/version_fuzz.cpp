// Server headers and version texts from bytes. The input is split at its
// first newline into the gateway's header and the client's version.
#include <string>

#include "pkg/helpers/helpers.h"
#include "tests/fuzz/fuzz.h"

namespace helpers = zelk::helpers;

ZELK_FUZZ_TARGET(version) {
  const std::string_view text = fuzz::text(data, size);
  const auto nl = text.find('\n');
  const std::string_view header = text.substr(0, nl);
  const std::string_view other =
      nl == std::string_view::npos ? std::string_view("7.6.0") : text.substr(nl + 1);
  const helpers::ServerHeader h = helpers::ParseServerHeader(header);
  if (h.product.size() + h.version.size() > header.size()) fuzz::fail("header parts longer than the header");
  (void)helpers::ParseVersion(h.version);
  (void)helpers::ParseVersion(text);
  // Compatibility is symmetric.
  if (helpers::CompatibleVersion(h.version, other) != helpers::CompatibleVersion(other, h.version))
    fuzz::fail("version compatibility is not symmetric");
  return 0;
}
