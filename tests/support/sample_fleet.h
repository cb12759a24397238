#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace harness {

// The generated collections of a fleet; a count of 0 leaves that collection as the small sample
// has it.
struct FleetSize {
  size_t agents = 0;
  // Each group with its main file and includes, one or two domains and tag sets, a routing rule
  // or git settings on some, and one to a dozen agent states (about 4 KB apiece).
  size_t zemGroups = 0;
  // Each file with one to seven versions, every version carrying its content of 1.5 to 6 KB.
  size_t files = 0;
  // Each route with ten to sixty entries, each entry carrying its tag (about 7 KB a route).
  size_t cidrRoutes = 0;
};

// GET answers of a sample fleet by request path ("/api/v1/agents", "/api/v1/agents/1", … and the
// same for tags, domains and routers), as compact JSON in the controller's key order.
// With agents == 0 a small hand-made fleet (4 agents, 4 tags, 2 domains, 2 routers); otherwise that
// many generated agents, each with tags, a certificate, settings and loaded configurations (about
// 2 KB apiece). The other counts add ZEM groups ("/api/v1/zemgroups"), files ("/api/v1/files",
// "/api/v1/files/1", "/api/v1/files/1/versions") and CIDR routes ("/api/v1/cidrroutes"), which
// refer to the fleet's agents, tags, domains and routers. The same bytes on every call.
std::map<std::string, std::string> sampleFleet(const FleetSize& size);
std::map<std::string, std::string> sampleFleet(size_t agents = 0);

}  // namespace harness
