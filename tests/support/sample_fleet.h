#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace harness {

// GET answers of a sample fleet by request path ("/api/v1/agents", "/api/v1/agents/1", … and the
// same for tags, domains and routers), as compact JSON in the controller's key order.
// With agents == 0 a small hand-made fleet (4 agents, 4 tags, 2 domains, 2 routers); otherwise that
// many generated agents, each with tags, a certificate, settings and loaded configurations (about
// 2 KB apiece), the same bytes on every call.
std::map<std::string, std::string> sampleFleet(size_t agents = 0);

}  // namespace harness
