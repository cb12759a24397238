#include "pkg/helpers/helpers.h"

#include <charconv>
#include <vector>

namespace zelk::helpers {

namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A host-name label: letters, digits and hyphens, starting and ending with a
// letter or digit, any length.
bool isHostLabel(std::string_view label) {
  if (label.empty() || !isAlnum(label.front()) || !isAlnum(label.back())) return false;
  for (char c : label) {
    if (!isAlnum(c) && c != '-') return false;
  }
  return true;
}

// Host-name pattern: one or more host labels joined by single dots.
bool isHostName(std::string_view text) {
  for (auto label : split(text, '.')) {
    if (!isHostLabel(label)) return false;
  }
  return true;
}

// Server-name label: 1 to 63 letters, digits, "_" and "-", neither first nor last a "-".
bool isSNILabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!isAlnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// A decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> parseInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

ServerHeader ParseServerHeader(std::string_view header) {
  header = header.substr(0, header.find_first_of(" \t"));
  auto slash = header.find('/');
  if (slash == std::string_view::npos) return {std::string(header), {}};
  return {std::string(header.substr(0, slash)), std::string(header.substr(slash + 1))};
}

std::optional<VersionNumbers> ParseVersion(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() < 3) return std::nullopt;
  auto major = parseInt(parts[0]);
  auto minor = parseInt(parts[1]);
  auto patch = parseInt(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return VersionNumbers{*major, *minor, *patch};
}

bool CompatibleVersion(std::string_view a, std::string_view b) {
  auto va = ParseVersion(a);
  auto vb = ParseVersion(b);
  if (!va || !vb) return true;
  return va->major == vb->major && va->minor == vb->minor;
}

bool ValidFQDNMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || name.empty()) return false;
  if (pattern == name) return true;
  auto patternLabels = split(pattern, '.');
  auto nameLabels = split(name, '.');
  if (patternLabels.size() != nameLabels.size()) return false;
  bool wildcard = patternLabels.front() == "*";
  if (!isHostName(pattern) && !wildcard) return false;
  if (!isHostName(name)) return false;
  for (std::size_t i = wildcard ? 1 : 0; i < patternLabels.size(); ++i) {
    auto p = patternLabels[i];
    auto n = nameLabels[i];
    if (p.size() != n.size()) return false;
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (ToLowerASCII(p[j]) != ToLowerASCII(n[j])) return false;
    }
  }
  return true;
}

bool IsWildcardFQDN(std::string_view text) {
  if (text.size() < 3 || !text.starts_with("*.")) return false;
  auto rest = text.substr(2);
  return rest.find('*') == std::string_view::npos && rest.find('.') != std::string_view::npos &&
         isHostName(rest);
}

bool IsSafeSNI(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  auto labels = split(text, '.');
  std::size_t first = 0;
  if (labels.front() == "*") {
    if (labels.size() < 3) return false;
    first = 1;
  }
  for (std::size_t i = first; i < labels.size(); ++i) {
    if (!isSNILabel(labels[i])) return false;
  }
  return true;
}

bool ValidFilePath(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (!path.starts_with('/')) return false;
  path.remove_prefix(1);
  for (auto segment : split(path, '/')) {
    if (segment.empty()) return false;
    for (char c : segment) {
      if (!isAlnum(c) && c != '_' && c != '.' && c != '-') return false;
    }
  }
  return true;
}

}  // namespace zelk::helpers
