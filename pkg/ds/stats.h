// Statistics series and resource metrics that agents, routers, tags, domains
// and ZEM groups report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/json/free.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// One resource-metrics answer (CPU, memory or network) of an agent or router.
struct Stat {
  std::string name;  // what the metrics output groups the answer under
  double counter = 0;
  FreeJson data;  // the metrics themselves, passed through unread
  Time createdAt;
  std::string signature;
};
ZELK_JSON_RECORD(Stat)

// One sample of a statistics series.
struct StatValue {
  double value = 0;
  Time timestamp;
};
ZELK_JSON_RECORD(StatValue)

// One statistics series; the statistics endpoints answer with a list of them.
struct MorvaneStat {
  std::int64_t id = 0;
  std::int64_t zemGroupId = 0;
  std::int64_t agentId = 0;
  std::int64_t routerId = 0;
  std::int64_t domainId = 0;
  std::string name;
  std::string descr;
  std::string flag;  // the series' kind as one letter, see StatFlagText
  List<StatValue> values;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(MorvaneStat)

// The text of a series' flag in the statistics tables: "Gauge" (g),
// "Boolean" (q), "Bitmap" (b), "Counter" (c); "Unknown" for anything else,
// a flag of more than one character included.
std::string_view StatFlagText(std::string_view flag);

// One value of the metrics output of agents and routers: the `data` of the
// CPU, memory and network answers, null where there was none.
struct combined {
  FreeJson cpu;
  FreeJson mem;
  FreeJson net;
};
ZELK_JSON_RECORD(combined)

}  // namespace zelk::ds
