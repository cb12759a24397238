// Token kinds: the access level of a component's token.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/core.h>

namespace zelk::tokens {

// Travels in JSON as its number ("accessLevel" of agents and routers).
enum class TokenType : std::uint8_t { Unknown = 0, System = 1, Shared = 2, Private = 3 };

// "unknown", "system", "shared", "private"; empty text for any other value.
std::string_view toString(TokenType t);

}  // namespace zelk::tokens

template <>
struct fmt::formatter<zelk::tokens::TokenType> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(zelk::tokens::TokenType t, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(zelk::tokens::toString(t), ctx);
  }
};
