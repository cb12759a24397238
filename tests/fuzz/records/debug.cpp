// Records target, the debug answers.
#include "pkg/ds/debug.h"
#include "tests/fuzz/records_fuzz.h"

namespace records_fuzz {

// The span returned owns nothing: it views a table that is static, so its entries stay valid after
// the call.
std::span<const Entry> debugRecords() {
  using namespace zelk::ds;
  static constexpr auto table =
      entries<Memory, Msg, Saved, Debug, AgentDebug, RouterDebug, SubjectTiming, APIInfo, APIGWDebug,
              LogQueryErr, LogQueryOcc, QueryStats, DBPoolStats, EventDebug, DranthDebug, TableInfo, DBInfo,
              InternalUsagePoint, InternalUsage, SystemDebug>();
  // Converts to a read-only span.
  return table;
}

}  // namespace records_fuzz
