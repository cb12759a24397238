/*
 * Turns a token's access level into lower-case text; a value above 3 matches no case and gives
 * empty text.
 */
#include "pkg/tokens/tokens.h"

namespace zelk::tokens {

std::string_view toString(TokenType t) {
  switch (t) {
    case TokenType::Unknown:
      return "unknown";
    case TokenType::System:
      return "system";
    case TokenType::Shared:
      return "shared";
    case TokenType::Private:
      return "private";
  }
  return "";
}

}  // namespace zelk::tokens
