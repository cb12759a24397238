// The stats prune command: removes the statistics series that have stopped
// receiving updates.
#include <time.h>

#include <cstdio>

#include <fmt/format.h>

#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/prompt.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

namespace {

// Holds the text of --inactive-for; static, since the flag is given its address.
std::string& inactiveFor() {
  static std::string v;
  return v;
}

// Now minus the span, in whole seconds, as RFC 3339 in the local time zone.
std::string cutoffText(ds::Duration span) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::int64_t kSecond = ds::Duration::Second;
  // Division and remainder both truncate toward zero, so the remainder has the sign of span and
  // the difference can leave the range of one second either way. At 100.2 s a span of 1.5 s gives
  // 99 s and -0.3 s, corrected to 98; at 100.7 s a span of -1.5 s gives 101 s and 1.2 s, corrected
  // to 102.
  std::int64_t sec = static_cast<std::int64_t>(now.tv_sec) - span.ns / kSecond;
  std::int64_t nsec = static_cast<std::int64_t>(now.tv_nsec) - span.ns % kSecond;
  if (nsec < 0) --sec;
  if (nsec >= kSecond) ++sec;
  time_t t = static_cast<time_t>(sec);
  tm local{};
  // The offset is the one in force at the cutoff, not now, so a daylight saving change in between
  // is respected; a failed conversion falls back to UTC.
  std::int32_t offset = localtime_r(&t, &local) ? static_cast<std::int32_t>(local.tm_gmtoff) : 0;
  return ds::Time::fromUnix(sec, 0, offset).toString();
}

void systemStatsPrune(cmdline::Command& c, const std::vector<std::string>&) {
  auto& s = state();
  if (!c.changed("inactive-for")) throw Error(fmt::format("you must specify --{}", "inactive-for"));
  const ds::Duration span = durationFromFlag(inactiveFor(), "inactive duration");
  if (!s.yes && !yesOrNo(fmt::format(
                    "Are you sure you want to delete the statistics that have not been updated for {}?",
                    span.toString()))) {
    return;
  }
  // Taken after the question, so time spent at the prompt counts, and the closing message repeats
  // the same cutoff that was sent.
  const std::string cutoff = cutoffText(span);
  // The request path appends the pairs as they are, so the value comes escaped.
  s.filterMap = {{"timestamp[lt]", api::queryComponent(cutoff)}};
  // The request picks up its condition from s.filterMap, which therefore has to be set first.
  Response r = apiRequestWithResponseHeaders("DELETE", calls().AllStats());
  std::string count = r.headers.get("X-Query-Count");
  // The DELETE has already been answered here, so this error does not mean that nothing was
  // removed.
  if (count.empty()) throw Error("no query count returned from api gateway");
  std::fputs(
      fmt::format("Pruned {} statistics entries that had not been updated since before {}\n", count, cutoff)
          .c_str(),
      stdout);
}

}  // namespace

void registerStats(cmdline::Command&) {
  auto& prune = topLevel("stats").add(
      "prune", "Remove metrics counters that has not received an update in a given period of time",
      "Remove metrics counters that has not received an update in a given period of time.\n\n"
      "Removing a large number of metrics may take a while and could impact overall system performance.");
  prune.aliases = {"prune"};
  prune.run = handler(systemStatsPrune);
  RegisterCommandFlag(yesFlag(), prune);
  RegisterCommandFlag(
      flagType<std::string>{"i", "inactive-for",
                            "Removes metrics that have been inactive, not received any update, for "
                            "longer than this duration (e.g., '30m', '24h')",
                            "", &inactiveFor()},
      prune);
}

}  // namespace zelk::cmd
