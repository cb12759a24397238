/*
 * Pins the JSON text of configuration sets and component configurations, and the conversion of an
 * override's text into a typed value. The JSON tests compare whole strings, so key order, dropped
 * keys and null against missing all count. The override test runs a table through GetOverride,
 * which works from the data type, text and flag name held in one Config.
 */
#include "pkg/ds/configset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::ds {
namespace {

TEST(ConfigSet, AnswerAndAddBody) {
  // Components are free values (keys sorted); an absent update time and the
  // empty server-set keys of a value are left out.
  const std::string in =
      R"({"id":3,"name":"edge-defaults","type":"agent","weight":10,)"
      R"("components":[{"name":"edge-ams-01","id":7},{"name":"edge-fra-01","id":8}],)"
      R"("createdAt":"2026-04-01T12:00:00Z","updatedAt":null,)"
      R"("configs":[{"configSetID":3,"flag":"cache.size","value":"10G","overridable":true,"dataType":"string",)"
      R"("description":"size of the cache"},{"configSetID":3,"flag":"log.level","value":"info",)"
      R"("overridable":false,"dataType":"","description":""}],"tags":[{"id":9,"name":"fra"}]})";
  // The tag grows from two keys to six, since its zero fields are written out, while a config
  // value with overridable false loses that key. A reader of the output has to take a missing
  // overridable as false.
  EXPECT_EQ(
      encode(decode<ConfigSet>(in)),
      R"({"id":3,"name":"edge-defaults","type":"agent","weight":10,)"
      R"("components":[{"id":7,"name":"edge-ams-01"},{"id":8,"name":"edge-fra-01"}],)"
      R"("createdAt":"2026-04-01T12:00:00Z",)"
      R"("configs":[{"configSetID":3,"flag":"cache.size","value":"10G","overridable":true,"dataType":"string",)"
      R"("description":"size of the cache"},{"configSetID":3,"flag":"log.level","value":"info"}],)"
      R"("tags":[{"id":9,"name":"fra","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})");

  // A set built from scratch shows which defaults still travel: the zero id and configSetID are
  // written and the unset components become null, but the unset creation time gets no key at all.
  ConfigSet add;
  add.name = "rt-defaults";
  add.type = "router";
  add.weight = 5;
  ConfigValue v;
  v.flag = "dns.ttl";
  v.value = "60s";
  add.configs = {v};
  Tag t;
  t.id = 9;
  add.tags = {t};
  EXPECT_EQ(encode(add),
            R"({"id":0,"name":"rt-defaults","type":"router","weight":5,"components":null,)"
            R"("configs":[{"configSetID":0,"flag":"dns.ttl","value":"60s"}],)"
            R"("tags":[{"id":9,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})");
}

TEST(Config, ListRoundTrip) {
  // The component configuration commands send the fetched list back whole.
  const std::string in =
      R"([{"id":7,"configSetID":3,"hasOverride":true,"type":"agent","name":"edge-ams-01","flag":"cache.size",)"
      R"("override":"20G","value":"20G","fallbackValue":"10G","fallbackConfigSetID":3,)"
      R"("fallbackSetFrom":"configset","dataType":"string","setFrom":"api","default":"1G",)"
      R"("description":"size of the cache","overridable":true,"error":"","detected":["20G"],)"
      R"("createdAt":"2026-04-01T12:00:00Z","updatedAt":null},)"
      R"({"id":7,"configSetID":0,"hasOverride":false,"type":"agent","name":"edge-ams-01","flag":"log.level",)"
      R"("override":"","value":"info","fallbackConfigSetID":0,"fallbackSetFrom":"","setFrom":"default",)"
      R"("detected":null}])";
  // An empty error and a null updatedAt vanish, and fallbackValue, missing from the second entry,
  // stays missing. An empty override, a zero configSetID and a null detected are kept.
  EXPECT_EQ(
      encode(decode<std::vector<Config>>(in)),
      R"([{"id":7,"configSetID":3,"hasOverride":true,"type":"agent","name":"edge-ams-01","flag":"cache.size",)"
      R"("override":"20G","value":"20G","fallbackValue":"10G","fallbackConfigSetID":3,)"
      R"("fallbackSetFrom":"configset","dataType":"string","setFrom":"api","default":"1G",)"
      R"("description":"size of the cache","overridable":true,"detected":["20G"],)"
      R"("createdAt":"2026-04-01T12:00:00Z"},)"
      R"({"id":7,"configSetID":0,"hasOverride":false,"type":"agent","name":"edge-ams-01","flag":"log.level",)"
      R"("override":"","value":"info","fallbackConfigSetID":0,"fallbackSetFrom":"","setFrom":"default",)"
      R"("detected":null}])");
}

