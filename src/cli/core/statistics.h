// Statistics of agents, routers, tags, domains and ZEM groups: the request
// with the aggregation and --raw rules, and the shared table cells.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/api/calls.h"
#include "pkg/ds/stats.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {

struct VerbText;

// The -a/--aggregation value as one escaped path segment; empty when the
// flag was not given.
std::string aggregationSegment(cmdline::Command& c);

// Builds the statistics path of an ID (empty for all) and an aggregation
// segment.
using StatsPath = std::function<std::string(std::string_view id, std::string_view aggregation)>;

// One list per argument (each taken whole), or one for no argument. Under
// --raw each answer is printed as it came and the lists are empty.
std::vector<std::vector<ds::MorvaneStat>> getMorvaneStatsForArgs(const StatsPath& path, cmdline::Command& c,
                                                                 const std::vector<std::string>& args);
std::vector<ds::MorvaneStat> getMorvaneStatsForArg(const StatsPath& path, cmdline::Command& c,
                                                   std::string_view id);

// Prints one row per value of every series: the leading cells, then Name,
// Value, Flag, Timestamp and, with -v, Description. Nothing under --raw.
void printStatsTable(cmdline::Command& c, std::vector<std::string> leadingHeaders,
                     const std::vector<ds::MorvaneStat>& stats,
                     const std::function<std::vector<std::string>(const ds::MorvaneStat&)>& leadingCells);

// Adds the statistics subcommand with its filter, aggregation, raw and
// verbose flags: "stats [-f]" with the aliases s and stat and no argument,
// unless the texts say otherwise.
cmdline::Command& statsCommand(cmdline::Command& group, const VerbText& t, Run run);

// An endpoint of the catalogue that takes one ID.
using IDPath = std::string (api::Calls::*)(std::string_view) const;

// The CPU, memory and network metrics of every ID, one request each, merged
// by the answers' names into one JSON object: a later answer under the same
// name wins.
void printMetrics(const std::vector<std::int64_t>& ids, IDPath cpu, IDPath mem, IDPath net);

}  // namespace zelk::cmd
