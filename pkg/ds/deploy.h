// Deployments: requests and their results, deployment logs, and the
// deployment that an agent reports in its debug answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/file.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// The compile result on one agent.
struct DeployState {
  std::int64_t zemGroupID = 0;
  std::int64_t agentID = 0;
  DeployStatus status{};
  std::string error;  // the compiler's message
  Duration compileTime;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(DeployState)

// A deployment, validation or compile request and its answer.
struct Deploy {
  std::int64_t zemGroupID = 0;
  std::string gitSHA;  // a commit, branch or tag
  DeployMethod deployMethod{};
  bool detached = false;  // answer at once; the result comes from the deploy status
  bool root = false;
  DeployStatus status{};
  std::optional<Time> createdAt;
  List<Agent> agents;  // for DeployMethod::Agents, IDs only
  List<DeployState> deployStates;
  FileVersion mainZEM;
  List<FileVersion> includes;
  std::optional<Time> expireAt;
  List<std::string> filterTags;  // tag names for the tag methods

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Deploy)

// One earlier deployment of a group.
struct DeployLog {
  std::int64_t id = 0;
  std::int64_t zemGroupID = 0;
  FileVersion mainZEM;
  List<FileVersion> includes;
  std::optional<Time> createdAt;

  // Whether the log deployed the same main file version and, in any order,
  // as many includes as given, every given (file, version) pair among them.
  bool MatchesFiles(const FileVersion& main, std::span<const FileVersion> given) const;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(DeployLog)

// A deployment as an agent holds it (the values of the agent debug answer's
// deployments). Its keys are UpperCamel, as the agent writes them.
struct ZEMDeploy {
  std::string traceID;
  FileVersion mainZEM;
  List<FileVersion> includes;
  List<Domain> domains;
  std::int64_t reloads = 0;
  bool root = false;
  bool deployed = false;
  std::int64_t zemGroupID = 0;
  std::string zemGroupName;
  std::string error;
  std::string status;
  Duration compileTimeout;
  std::string uid;
  std::string signature;
  std::string sha;

  // The main file's effective checksum when one was set, else mainZEM's.
  const std::string& MainSHA() const { return mainEffectiveSHA_.empty() ? mainZEM.sha : mainEffectiveSHA_; }
  void SetMainEffectiveSHA(std::string sha) { mainEffectiveSHA_ = std::move(sha); }
  // Whether some domain has a certificate.
  bool HasCertificates() const;

 private:
  std::string mainEffectiveSHA_;  // never travels
};
ZELK_JSON_RECORD(ZEMDeploy)

}  // namespace zelk::ds
