#include <cctype>
#include <string>

#include "pkg/helpers/helpers.h"

namespace zelk::helpers {

namespace {

bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string RedactURL(std::string_view url) {
  std::string out(url);
  const std::size_t slashes = url.find("://");
  if (slashes == std::string_view::npos || slashes == 0) return out;
  for (std::size_t i = 0; i < slashes; ++i)
    if (!isSchemeChar(url[i], i == 0)) return out;
  const std::size_t start = slashes + 3;
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The host follows the last "@"; the password, the first ":" before it.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return out;
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return out;
  out.replace(start + colon + 1, at - colon - 1, "***");
  return out;
}

URL ParseURL(std::string_view text) {
  URL u;
  auto fail = [&](std::string reason) {
    u = URL{};
    u.error = "parse \"" + RedactURL(text) + "\": " + reason;
    return u;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
    if (c == '%') {
      if (i + 2 >= text.size() + 0 || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        std::string_view bad = text.substr(i, 3);
        return fail("invalid URL escape \"" + std::string(bad) + "\"");
      }
    }
  }
  std::string_view rest = text.substr(0, text.find('#'));
  // The scheme, when the text starts with one.
  std::size_t i = 0;
  while (i < rest.size() && isSchemeChar(rest[i], i == 0)) ++i;
  if (i < rest.size() && rest[i] == ':') {
    if (i == 0) return fail("missing protocol scheme");
    u.scheme = ToLowerASCII(rest.substr(0, i));
    rest.remove_prefix(i + 1);
  } else {
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      if (colon == 0) return fail("missing protocol scheme");
      return fail("first path segment in URL cannot contain colon");
    }
  }
  if (rest.substr(0, 2) != "//") return u;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("invalid port \"" + std::string(after) + "\" after host");
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    u.host = std::string(authority.substr(0, colon));
    port = authority.substr(colon + 1);
  } else {
    u.host = std::string(authority);
  }
  if (!allDigits(port)) return fail("invalid port \":" + std::string(port) + "\" after host");
  u.port = std::string(port);
  return u;
}

}  // namespace zelk::helpers
