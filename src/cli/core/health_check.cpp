/*
 * Binds one set of flag descriptors to one shared set of values and copies those values into a
 * record's health check. A command first registers the flags; once its command line is parsed, the
 * apply functions read the values, asking `take` flag by flag whether to copy. The two durations
 * stay text until their own functions parse them, so the caller chooses when a malformed one is
 * reported.
 */
#include "src/cli/core/health_check.h"

#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// The zeros here are not the flags' defaults: those stand in the descriptors below, such as 7 for
// `windowSize`. The descriptors keep pointers to these fields.
struct Values {
  std::string method;
  std::string path;
  std::int64_t status = 0;
  std::int64_t windowSize = 0;
  std::int64_t threshold = 0;
  bool startHealthy = false;
  bool verifyTLS = false;
  std::string interval;
  std::string timeout;
  StringMap headers;
};
Values v;

const flagType<std::string> kMethod{"", "health-method", "Health check method", "GET", &v.method};
const flagType<std::string> kPath{"", "health-path", "Health check path", "/", &v.path};
const flagType<std::int64_t> kStatus{"", "health-status", "Expected health check status", 200, &v.status};
const flagType<std::int64_t> kWindowSize{"", "health-window-size",
                                         "Health check window size (sliding window)", 7, &v.windowSize};
const flagType<std::int64_t> kThreshold{"", "health-threshold",
                                        "Health check threshold of window size (before becoming healthy)", 3,
                                        &v.threshold};
const flagType<bool> kStartHealthy{"", "start-healthy", "Assume health probes to be healthy on start", false,
                                   &v.startHealthy};
const flagType<bool> kVerifyTLS{"", "verify-tls", "Verify TLS for health probes", true, &v.verifyTLS};
const flagType<std::string> kInterval{"", "health-interval", "Interval for checking health", "3s",
                                      &v.interval};
const flagType<std::string> kTimeout{"", "health-timeout", "Timeout for health checks", "3s", &v.timeout};
const flagType<StringMap> kHeaders{"", "health-headers", "Health check headers", {}, &v.headers};

// Decides whether a flag reaches the record. In an update giving only --health-threshold 5, the
// threshold becomes 5 and the stored status stays, because the 200 in `v` was not asked for.
template <class T>
bool take(cmdline::Command* given, const flagType<T>& d) {
  return given == nullptr || given->changed(std::string(d.Long));
}

}  // namespace

void registerHealthCheckFlags(cmdline::Command& c) {
  RegisterCommandFlag(kMethod, c);
  RegisterCommandFlag(kPath, c);
  RegisterCommandFlag(kStatus, c);
  RegisterCommandFlag(kWindowSize, c);
  RegisterCommandFlag(kThreshold, c);
  RegisterCommandFlag(kStartHealthy, c);
  RegisterCommandFlag(kVerifyTLS, c);
  RegisterCommandFlag(kInterval, c);
  RegisterCommandFlag(kTimeout, c);
  RegisterCommandFlag(kHeaders, c);
}

void applyHealthCheckFlags(cmdline::Command* given, ds::HealthCheck& hc) {
  if (take(given, kMethod)) hc.healthCheckMethod = v.method;
  if (take(given, kPath)) hc.healthCheckPath = v.path;
  if (take(given, kStatus)) hc.healthCheckStatus = v.status;
  if (take(given, kWindowSize)) hc.healthCheckWindowSize = v.windowSize;
  if (take(given, kThreshold)) hc.healthCheckThreshold = v.threshold;
  if (take(given, kStartHealthy)) hc.healthCheckStartHealthy = v.startHealthy;
  if (take(given, kVerifyTLS)) hc.healthCheckVerifyTLS = v.verifyTLS;
  if (take(given, kHeaders)) {
    // Starts from a new map, since inserting into the old one would keep headers that were not
    // given: with X-A and X-B stored, a flag naming only X-B leaves just X-B.
    hc.healthCheckHeaders = ds::MapStringString::present();
    hc.healthCheckHeaders.insert(v.headers.begin(), v.headers.end());
  }
}

void applyHealthCheckInterval(cmdline::Command* given, ds::HealthCheck& hc) {
  // A text that does not parse throws before the assignment, so the record keeps its old interval.
  if (take(given, kInterval)) hc.healthCheckInterval = durationFromFlag(v.interval, "health check interval");
}

void applyHealthCheckTimeout(cmdline::Command* given, ds::HealthCheck& hc) {
  if (take(given, kTimeout)) hc.healthCheckTimeout = durationFromFlag(v.timeout, "health check timeout");
}

}  // namespace zelk::cmd
