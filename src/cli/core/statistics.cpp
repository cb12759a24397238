/*
 * Fetches statistics and metrics and prints them as a table, as JSON or as received.
 * getMorvaneStatsForArgs gathers lists through getMorvaneStatsForArg in the shape printStatsTable
 * takes. Under raw the request step does the printing and the table step nothing. printMetrics
 * stands apart, with its own requests and merge.
 */
#include "src/cli/core/statistics.h"

#include <cstdio>

#include <fmt/format.h>

#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/output.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

std::string aggregationSegment(cmdline::Command& c) {
  return c.changed("aggregation") ? api::pathSegment(state().aggregation) : std::string();
}

// A raw answer is printed without being decoded; the added line end keeps the answers of
// successive arguments apart.
std::vector<ds::MorvaneStat> getMorvaneStatsForArg(const StatsPath& path, cmdline::Command& c,
                                                   std::string_view id) {
  std::string body = apiRequest("GET", path(id, aggregationSegment(c)));
  if (c.changed("raw")) {
    body.push_back('\n');
    writeShown(stdout, std::move(body));
    return {};
  }
  return decodeBody<std::vector<ds::MorvaneStat>>(body);
}

// List i belongs to argument i; without arguments there is still one list, asked for with an empty
// ID.
std::vector<std::vector<ds::MorvaneStat>> getMorvaneStatsForArgs(const StatsPath& path, cmdline::Command& c,
                                                                 const std::vector<std::string>& args) {
  std::vector<std::vector<ds::MorvaneStat>> out;
  if (args.empty()) {
    out.push_back(getMorvaneStatsForArg(path, c, {}));
    return out;
  }
  for (const auto& a : args) out.push_back(getMorvaneStatsForArg(path, c, a));
  return out;
}

cmdline::Command& statsCommand(cmdline::Command& group, const VerbText& t, Run run) {
  auto& c = detail::addVerb(group, t, "stats [-f]", {"s", "stat"}, cmdline::ArgRule::none(), std::move(run));
  RegisterCommandFlag(filterFlag(), c);
  RegisterCommandFlag(aggregationFlag(), c);
  RegisterCommandFlag(rawFlag(), c);
  RegisterCommandFlag(verboseFlag(), c);
  return c;
}

void printMetrics(const std::vector<std::int64_t>& ids, IDPath cpu, IDPath mem, IDPath net) {
  std::vector<ds::Stat> answers[3];
  const IDPath paths[3] = {cpu, mem, net};
  for (std::int64_t id : ids) {
    std::string text = std::to_string(id);
    // `k` ties a path to its answers: 0 CPU, 1 memory, 2 network. Two IDs make six requests, all
    // answered before anything is printed.
    for (int k = 0; k < 3; ++k) {
      answers[k].push_back(decodeBody<ds::Stat>(apiRequest("GET", (calls().*paths[k])(text))));
    }
  }
  // Nothing selected (--accept-empty) prints an empty object, not null.
  auto merged = ds::Map<std::string, ds::combined>::present();
  // The loops meet on the name, each setting only its own field, so one name gathers its three
  // metrics in one entry.
  for (const auto& s : answers[0]) merged[s.name].cpu = s.data;
  for (const auto& s : answers[1]) merged[s.name].mem = s.data;
  for (const auto& s : answers[2]) merged[s.name].net = s.data;
  ppInspect(merged);
}

void printStatsTable(cmdline::Command& c, std::vector<std::string> headers,
                     const std::vector<ds::MorvaneStat>& stats,
                     const std::function<std::vector<std::string>(const ds::MorvaneStat&)>& leadingCells) {
  if (c.changed("raw")) return;
  bool verbose = state().verbose;
  // Must keep the order in which the cells are pushed below.
  for (const char* h : {"Name", "Value", "Flag", "Timestamp"}) headers.emplace_back(h);
  if (verbose) headers.emplace_back("Description");
  TableRows rows;
  for (const auto& s : stats) {
    std::vector<std::string> lead = leadingCells(s);
    std::string_view flag = ds::StatFlagText(s.flag);
    // A series with three values gives three rows with the same leading cells; one without values
    // gives none.
    for (const auto& v : s.values) {
      TableRow row = lead;
      row.push_back(s.name);
      row.push_back(fmt::format("{:f}", v.value));
      row.emplace_back(flag);
      row.push_back(formatTime(v.timestamp));
      if (verbose) row.push_back(s.descr);
      rows.push_back(std::move(row));
    }
  }
  ppTable(headers, rows);
}

}  // namespace zelk::cmd
