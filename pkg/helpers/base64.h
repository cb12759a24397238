// Standard base64 (RFC 4648 alphabet, with padding), the form in which file
// contents and PEM bodies travel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::helpers {

std::string Base64Encode(std::string_view bytes);

struct Base64Decoded {
  std::string bytes;
  // "illegal base64 data at input byte N" (N counted from 0 in the text as
  // given), when the text is no base64.
  std::optional<std::string> error;
};

// Decodes standard base64 with padding. The characters of `skipped` may
// stand anywhere and are ignored (by default the line breaks of wrapped
// text). Trailing bits of the last group are not checked.
Base64Decoded Base64Decode(std::string_view text, std::string_view skipped = "\r\n");

}  // namespace zelk::helpers
