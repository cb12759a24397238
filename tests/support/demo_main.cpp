// fake_controller: a stand-in API gateway with a sample fleet, so that zelk can be tried without a
// real controller. Prints its address as the first line and serves until SIGTERM, SIGINT or the end
// of --exit-after.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/fake_controller.h"
#include "tests/support/sample_fleet.h"

namespace {

using harness::Reply;
using harness::Request;
using Json = nlohmann::ordered_json;

// The demo account: a fixture of this stand-in, known to anyone who reads the README.
const char* const kDemoUser = "demo";
const char* const kDemoPassword = "demo";
// Requests are later recognised by these prefixes alone, so the tokens handed out need not be
// stored anywhere.
const char* const kAccessPrefix = "demo-access-";
const char* const kRefreshPrefix = "demo-refresh-";

const char* const kUsage =
    "usage: fake_controller [--port N] [--https] [--connection-per-request] [--agents N] [--zemgroups N]\n"
    "                       [--files N] [--cidrroutes N] [--exit-after SECONDS]\n"
    "  --port N             port on 127.0.0.1 (default 0: a free one)\n"
    "  --https              serve HTTPS with a fresh self-signed certificate, whose file is printed\n"
    "                       as the second line\n"
    "  --connection-per-request\n"
    "                       close the connection after each answer, and resume no TLS session\n"
    "  --agents N           serve N generated agents instead of the small sample fleet\n"
    "  --zemgroups N        serve N generated ZEM groups with their agent states (default none)\n"
    "  --files N            serve N generated files with their versions (default none)\n"
    "  --cidrroutes N       serve N generated CIDR routes with their entries (default none)\n"
    "  --exit-after SECONDS stop after this long (default 600)\n";

// Holds the defaults that apply when a flag is absent; port 0 lets the system choose a free port.
struct Options {
  int port = 0;
  bool https = false;
  bool connectionPerRequest = false;
  harness::FleetSize fleet;
  long exitAfter = 600;
};

// The options that size the generated collections.
const std::map<std::string, size_t harness::FleetSize::*> kCounts{
    {"--agents", &harness::FleetSize::agents},
    {"--zemgroups", &harness::FleetSize::zemGroups},
    {"--files", &harness::FleetSize::files},
    {"--cidrroutes", &harness::FleetSize::cidrRoutes}};

// Turns the word after a flag into a number of zero or more, or prints the usage and ends the
// process with status 2. Callers therefore need no error handling of their own. A flag at the end
// of the line arrives here with a null text and is refused the same way.
long number(const char* flag, const char* text) {
  char* end = nullptr;
  // strtol reports an out-of-range number only through errno and never resets it, so an old value
  // must be cleared first.
  errno = 0;
  long v = text ? std::strtol(text, &end, 10) : -1;
  // The null test comes first because the later ones read through text and end. An empty text is
  // tested by itself, as strtol would leave end at its terminating zero and return 0; "12x" is
  // caught by what remains at end.
  if (!text || *text == '\0' || *end != '\0' || errno != 0 || v < 0) {
    std::cerr << "fake_controller: " << flag << " needs a whole number, not \"" << (text ? text : "")
              << "\"\n"
              << kUsage;
    std::exit(2);
  }
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Null when the flag is the last argument. A branch that uses the value also steps i past it,
    // so that it is not read as a flag in the next round.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--port") {
      o.port = static_cast<int>(number("--port", value));
      ++i;
    } else if (a == "--https") {
      o.https = true;
    } else if (a == "--connection-per-request") {
      o.connectionPerRequest = true;
    } else if (auto count = kCounts.find(a); count != kCounts.end()) {
      // The map holds pointers to members, so one branch serves the four size flags: for "--files"
      // this assigns to o.fleet.files. The arrow binds tighter than .*, so no brackets are needed.
      o.fleet.*count->second = static_cast<size_t>(number(a.c_str(), value));
      ++i;
    } else if (a == "--exit-after") {
      o.exitAfter = number("--exit-after", value);
      ++i;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      std::cerr << "fake_controller: unknown argument \"" << a << "\"\n" << kUsage;
      std::exit(2);
    }
  }
  return o;
}

std::string newTokens() {
  // Atomic because login and refresh handlers can run on several worker threads at once; the
  // increment gives each call its own number, so the third call yields demo-access-3 and
  // demo-refresh-3.
  static std::atomic<long> counter{0};
  long n = ++counter;
  harness::Tokens t;
  t.accessToken = kAccessPrefix + std::to_string(n);
  t.refreshToken = kRefreshPrefix + std::to_string(n);
  return t.json();
}

bool startsWith(const std::string& s, const std::string& prefix) {
  // Searching backwards from position 0 can only match at the very start, so the rest of the
  // string is not scanned.
  return s.rfind(prefix, 0) == 0;
}

Reply unauthorized() {
  return Reply{401, harness::errorBody("unauthorized: log in with zelk login"), {}, {}};
}

const Json& demoAccount() {
  // Built on first use and shared by the answers below; its id 1 is the accountId that the
  // ownership records refer to.
  static const Json account{
      {"id", 1},
      {"name", kDemoUser},
      {"accountType", 1},
      {"email", "demo@example.net"},
      {"uid", ""},
      {"password", ""},
      {"salt", ""},
      {"locked", false},
      {"mfaEnabled", false},
      {"attributes", nullptr},
      {"createdAt", "2024-01-15T09:30:00Z"},
      {"updatedAt", "2024-02-20T14:05:12Z"},
      {"role", Json{{"id", 0}, {"name", ""}, {"orgId", 0}, {"description", ""}, {"accessRights", nullptr}}}};
  return account;
}

