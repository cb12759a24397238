// The command command: a cache-server administration command run on the
// agents that the filter selects.
#include "pkg/ds/command.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

void command(cmdline::Command&, const std::vector<std::string>& args) {
  ds::Command request;
  request.command = args[0];
  auto results =
      decodeBody<std::vector<ds::Command>>(apiRequest("POST", calls().Command(), ds::encode(request)));
  // One row per agent in the controller's order: the answer is no listing.
  TableRows rows;
  rows.reserve(results.size());
  for (const auto& r : results) {
    rows.push_back({std::to_string(r.agentId), r.error.value_or(""), std::to_string(r.status), r.result});
  }
  ppTable({"AgentID", "Error", "Status", "Result"}, rows);
}

}  // namespace

void registerCommand(cmdline::Command&) {
  auto& c = topLevel("command");
  c.args = cmdline::ArgRule::exact(1);
  c.run = handler(command);
  RegisterCommandFlag(filterFlag(), c);
}

}  // namespace zelk::cmd
