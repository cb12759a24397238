// Preloaded (LD_PRELOAD) into a program under test to shorten its pauses a
// thousandfold, so that a test can watch a loop that waits seconds between
// steps (such as the polls of an identity-provider login) run to its end.
// Only pauses relative to now are shortened; waits for a point in time pass
// through unchanged.
#include <dlfcn.h>
#include <time.h>

namespace {

constexpr long long kSpeedUp = 1000;

timespec shortened(const timespec& t) {
  const long long ns = (static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec) / kSpeedUp;
  return timespec{static_cast<time_t>(ns / 1'000'000'000LL), static_cast<long>(ns % 1'000'000'000LL)};
}

}  // namespace

extern "C" int nanosleep(const timespec* req, timespec* rem) {
  using Fn = int (*)(const timespec*, timespec*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "nanosleep"));
  if (!req) return real(req, rem);
  const timespec t = shortened(*req);
  return real(&t, nullptr);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* req, timespec* rem) {
  using Fn = int (*)(clockid_t, int, const timespec*, timespec*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  if (!req || (flags & TIMER_ABSTIME)) return real(clock, flags, req, rem);
  const timespec t = shortened(*req);
  return real(clock, flags, &t, nullptr);
}
