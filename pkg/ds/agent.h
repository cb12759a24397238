// Agents: the processes beside each cache server, with their settings, the
// configurations they have loaded and their features.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/certificate.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// The settings of one agent.
struct AgentConfig {
  std::int64_t agentId = 0;
  std::string baseURL;  // where the agent's cache server is reached
  double latitude = 0;
  double longitude = 0;
  std::string ipv4;
  std::string ipv6;
  std::string cname;
  std::string morvaneHost;
  std::int64_t morvanePort = 0;
  double maxMbpsHard = 0;
  std::string nics;
  std::string utilizationProbeURL;
  std::string utilizationProbeMethod;
  Duration utilizationProbeTimeout;
  Duration utilizationProbeInterval;
  bool utilizationProbeTLSVerify = false;
  bool secureCreateFSPerms = false;
  std::string secureCreateFSGroup;
};
ZELK_JSON_RECORD(AgentConfig)

// One configuration loaded on an agent's cache server.
struct LoadedZEM {
  std::int64_t agentId = 0;
  std::string name;
  bool label = false;
  std::string zemName;
  std::string temp;
  std::string status;
  std::string state;
  double busy = 0;

  std::string_view Table() const;  // the controller's storage table
  // SHA-256 (lower-case hex) of the loaded configuration's fields, the agent
  // left out, so that the same configuration hashes alike on every agent.
  std::string HashCode() const;
};
ZELK_JSON_RECORD(LoadedZEM)

struct Agent {
  std::int64_t id = 0;
  std::string name;
  std::int64_t uptimeSeconds = 0;
  std::int64_t privateTokenId = 0;  // 0 for none
  std::string morvaneVersion;
  std::string morvaneState;  // the cache server's state as the agent reports it
  std::string agentVersion;
  NodeState state{};
  bool stopRouting = false;
  double mbps = 0;
  std::optional<Time> lastStateChange;
  std::optional<Time> lastHB;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  std::string sha;
  std::string configSHA;
  List<Tag> tags;
  List<Tag> staticTags;
  List<LoadedZEM> loadedZEMs;
  CertificateTLS certificate;  // id 0 when the agent has none
  AgentConfig config;
  TokenType accessLevel{};

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Agent)

// One extension module of a cache server.
struct QMOD {
  std::string name;
  bool active = false;
};
ZELK_JSON_RECORD(QMOD)

// The answer of an agent's features request.
struct Features {
  List<QMOD> qmods;
  std::string morvaneFeatures;
  bool tlsEnabled = false;
};
ZELK_JSON_RECORD(Features)

// The body of an agent or router transfer. Its keys end in "ID", unlike the
// other records'.
struct Transfer {
  std::int64_t orgID = 0;           // 0 transfers to the system
  std::int64_t privateTokenID = 0;  // 0 lets the controller make one
};
ZELK_JSON_RECORD(Transfer)

}  // namespace zelk::ds
