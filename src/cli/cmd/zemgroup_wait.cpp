/*
 * Drives the polling loop of a deployment. Each cycle waits for a tick, checks the time limit,
 * then asks about the groups not yet complete: first for the compile state and, from the cycle
 * after compilation ends, for the agent states. The counts go into one progress record per group,
 * which feeds both the progress line and the test for completion. A completed group is no longer
 * fetched but keeps its last counts in the line.
 */
#include "src/cli/cmd/zemgroup_wait.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "src/cli/core/core.h"

namespace zelk::cmd {

namespace {

using std::chrono::nanoseconds;
constexpr nanoseconds kTick = std::chrono::seconds(1);

// The progress of one group, kept for the whole wait.
struct tmpState {
  std::int64_t id = 0;
  std::int64_t max = 0;       // agent states at the last fetch
  std::int64_t deployed = 0;  // counted in the current cycle
};

// A periodic one-second tick. A cycle that outlasts a tick is followed at
// once by the next; the ticks it missed beyond that one are dropped.
class Ticker {
 public:
  explicit Ticker(const WaitClock& clock) : clock_(clock), last_(clock.monotonic()) {}

  void wait() {
    const nanoseconds since = clock_.monotonic() - last_;
    if (since < kTick) {
      clock_.sleep(kTick - since);
      // Counted from when the pause ended rather than from the boundary, so
      // that a pause cut short (as in tests) does not lengthen the next one.
      last_ = clock_.monotonic();
    } else {
      // Moves on by whole ticks only, so the remainder counts towards the next pause: when 2.5 s
      // have passed, last_ advances by 2 s and the next wait starts with 0.5 s already elapsed.
      last_ += (since / kTick) * kTick;
    }
  }

 private:
  const WaitClock& clock_;
  nanoseconds last_;
};

}  // namespace

WaitClock WaitClock::system() {
  return {
      .monotonic = [] { return std::chrono::steady_clock::now().time_since_epoch(); },
      .wall = [] { return ds::Time::now(); },
      .sleep = [](nanoseconds d) { std::this_thread::sleep_for(d); },
  };
}

bool waitForDeployment(const DeployWait& w, const WaitClock& clock) {
  std::map<std::int64_t, const ds::ZEMGroup*> groups;
  std::map<std::int64_t, bool> pending;
  for (const auto& g : w.groups) {
    groups[g.id] = &g;
    pending[g.id] = true;
  }
  std::vector<tmpState> progress;
  std::set<std::int64_t> complete;
  std::map<std::int64_t, std::map<std::int64_t, bool>> seen;

  Ticker ticker(clock);
  for (;;) {
    ticker.wait();
    // Tested once per cycle, before any fetch, so a limit that runs out during a cycle takes
    // effect only after the next tick.
    if (clock.monotonic() - w.start.monotonic > nanoseconds(w.limit.ns)) throw Error("timed out");

    bool compileFailed = false;
    int polled = 0;
    for (const auto& [id, group] : groups) {
      if (complete.contains(id)) continue;
      auto rec =
          std::find_if(progress.begin(), progress.end(), [id = id](const tmpState& t) { return t.id == id; });
      if (rec == progress.end()) rec = progress.insert(progress.end(), tmpState{.id = id});
      rec->deployed = 0;
      ++polled;

      if (pending[id]) {
        const ds::DeployStatus status = w.compileState(id).status;
        if (status == ds::DeployStatus::Fail) {
          compileFailed = true;
        } else if (status != ds::DeployStatus::Running) {
          pending[id] = false;
        }
        continue;
      }
      const ds::ZEMGroup current = w.group(id);
      rec->max = static_cast<std::int64_t>(current.agentStates.size());
      // With max at 0 the group cannot complete, so the loop goes on until agents appear or an
      // error ends it.
      if (current.agentStates.empty()) continue;
      auto entry = seen.find(id);
      if (entry == seen.end()) {
        entry = seen.emplace(id, std::map<std::int64_t, bool>{}).first;
        for (const auto& st : current.agentStates) entry->second[st.agentId] = false;
      }
      auto& counted = entry->second;
      for (const auto& st : current.agentStates) {
        // Once counted, an agent stays counted whatever its later states say. The first count
        // needs a deployed time after the start, so that one left by an earlier deployment does
        // not pass for this one.
        if (counted[st.agentId]) {
          ++rec->deployed;
        } else if (st.deployed && st.deployedAt && w.start.wall.before(*st.deployedAt)) {
          counted[st.agentId] = true;
          ++rec->deployed;
        }
      }
    }

    std::sort(progress.begin(), progress.end(),
              [](const tmpState& a, const tmpState& b) { return a.id < b.id; });
    std::string line;
    for (const tmpState& t : progress) {
      const std::string& name = groups.at(t.id)->name;
      if (w.percentage) {
        // The fraction is cut off: 2 of 3 agents give 66, which meets a -p of 66 but not of 67.
        const std::int64_t pct = t.max < 1 ? 0
                                           : static_cast<std::int64_t>(static_cast<double>(t.deployed) /
                                                                       static_cast<double>(t.max) * 100);
        line += fmt::format("{}[{}]: {}% ", name, t.id, pct);
        if (t.max > 0 && pct >= *w.percentage) complete.insert(t.id);
      } else {
        line += fmt::format("{}[{}]: {}/{} ", name, t.id, t.deployed, t.max);
        if (t.max > 0 && t.deployed == t.max) complete.insert(t.id);
      }
    }
    if (w.showProgress) w.write("\r" + line);
    if (compileFailed) throw Error("compile failed");
    // Nothing is polled only when all groups were complete before this cycle, so success comes one
    // tick after the last completion. Without groups the first cycle returns false.
    if (polled == 0 && complete.size() == seen.size()) return !seen.empty();
  }
}

}  // namespace zelk::cmd
