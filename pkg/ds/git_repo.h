// Git repositories that ZEM groups take their files from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

struct GitRepo {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::string authToken;  // access token for the repository
  std::string username;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(GitRepo)

}  // namespace zelk::ds
