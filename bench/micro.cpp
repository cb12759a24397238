// Micro-benchmarks of what a listing of a large fleet spends its time on:
// decoding the agent list, building and rendering its table, and the JSON and
// CSV writers. The input is the generated fleet of the fake controller.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pkg/ds/agent.h"
#include "pkg/json/json.h"
#include "src/cli/core/family.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/core/output.h"
#include "src/cli/core/table.h"
#include "tests/support/sample_fleet.h"

namespace {

using namespace zelk;

// The list body of a fleet of n agents, made once per size.
const std::string& agentsBody(std::size_t n) {
  static std::map<std::size_t, std::string> bodies;
  auto it = bodies.find(n);
  if (it == bodies.end()) it = bodies.emplace(n, harness::sampleFleet(n).at("/api/v1/agents")).first;
  return it->second;
}

const std::vector<ds::Agent>& agents(std::size_t n) {
  static std::map<std::size_t, std::vector<ds::Agent>> decoded;
  auto it = decoded.find(n);
  if (it == decoded.end()) it = decoded.emplace(n, ds::decode<std::vector<ds::Agent>>(agentsBody(n))).first;
  return it->second;
}

const std::vector<std::string> kHeaders = {
    "ID",   "Name",           "Access Level", "State", "Morvane Host", "Morvane Port", "Morvane Version",
    "Tags", "TLS Certificate"};

// The cells of the agent listing (without the verbose columns), made with
// the family's own cell functions as the agent table makes them.
cmd::TableRows agentRows(const std::vector<ds::Agent>& list) {
  cmd::TableRows rows;
  rows.reserve(list.size());
  const std::vector<ds::Ownership> noOwners;
  for (const ds::Agent& a : list) {
    std::string state(ds::NodeStateText(a.state));
    if (a.stopRouting) state += " (Stopped routing)";
    rows.push_back(
        {std::to_string(a.id), a.name, cmd::accessLevelCell(a.accessLevel, a.privateTokenId, noOwners),
         std::move(state), a.config.morvaneHost, std::to_string(a.config.morvanePort),
         cmd::firstWord(a.morvaneVersion), cmd::tagsCell(a.tags), cmd::certificateCell(a.certificate)});
  }
  return rows;
}

const cmd::TableRows& rows(std::size_t n) {
  static std::map<std::size_t, cmd::TableRows> made;
  auto it = made.find(n);
  if (it == made.end()) it = made.emplace(n, agentRows(agents(n))).first;
  return it->second;
}

std::size_t size(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string& body = agentsBody(size(state));
  for (auto _ : state) {
    auto doc = ds::JsonDocument::parse(body);
    benchmark::DoNotOptimize(doc.root().items().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DecodeAgents(benchmark::State& state) {
  const std::string& body = agentsBody(size(state));
  for (auto _ : state) {
    auto list = ds::decode<std::vector<ds::Agent>>(body);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_AgentRows(benchmark::State& state) {
  const auto& list = agents(size(state));
  for (auto _ : state) {
    auto r = agentRows(list);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}

void BM_BoxedTable(benchmark::State& state) {
  const auto& r = rows(size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = cmd::renderBoxedTable(kHeaders, r);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CSV(benchmark::State& state) {
  const auto& r = rows(size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = cmd::renderCSV(kHeaders, r);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The -j form of the listing: the JSON writer over the rows.
void BM_TableJSON(benchmark::State& state) {
  const auto& r = rows(size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = cmd::renderJSON(kHeaders, r);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The JSON writer over whole records, as inspect prints them.
void BM_EncodeAgents(benchmark::State& state) {
  const auto& list = agents(size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = ds::encode(list, ds::Layout::Indent1, ds::Secrets::Mask);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

#define FLEET_SIZES Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ParseDocument)->FLEET_SIZES;
BENCHMARK(BM_DecodeAgents)->FLEET_SIZES;
BENCHMARK(BM_AgentRows)->FLEET_SIZES;
BENCHMARK(BM_BoxedTable)->FLEET_SIZES;
BENCHMARK(BM_CSV)->FLEET_SIZES;
BENCHMARK(BM_TableJSON)->FLEET_SIZES;
BENCHMARK(BM_EncodeAgents)->FLEET_SIZES;

}  // namespace

BENCHMARK_MAIN();
