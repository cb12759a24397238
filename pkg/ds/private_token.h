// Private tokens: the tokens with which components authenticate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

struct PrivateToken {
  std::int64_t id = 0;
  std::string name;
  std::string token;  // the token that components use
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(PrivateToken)

}  // namespace zelk::ds
