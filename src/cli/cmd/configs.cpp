// The configs family: the effective configuration flags of agents and
// routers, and the overrides set on them through the API. The selection is
// made by the filter alone, and a change is one request carrying the whole
// selection.
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/configset.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

std::string& overrideValue() {
  static std::string v;
  return v;
}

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
  if (origin == ds::kFlagFromConfigSet) return fmt::format("{}({})", origin, configSetID);
  return std::string(origin);
}

// The listing; after a change (`relist`) every value shows "Updating...",
// since the components have yet to apply it.
Table configTable(const std::vector<const ds::Config*>& records, bool relist) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"Type",     "Name",        "Flag",     "Value",   "Set From",
               "Override", "Overridable", "Detected", "Default", "Error"};
  if (verbose) t.headers.insert(t.headers.end(), {"Data Type", "Description", "Created", "Updated"});
  t.rows.reserve(records.size());
  for (const ds::Config* r : records) {
    std::string detected;
    for (const auto& d : r->detected) {
      if (!detected.empty()) detected += '\n';
      detected += d;
    }
    TableRow row{r->type,
                 fmt::format("{}({})", r->name, r->id),
                 r->flag,
                 relist ? std::string("Updating...") : breakAtCommas(r->value),
                 originText(r->setFrom, r->configSetID),
                 breakAtCommas(r->override),
                 r->overridable ? "true" : "false",
                 std::move(detected),
                 breakAtCommas(r->defaultValue),
                 r->error};
    if (verbose) {
      row.push_back(r->dataType);
      row.push_back(r->description);
      row.push_back(formatTime(r->createdAt));
      row.push_back(formatTime(r->updatedAt));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Update and delete ask the same question.
constexpr std::string_view kChangeQuestion = "Update %d config flag(s)?";

Family<ds::Config> configsFamily(bool relist) {
  return Family<ds::Config>{
      .path = [](std::string_view) { return calls().Configs(); },
      .missingTarget = "need at least a filter",
      .noMatch = "no matching configs found",
      .updateQuestion = std::string(kChangeQuestion),
      .deleteQuestion = std::string(kChangeQuestion),
      .table =
          [relist](const std::vector<const ds::Config*>& records) { return configTable(records, relist); },
  };
}

void listConfigs(cmdline::Command& c, bool relist) {
  list(configsFamily(relist), c);
}

// The selection of update, delete and inspect: the filter is required, and
// the records are not fetched one by one.
std::vector<ds::Config> getConfigs() {
  auto& s = state();
  const auto f = configsFamily(false);
  if (s.filterMap.empty()) throw Error(f.missingTarget);
  std::vector<ds::Config> records;
  try {
    records = ds::decode<std::vector<ds::Config>>(apiRequest("GET", f.path({})));
  } catch (const ds::DecodeError& e) {
    throw Error(e.what());
  }
  if (records.empty() && !s.acceptEmpty) throw Error("requested item(s) does not exists");
  return records;
}

// Sends the whole selection as one JSON array, with the filter query.
void addUpdateDeleteConfig(const std::vector<ds::Config>& records, std::string_view method,
                           std::string_view path) {
  apiRequestWithResponseHeaders(method, path, ds::encode(records));
}

// Prints the change preview and asks; false: stop without output.
bool confirmChange(const std::vector<ds::Config>& records,
                   const std::function<std::string(const ds::Config&)>& line) {
  if (state().yes) return true;
  std::string preview = "Configuration change:\n";
  for (const auto& r : records) preview += line(r);
  std::fputs(preview.c_str(), stdout);
  return yesOrNo(fillCount(kChangeQuestion, records.size()));
}

void listConfigsWrapper(cmdline::Command& c, const std::vector<std::string>&) {
  listConfigs(c, false);
}

void updateConfig(cmdline::Command& c, const std::vector<std::string>&) {
  auto records = getConfigs();
  if (records.empty()) {
    listConfigs(c, false);
    return;
  }
  const bool given = c.changed("override");
  const std::string next = given ? overrideValue() : std::string();
  bool go = confirmChange(records, [&](const ds::Config& r) {
    return fmt::format("\t{}: {}({}) {}: {} -> {}\n", r.type, r.name, r.id, r.flag, r.value, next);
  });
  if (!go) return;
  if (given) {
    for (auto& r : records) r.override = next;
  }
  addUpdateDeleteConfig(records, "PUT", calls().Configs());
  listConfigs(c, true);
}

void deleteConfig(cmdline::Command& c, const std::vector<std::string>&) {
  auto records = getConfigs();
  if (records.empty()) {
    listConfigs(c, false);
    return;
  }
  bool go = confirmChange(records, [](const ds::Config& r) {
    return fmt::format("\t{}: {}({}) {}: {} -> {} ({})\n", r.type, r.name, r.id, r.flag, r.value,
                       r.fallbackValue, originText(r.fallbackSetFrom, r.fallbackConfigSetID));
  });
  if (!go) return;
  addUpdateDeleteConfig(records, "DELETE", calls().Configs());
  printRemoved(static_cast<std::int64_t>(records.size()));
  listConfigs(c, true);
}

void inspectConfig(cmdline::Command&, const std::vector<std::string>&) {
  // An empty selection (--accept-empty) prints [], not null.
  ds::List<ds::Config> records(getConfigs());
  ppInspect(records);
}


}  // namespace

void registerConfigs(cmdline::Command&) {
  auto& configs = topLevel("configs");

  auto& ls = subcommand(configs, "list", {"ls"}, "List configurations", "", cmdline::ArgRule::none(), listConfigsWrapper);
  ls.aliases.emplace_back("l");
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& update =
      subcommand(configs, "update -f", {"u"}, "Update configuration", "", cmdline::ArgRule::none(), updateConfig);
  update.preRun = requireFlags;
  RegisterCommandFlag(filterFlag(), update);
  RegisterCommandFlag(yesFlag(), update);
  RegisterCommandFlag(acceptEmptyFlag(), update);
  RegisterCommandFlag(flagType<std::string>{"v", "override", "Override value of the configuration parameter",
                                            "", &overrideValue()},
                      update);

  auto& del = subcommand(configs, "delete -f", {"d"}, "delete configuration overrides", "", cmdline::ArgRule::none(),
                  deleteConfig);
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(yesFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);

  auto& insp = subcommand(configs, "inspect -f", {"i"}, "Inspect one or more configurations.", "",
                   cmdline::ArgRule::atMost(1), inspectConfig);
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
  useInspectUsage(insp);
}

}  // namespace zelk::cmd
