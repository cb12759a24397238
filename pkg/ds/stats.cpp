/*
 * Binds the statistics records to their JSON keys and turns a series' one-letter flag into display
 * text. The flag itself travels unchanged; only StatFlagText interprets it.
 */
#include "pkg/ds/stats.h"

namespace zelk::ds {

std::string_view StatFlagText(std::string_view flag) {
  // The length test comes first so that flag[0] is never read from an empty view. It also keeps
  // "gc" from passing as a gauge.
  if (flag.size() != 1) return "Unknown";
  switch (flag[0]) {
    case 'g':
      return "Gauge";
    case 'q':
      // Boolean is q because b already means Bitmap. Matching is case-sensitive, so "B" ends up as
      // Unknown.
      return "Boolean";
    case 'b':
      return "Bitmap";
    case 'c':
      return "Counter";
    default:
      return "Unknown";
  }
}

ZELK_JSON_FIELDS(Stat, field("name", &Stat::name), field("counter", &Stat::counter),
                 field("data", &Stat::data), field("createdAt", &Stat::createdAt),
                 field("Signature", &Stat::signature))

ZELK_JSON_FIELDS(StatValue, field("value", &StatValue::value), field("timestamp", &StatValue::timestamp))

ZELK_JSON_FIELDS(MorvaneStat, field("id", &MorvaneStat::id), field("zemGroupId", &MorvaneStat::zemGroupId),
                 field("agentId", &MorvaneStat::agentId), field("routerId", &MorvaneStat::routerId),
                 field("domainId", &MorvaneStat::domainId), field("name", &MorvaneStat::name),
                 field("descr", &MorvaneStat::descr), field("flag", &MorvaneStat::flag),
                 field("values", &MorvaneStat::values))

ZELK_JSON_FIELDS(combined, field("CPU", &combined::cpu), field("Mem", &combined::mem),
                 field("Net", &combined::net))

}  // namespace zelk::ds
