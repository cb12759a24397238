// Configuration sets (flag settings applied to components of one kind) and
// the effective setting of one flag on one component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"
#include "pkg/json/free.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// Where a flag's value comes from, as the controller names it.
using FlagFromType = std::string;
// The value comes from a configuration set (shown with the set's ID).
inline constexpr std::string_view kFlagFromConfigSet = "configset";

// One flag setting of a configuration set.
struct ConfigValue {
  std::int64_t configSetID = 0;
  std::string flag;
  std::string value;
  bool overridable = false;
  std::string dataType;
  std::string description;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ConfigValue)

struct ConfigSet {
  std::int64_t id = 0;
  std::string name;
  ComponentType type;
  std::int64_t weight = 0;  // the highest weight has the highest priority
  // The set's components as the controller lists them ({"name", "id"}).
  List<FreeJson> components;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<ConfigValue> configs;
  List<Tag> tags;  // the client sends only their IDs

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ConfigSet)

// The typed value of an override: nothing for a data type without a typed
// form; int, int32 and int64 give a signed, the uint kinds an unsigned
// integer, float32 a float, float64 a double, time.duration a Duration.
using OverrideValue =
    std::variant<std::monostate, std::int64_t, std::uint64_t, float, double, bool, std::string, Duration>;

// The effective setting of one flag on one component.
struct Config {
  std::int64_t id = 0;  // the component
  std::int64_t configSetID = 0;
  bool hasOverride = false;
  ComponentType type;
  std::string name;
  std::string flag;
  std::string override;  // the value set through the API
  std::string value;     // the value in effect
  std::string fallbackValue;
  std::int64_t fallbackConfigSetID = 0;
  FlagFromType fallbackSetFrom;
  std::string dataType;
  FlagFromType setFrom;
  std::string defaultValue;
  std::string description;
  bool overridable = false;
  std::string error;
  List<std::string> detected;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  // override parsed by dataType. A text that does not parse throws
  // std::invalid_argument with the data type's hint and " for <flag>", e.g.
  // "value must be an integer (e.g. 10) for cache.size".
  OverrideValue GetOverride() const;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Config)

}  // namespace zelk::ds