// Only id and name vary. The answer for the logged-in user takes id 0 with an empty name, while
// the ownerships use organisation 2.
Json org(int id, const std::string& name) {
  return Json{{"id", id},
              {"name", name},
              {"locked", false},
              {"accessTTL", "5m0s"},
              {"refreshTTL", "24h0m0s"},
              {"requireMFA", false},
              {"createdAt", "2024-01-10T12:00:00Z"},
              {"updatedAt", "2024-01-10T12:00:00Z"},
              {"accounts", nullptr},
              {"idp", Json{{"id", 0},
                           {"orgId", 0},
                           {"clientId", ""},
                           {"clientSecret", ""},
                           {"baseURL", ""},
                           {"scopes", ""},
                           {"identifier", ""},
                           {"roleRequired", false},
                           {"createdAt", nullptr},
                           {"updatedAt", nullptr},
                           {"uidToRoles", nullptr}}}};
}

// Registers a route for each path the demo answers. Login and refresh build their reply per
// request, since each needs new tokens; the others are fixed texts prepared once and wrapped in a
// token check. A path gets one answer here, and the controller repeats the last answer of a route,
// so it serves any number of requests.
void serve(harness::FakeController& fc, const harness::FleetSize& size) {
  fc.on("POST", "/api/v1/auth/login",
        [expected = harness::basicAuth(kDemoUser, kDemoPassword)](const Request& r) {
          if (r.header("Authorization") != expected)
            return Reply{401, harness::errorBody("invalid username or password"), {}, {}};
          return Reply{200, newTokens(), {}, {}};
        });
  fc.on("POST", "/api/v1/auth/refresh", [](const Request& r) {
    if (!startsWith(r.header("Authorization"), std::string("Refresh ") + kRefreshPrefix))
      return unauthorized();
    return Reply{200, newTokens(), {}, {}};
  });

  // Every other answer needs a token that this server handed out.
  auto authorized = [](std::shared_ptr<const std::string> body) {
    return [body = std::move(body)](const Request& r) {
      // Only the prefix is compared, so demo-access-1 goes on working after a refresh has handed
      // out demo-access-2.
      if (!startsWith(r.header("Authorization"), std::string("Bearer ") + kAccessPrefix))
        return unauthorized();
      // The inline body stays empty and the shared one is passed by pointer, which the controller
      // prefers when it is set.
      return Reply{200, "", {}, body};
    };
  };
  auto json = [](const Json& j) { return std::make_shared<const std::string>(j.dump()); };

  fc.on("GET", "/api/v1/accounts", authorized(json(Json::array({demoAccount()}))));
  fc.on("GET", "/api/v1/auth/whoami",
        authorized(json(Json{{"account", demoAccount()},
                             {"org", org(0, "")},
                             {"attachedOrgs", Json::array()},
                             {"permissions", Json::array()},
                             {"addons", Json::array()},
                             {"impersonation", Json{{"active", false}, {"homeOrgId", 0}}}})));
  fc.on("POST", "/api/v1/auth/logout", authorized(json(Json::object())));
  // The owner of the private tokens that some agents use.
  Json ownerships = Json::array();
  // Token ids run from 1 to 5, and each record uses its token's id as its own id too.
  for (int token = 1; token <= 5; ++token) {
    ownerships.push_back(Json{{"id", token},
                              {"resourceType", "privatetoken"},
                              {"resourceId", token},
                              {"accountId", 1},
                              {"orgId", 2},
                              {"createdAt", "2024-01-12T08:00:00Z"},
                              {"updatedAt", "2024-01-12T08:00:00Z"},
                              {"account", demoAccount()},
                              {"org", org(2, "Acme Media")}});
  }
  fc.on("GET", "/api/v1/ownerships", authorized(json(ownerships)));
  auto fleet = harness::sampleFleet(size);
  // Without generated groups the path would have no route and answer 404; an empty list tells the
  // client that there are none.
  if (!fleet.count("/api/v1/zemgroups")) fleet["/api/v1/zemgroups"] = "[]";
  // Each answer is made once and served without copying, however large.
  for (auto& [path, body] : fleet) {
    // Moving the text out leaves the fleet's entry hollow, which is fine as the map is local and
    // not read again.
    fc.on("GET", path, authorized(std::make_shared<const std::string>(std::move(body))));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);

  // Blocked before the server's threads start, so that only the wait below takes these signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    harness::FakeController fc(harness::FakeController::Options{
        .https = options.https, .port = options.port, .connectionPerRequest = options.connectionPerRequest});
    // The server is already listening at this point, so the address is printed only after the
    // routes exist; a client that waits for that line cannot meet a missing one.
    serve(fc, options.fleet);
    std::cout << fc.url() << "\n";
    if (options.https) std::cout << fc.caFile() << "\n";
    // Output to a pipe is held in a buffer, and the process now waits for a long time; without the
    // flush a script reading the address would hang.
    std::cout << std::flush;
    std::cerr << "fake_controller: demo account " << kDemoUser << "/" << kDemoPassword << ", stopping after "
              << options.exitAfter << " s or on SIGTERM/SIGINT\n";

    timespec limit{static_cast<time_t>(options.exitAfter), 0};
    // A stop signal returns its number and the time limit returns -1 with EAGAIN; both end the
    // loop. Only an interruption by some other signal waits again. Leaving the block then destroys
    // the controller, which stops its threads.
    while (sigtimedwait(&stopSignals, nullptr, &limit) < 0 && errno == EINTR) {
    }
  } catch (const std::exception& e) {
    std::cerr << "fake_controller: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
