// Server-version parsing and host-name validators shared by the records and
// the command tree. The checks are hand-written scanners: nothing is compiled
// at start-up, and long input cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::helpers {

// ASCII letters in lower case and every other byte as it is, whatever the
// locale: the folding of names, keys and words that are ASCII by definition.
constexpr char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToLowerASCII(std::string_view text);

struct ServerHeader {
  std::string product;
  std::string version;  // empty when the token holds no "/"
};

// Splits a Server header: the text before the first blank or tab, cut at its
// first "/" into product and version.
ServerHeader ParseServerHeader(std::string_view header);

struct VersionNumbers {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
};

// The first three "."-separated parts as decimal integers (optional sign);
// further parts are ignored. Nothing when there are fewer than three parts or
// one of the three is no integer.
std::optional<VersionNumbers> ParseVersion(std::string_view text);

// Same major and minor number; a version that does not parse is compatible.
bool CompatibleVersion(std::string_view a, std::string_view b);

// Whether a certificate name covers a host name: equal texts always match;
// otherwise label by label without regard to case, a leading "*" label
// standing for exactly one label.
bool ValidFQDNMatch(std::string_view pattern, std::string_view name);

// "*." followed by a host name of at least two labels.
bool IsWildcardFQDN(std::string_view text);

// Whether the text can serve as a TLS server name (one trailing dot allowed,
// at most 253 characters, labels of 1 to 63 letters, digits, "_" and "-" not
// starting or ending with "-", an optional leading "*" label before two more).
bool IsSafeSNI(std::string_view text);

// An absolute path of segments made of letters, digits, "_", "." and "-",
// optionally ending in "/".
bool ValidFilePath(std::string_view path);

}  // namespace zelk::helpers

namespace zelk::helpers {

// The URL with the password of its user information shown as "***"
// ("http://u:***@host"), as every message shows an address. A URL with only a
// user name, or none, comes back as it is.
std::string RedactURL(std::string_view url);

// The parts of a URL that the client looks at. `error` is not empty when the
// text is no valid URL, worded as `parse "<url>": <reason>` with the URL
// redacted.
struct URL {
  std::string scheme;
  std::string host;  // without port; an IPv6 address without its brackets
  std::string port;
  std::string error;
};
URL ParseURL(std::string_view text);

}  // namespace zelk::helpers
