// One entry of the controller's API audit log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "pkg/ds/account.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/org.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// No key is left out but createdAt when absent.
struct LogEntry {
  std::int64_t id = 0;
  std::string traceId;
  std::string keyType;  // lower-case type word of the record the entry is about
  std::int64_t keyId = 0;
  std::string msg;
  std::int64_t accountId = 0;
  std::int64_t orgId = 0;  // 0 for the system
  std::string clientIP;
  SeverityLevel severity{};
  std::int64_t sessionId = 0;
  std::optional<Time> createdAt;
  Account account;
  Org org;

  // Fills keyType and keyId from the record the entry is about: a pointer
  // names its pointee's type and is followed (a null one stops there); a
  // record with an integer `id` gives keyId, anything else leaves it;
  // nullptr changes nothing.
  template <class T>
  void SetKey(const T& value) {
    if constexpr (std::is_null_pointer_v<T>) {
      return;
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_pointer_v<P>)
        keyType.clear();  // a pointer type has no name of its own
      else
        keyType = helpers::ToLowerASCII(typeName<P>());
      if (value) SetKey(*value);
    } else {
      keyType = helpers::ToLowerASCII(typeName<T>());
      if constexpr (requires { value.id; }) {
        if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(value.id)>>) keyId = value.id;
      }
    }
  }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(LogEntry)

}  // namespace zelk::ds
