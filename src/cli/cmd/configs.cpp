// The configs family: the effective configuration flags of agents and
// routers, and the overrides set on them through the API. The selection is
// made by the filter alone, and a change is one request carrying the whole
// selection.
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/configset.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// A line break after every comma, so that long lists stay readable.
std::string breakAtCommas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out.push_back(c);
    if (c == ',') out.push_back('\n');
  }
  return out;
}

std::string originText(std::string_view origin, std::int64_t configSetID) {
  if (origin == ds::kFlagFromConfigSet) return nameID(origin, configSetID);
  return std::string(origin);
}

std::string detectedCell(const ds::Config& r) {
  return joinLines(r.detected);
}

std::string updatingCell(const ds::Config&) {
  return "Updating...";
}

// Update and delete ask the same question.
constexpr std::string_view kChangeQuestion = "Update %d config flag(s)?";

// The family; `valueCell` fills the Value column.
Family<ds::Config> configsFamily(std::string (*valueCell)(const ds::Config&)) {
  using C = ds::Config;
  return Family<C>{
      .path = [](std::string_view) { return calls().Configs(); },
      .word = "config",
      .missingTarget = "need at least a filter",
      .noMatch = "no matching configs found",
      .updateQuestion = std::string(kChangeQuestion),
      .deleteQuestion = std::string(kChangeQuestion),
      .columns =
          {
              {"Type", &C::type},
              {"Name", [](const C& r) { return nameID(r.name, r.id); }},
              {"Flag", &C::flag},
              {"Value", valueCell},
              {"Set From", [](const C& r) { return originText(r.setFrom, r.configSetID); }},
              {"Override", [](const C& r) { return breakAtCommas(r.override); }},
              {"Overridable", &C::overridable},
              {"Detected", detectedCell},
              {"Default", [](const C& r) { return breakAtCommas(r.defaultValue); }},
              {"Error", &C::error},
              {"Data Type", &C::dataType, Shown::Verbose},
              {"Description", &C::description, Shown::Verbose},
              {"Created", &C::createdAt, Shown::Verbose},
              {"Updated", &C::updatedAt, Shown::Verbose},
          },
      .flags = {bindField("v", "override", "Override value of the configuration parameter", &C::override,
                          std::string(), kUpdate)},
  };
}

const Family<ds::Config>& configs() {
  static const Family<ds::Config> f =
      configsFamily([](const ds::Config& r) { return breakAtCommas(r.value); });
  return f;
}

// The listing after a change: every value shows "Updating...", since the
// components have yet to apply it.
const Family<ds::Config>& relisted() {
  static const Family<ds::Config> f = configsFamily(updatingCell);
  return f;
}

// The selection of update, delete and inspect: the filter is required, and
// the records are not fetched one by one.
std::vector<ds::Config> getConfigs() {
  auto& s = state();
  const auto& f = configs();
  if (s.filterMap.empty()) throw Error(f.missingTarget);
  auto records = decodePlain<std::vector<ds::Config>>(apiRequest("GET", f.path({})));
  if (records.empty() && !s.acceptEmpty) throw Error("requested item(s) does not exists");
  return records;
}

// Sends the whole selection as one JSON array, with the filter query.
void addUpdateDeleteConfig(const std::vector<ds::Config>& records, std::string_view method,
                           std::string_view path) {
  apiRequestWithResponseHeaders(method, path, ds::encode(records));
}

// Prints the change preview, one indented line per record, and asks; false:
// stop without output.
bool confirmChange(const std::vector<ds::Config>& records,
                   const std::function<std::string(const ds::Config&)>& line) {
  if (state().yes) return true;
  std::string preview = "Configuration change:\n";
  for (const auto& r : records) preview += '\t' + guarded(STDOUT_FILENO, line(r)) + '\n';
  std::fputs(preview.c_str(), stdout);
  return yesOrNo(fillCount(kChangeQuestion, records.size()));
}

void updateConfig(cmdline::Command& c, const std::vector<std::string>&) {
  const auto& f = configs();
  auto records = getConfigs();
  if (records.empty()) {
    list(f, c);
    return;
  }
  const bool given = c.changed("override");
  bool go = confirmChange(records, [&](const ds::Config& r) {
    ds::Config next = r;
    applyFlags(f, c, kUpdate, next);
    return fmt::format("{}: {} {}: {} -> {}", r.type, nameID(r.name, r.id), r.flag, r.value,
                       given ? next.override : std::string());
  });
  if (!go) return;
  for (auto& r : records) applyFlags(f, c, kUpdate, r);
  addUpdateDeleteConfig(records, "PUT", calls().Configs());
  list(relisted(), c);
}

void deleteConfig(cmdline::Command& c, const std::vector<std::string>&) {
  auto records = getConfigs();
  if (records.empty()) {
    list(configs(), c);
    return;
  }
  bool go = confirmChange(records, [](const ds::Config& r) {
    return fmt::format("{}: {} {}: {} -> {} ({})", r.type, nameID(r.name, r.id), r.flag, r.value,
                       r.fallbackValue, originText(r.fallbackSetFrom, r.fallbackConfigSetID));
  });
  if (!go) return;
  addUpdateDeleteConfig(records, "DELETE", calls().Configs());
  printRemoved(static_cast<std::int64_t>(records.size()));
  list(relisted(), c);
}

void inspectConfig(cmdline::Command&, const std::vector<std::string>&) {
  // An empty selection (--accept-empty) prints [], not null.
  ds::List<ds::Config> records(getConfigs());
  ppInspect(records);
}

}  // namespace

void registerConfigs(cmdline::Command&) {
  auto& group = topLevel("configs");
  auto verbs = standardVerbs(
      group, configs(),
      {
          .list = VerbText{.shortHelp = "List configurations"},
          .update =
              VerbText{
                  .use = "update -f", .shortHelp = "Update configuration", .args = cmdline::ArgRule::none()},
          .del = VerbText{.use = "delete -f",
                          .aliases = std::vector<std::string>{"d"},
                          .shortHelp = "delete configuration overrides",
                          .args = cmdline::ArgRule::none()},
          .inspect = VerbText{.use = "inspect -f", .shortHelp = "Inspect one or more configurations."},
      });
  verbs.update->run = handler(updateConfig);
  verbs.del->run = handler(deleteConfig);
  verbs.inspect->run = handler(inspectConfig);
}

}  // namespace zelk::cmd
