// The apilog command: the controller's API audit log.
#include <algorithm>

#include <fmt/format.h>

#include "pkg/ds/enums.h"
#include "pkg/ds/logentry.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Prints the audit log as one table from a single GET. The reply is decoded into entries, an empty
// one is an error unless empty results are accepted, and the rest is ordered, turned into text
// rows and handed to the table printer. Registration ties this handler to its command and adds the
// flags that fill the shared state read here.
void apiLogEntries(cmdline::Command&, const std::vector<std::string>&) {
  auto& s = state();
  auto entries = decodeBody<std::vector<ds::LogEntry>>(apiRequest("GET", calls().APILogs()));
  // An empty log is reported with or without a filter.
  if (entries.empty() && !s.acceptEmpty) throw Error("no matching log entries found");
  // A sort named in the filter keeps the order of the reply; sorting by ID here would undo it.
  if (!s.filterMap.contains("sort")) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ds::LogEntry& a, const ds::LogEntry& b) { return a.id < b.id; });
  }
  TableRows rows;
  rows.reserve(entries.size());
  for (const auto& e : entries) {
    // The cells must stay in the order of the headings below. Organization ID 0 stands for no
    // organization and gets a fixed label.
    rows.push_back({std::to_string(e.id), e.traceId, e.keyType, std::to_string(e.keyId), e.msg,
                    std::string(ds::SeverityText(e.severity)), formatTime(e.createdAt),
                    std::to_string(e.sessionId),
                    e.org.id == 0 ? std::string("[System Admin]") : nameID(e.org.name, e.org.id),
                    nameID(e.account.name, e.account.id)});
  }
  ppTable({"ID", "TraceID", "KeyType", "KeyID", "Msg", "Severity", "Created", "Session ID", "Organization",
           "Creator"},
          rows);
}

}  // namespace

void registerLog(cmdline::Command&) {
  auto& c = topLevel("apilog");
  c.run = handler(apiLogEntries);
  RegisterCommandFlag(filterFlag(), c);
  RegisterCommandFlag(acceptEmptyFlag(), c);
  // Accepted, and without effect here.
  RegisterCommandFlag(rawFlag(), c);
  RegisterCommandFlag(aggregationFlag(), c);
}

}  // namespace zelk::cmd
