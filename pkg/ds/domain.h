// Domains: the host names that the cache fleet serves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/certificate.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// A domain; the client sends it whole as the body of add and update.
struct Domain {
  std::int64_t id = 0;
  std::string fqdn;  // a strict name or "*.<suffix>", one label in front of the suffix
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  CertificateTLS certificate;  // id 0 when the domain has none

  std::string_view Table() const;  // the controller's storage table
  // Whether fqdn is "*." followed by a host name of two or more labels.
  bool IsWildcard() const;
};
ZELK_JSON_RECORD(Domain)

}  // namespace zelk::ds