TEST(Config, GetOverride) {
  const std::string intHint = "value must be an integer (e.g. 10) for cache.size";
  const std::string floatHint = "value must be a float (e.g. 10.11) for cache.size";
  struct Case {
    std::string dataType, override;
    OverrideValue want;
    std::string error;  // empty when parsing succeeds
  };
  // Limits are tried on both sides: int32 takes 300000 but not 3000000000, which is above
  // 2147483647, and uint32 takes 4294967295 but not 4294967296. The integer rows want a 64-bit
  // value whatever width was named. A leading plus is fine for int and refused for uint64. An
  // empty type and json are no error and yield the default OverrideValue.
  const std::vector<Case> cases = {
      {"int", "10", std::int64_t{10}, ""},
      {"int", "+7", std::int64_t{7}, ""},
      {"int", "-5", std::int64_t{-5}, ""},
      {"int", "1.5", {}, intHint},
      {"int", " 1", {}, intHint},
      {"int", "+-1", {}, intHint},
      {"int", "", {}, intHint},
      {"int64", "9223372036854775807", std::numeric_limits<std::int64_t>::max(), ""},
      {"int64", "9223372036854775808", {}, intHint},
      {"int32", "300000", std::int64_t{300000}, ""},
      {"int32", "3000000000", {}, intHint},
      {"uint", "18446744073709551615", std::numeric_limits<std::uint64_t>::max(), ""},
      {"uint", "-1", {}, intHint},
      {"uint64", "+1", {}, intHint},
      {"uint32", "4294967295", std::uint64_t{4294967295u}, ""},
      {"uint32", "4294967296", {}, intHint},
      {"float32", "10.11", 10.11f, ""},
      {"float32", "1e39", {}, floatHint},
      {"float64", "-2.5e3", -2500.0, ""},
      {"float64", "1e-400", 0.0, ""},  // too small rounds to zero
      {"float64", "1e400", {}, floatHint},
      {"float64", "ten", {}, floatHint},
      {"bool", "True", true, ""},
      {"bool", "0", false, ""},
      {"bool", "yes", {}, "value must be a boolean ('true' or 'false') for cache.size"},
      {"string", "any text", std::string("any text"), ""},
      {"time.duration", "90s", Duration(90 * Duration::Second), ""},
      {"time.duration", "90", {}, "value must be a duration (e.g. 10s) for cache.size"},
      {"", "1", {}, ""},
      {"json", "{}", {}, ""},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.flag = "cache.size";
    cfg.dataType = c.dataType;
    cfg.override = c.override;
    // An exception leaves the first check before it compares, so want plays no part in rows that
    // expect an error. A return where a message was expected fails the second check; a throw where
    // none was expected fails in the catch block, which compares the message with an empty string.
    try {
      EXPECT_EQ(cfg.GetOverride(), c.want) << c.dataType << " " << c.override;
      EXPECT_EQ(c.error, "") << c.dataType << " " << c.override;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.dataType << " " << c.override;
    }
  }
}

}  // namespace
}  // namespace zelk::ds
