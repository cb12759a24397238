#include "pkg/helpers/base64.h"

#include <openssl/evp.h>

#include <string>

namespace zelk::helpers {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Base64Decoded illegal(std::size_t at) {
  return {{}, "illegal base64 data at input byte " + std::to_string(at)};
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Base64Decoded Base64Decode(std::string_view text, std::string_view skipped) {
  Base64Decoded result;
  result.bytes.reserve(text.size() / 4 * 3);
  unsigned group = 0;       // the sextets of the group being read
  int have = 0;             // how many of them
  int pad = 0;              // "=" seen in this group
  std::size_t groupAt = 0;  // where the group began, for an incomplete one
  bool ended = false;       // a padded group ends the data
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (skipped.find(c) != std::string_view::npos) continue;
    if (ended) return illegal(i);
    if (have + pad == 0) groupAt = i;
    if (c == '=') {
      if (have < 2) return illegal(i);
      ++pad;
    } else {
      const int v = sextet(c);
      if (v < 0 || pad > 0) return illegal(i);
      group = group << 6 | static_cast<unsigned>(v);
      ++have;
    }
    if (have + pad < 4) continue;
    group <<= 6 * pad;
    result.bytes += static_cast<char>(group >> 16);
    if (pad < 2) result.bytes += static_cast<char>(group >> 8 & 0xFF);
    if (pad < 1) result.bytes += static_cast<char>(group & 0xFF);
    ended = pad > 0;
    group = 0;
    have = pad = 0;
  }
  if (have + pad != 0) return illegal(groupAt);
  return result;
}

}  // namespace zelk::helpers
