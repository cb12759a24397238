// Deployment records: ZEM groups with their per-agent state and git source,
// git repositories, ZEM files and their stored versions, deployment requests
// and results, deployment logs, rolling upgrades, and the deployment that an
// agent reports in its debug answer.
//
// The ID suffixes are spelled differently from record to record
// ("zemGroupId" in ZGState, "zemGroupID" elsewhere); the keys are the
// controller's and are kept exactly, and the member names follow them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/json.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"

namespace zelk::ds {

// A span that travels as a bare JSON number of nanoseconds rather than as
// duration text (a rolling upgrade's interval, the compile time-outs).
struct NanosecondsCodec {
  static constexpr std::string_view name = "int64";
  static void write(JsonWriter& w, const Duration& v) { w.value(v.ns); }
  static void read(const JsonValue& j, Duration& out) { Codec<std::int64_t>::read(j, out.ns); }
  static bool empty(const Duration& v) { return v.ns == 0; }
};

// One stored version of a file. A deployment request names a version by
// fileId and version only, -1 standing for the latest.
struct FileVersion {
  std::int64_t fileId = 0;
  std::string name;
  std::string description;
  std::string label;
  std::int64_t version = 0;  // counted per file
  std::string source;        // the content, standard base64 with padding
  std::string sha;
  std::string dir;  // for files from git
  std::string gitSHA;
  std::optional<Time> createdAt;

  // dir joined with name (one leading "/" of dir dropped) and cleaned
  // lexically; name alone when dir is empty.
  std::string FilePath() const;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(FileVersion, field("fileId", &FileVersion::fileId), field("name", &FileVersion::name),
                 field("description", &FileVersion::description), field("label", &FileVersion::label),
                 field("version", &FileVersion::version), field("source", &FileVersion::source),
                 field("sha", &FileVersion::sha), field("dir", &FileVersion::dir),
                 field("gitSHA", &FileVersion::gitSHA), field("createdAt", &FileVersion::createdAt))

// A ZEM file.
struct File {
  std::int64_t id = 0;
  std::string name;
  std::string dir;
  std::string branch;
  std::string label;           // used in root deployments
  std::int64_t gitRepoId = 0;  // 0 when no git repository manages the file
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(File, field("id", &File::id), field("name", &File::name), field("dir", &File::dir),
                 field("branch", &File::branch), field("label", &File::label),
                 field("gitRepoId", &File::gitRepoId), field("createdAt", &File::createdAt),
                 field("updatedAt", &File::updatedAt))

struct GitRepo {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::string authToken;  // access token for the repository
  std::string username;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(GitRepo, field("id", &GitRepo::id), field("name", &GitRepo::name),
                 field("url", &GitRepo::url), field("authToken", &GitRepo::authToken, secret),
                 field("username", &GitRepo::username), field("createdAt", &GitRepo::createdAt),
                 field("updatedAt", &GitRepo::updatedAt))

// The git source of a group's files.
struct GitConfig {
  std::int64_t zemGroupID = 0;
  std::int64_t gitRepoId = 0;
  std::string dir;  // inside the repository
  std::string branch;
  std::string mainZEM;  // path of the main file in the repository
  std::string exclude;  // comma-separated regular expressions
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(GitConfig, field("zemGroupID", &GitConfig::zemGroupID),
                 field("gitRepoId", &GitConfig::gitRepoId), field("dir", &GitConfig::dir),
                 field("branch", &GitConfig::branch), field("mainZEM", &GitConfig::mainZEM),
                 field("exclude", &GitConfig::exclude), field("createdAt", &GitConfig::createdAt),
                 field("updatedAt", &GitConfig::updatedAt))

// The state of one group on one agent.
struct ZGState {
  std::int64_t zemGroupId = 0;
  std::int64_t agentId = 0;
  bool deployed = false;
  std::string error;
  std::int64_t retries = 0;
  std::string sha;
  ZGRollingUpgradeStatus rollingUpgrade{};
  std::optional<Time> lastFailed;
  std::optional<Time> lastRetry;
  std::optional<Time> deployedAt;

  // The times, or the zero time when absent.
  Time GetLastFailed() const { return lastFailed.value_or(Time{}); }
  Time GetLastRetry() const { return lastRetry.value_or(Time{}); }
  Time GetDeployedAt() const { return deployedAt.value_or(Time{}); }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(ZGState, field("zemGroupId", &ZGState::zemGroupId), field("agentId", &ZGState::agentId),
                 field("deployed", &ZGState::deployed), field("error", &ZGState::error),
                 field("retries", &ZGState::retries), field("sha", &ZGState::sha),
                 field("rollingUpgrade", &ZGState::rollingUpgrade), field("lastFailed", &ZGState::lastFailed),
                 field("lastRetry", &ZGState::lastRetry), field("deployedAt", &ZGState::deployedAt))

// A group of ZEM files deployed together.
struct ZEMGroup {
  std::int64_t id = 0;
  std::string name;
  bool root = false;         // root (dedicated) deployment
  bool trackLatest = false;  // follow the latest file versions or git changes
  bool deployed = false;
  std::int64_t routingRulesId = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Box<RoutingRules> routingRules;  // the client sends only its ID
  Box<GitConfig> gitConfig;        // absent when the group uses stored files
  FileVersion mainZEM;
  List<FileVersion> includes;
  List<ZGState> agentStates;
  List<RouterState> routerStates;
  List<Domain> domains;     // the client sends only their IDs
  TagSet tagSets;           // each tag given by ID or by name
  Duration compileTimeout;  // set by the controller only

  bool HasGitRepo() const { return gitConfig && gitConfig->gitRepoId > 0; }
  std::int64_t GitRepoID() const { return HasGitRepo() ? gitConfig->gitRepoId : 0; }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(ZEMGroup, field("id", &ZEMGroup::id), field("name", &ZEMGroup::name),
                 field("root", &ZEMGroup::root), field("trackLatest", &ZEMGroup::trackLatest),
                 field("deployed", &ZEMGroup::deployed), field("routingRulesId", &ZEMGroup::routingRulesId),
                 field("createdAt", &ZEMGroup::createdAt), field("updatedAt", &ZEMGroup::updatedAt),
                 field("routingRules", &ZEMGroup::routingRules), field("gitConfig", &ZEMGroup::gitConfig),
                 field("mainZEM", &ZEMGroup::mainZEM), field("includes", &ZEMGroup::includes),
                 field("agentStates", &ZEMGroup::agentStates), field("routerStates", &ZEMGroup::routerStates),
                 field("domains", &ZEMGroup::domains), field("tagSets", &ZEMGroup::tagSets),
                 field<NanosecondsCodec>("CompileTimeout", &ZEMGroup::compileTimeout, omitEmpty))

// The compile result on one agent.
struct DeployState {
  std::int64_t zemGroupID = 0;
  std::int64_t agentID = 0;
  DeployStatus status{};
  std::string error;  // the compiler's message
  Duration compileTime;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(DeployState, field("zemGroupID", &DeployState::zemGroupID),
                 field("agentID", &DeployState::agentID), field("status", &DeployState::status),
                 field("error", &DeployState::error), field("compileTime", &DeployState::compileTime))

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
ZELK_JSON_FIELDS(Deploy, field("zemGroupID", &Deploy::zemGroupID), field("gitSHA", &Deploy::gitSHA),
                 field("deployMethod", &Deploy::deployMethod), field("detached", &Deploy::detached),
                 field("root", &Deploy::root), field("status", &Deploy::status),
                 field("createdAt", &Deploy::createdAt), field("agents", &Deploy::agents),
                 field("deployStates", &Deploy::deployStates), field("mainZEM", &Deploy::mainZEM),
                 field("includes", &Deploy::includes), field("expireAt", &Deploy::expireAt),
                 field("filterTags", &Deploy::filterTags, omitEmpty))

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
ZELK_JSON_FIELDS(DeployLog, field("id", &DeployLog::id), field("zemGroupID", &DeployLog::zemGroupID),
                 field("mainZEM", &DeployLog::mainZEM), field("includes", &DeployLog::includes),
                 field("createdAt", &DeployLog::createdAt))

struct RollingUpgradeAgent {
  std::int64_t zemGroupID = 0;
  std::int64_t agentID = 0;
  std::int64_t position = 0;  // the agent's place in the upgrade order
  RollingUpgradeStatus status{};
  std::string error;
  std::optional<Time> startedAt;
  std::optional<Time> completedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RollingUpgradeAgent, field("zemGroupID", &RollingUpgradeAgent::zemGroupID),
                 field("agentID", &RollingUpgradeAgent::agentID),
                 field("position", &RollingUpgradeAgent::position),
                 field("status", &RollingUpgradeAgent::status), field("error", &RollingUpgradeAgent::error),
                 field("startedAt", &RollingUpgradeAgent::startedAt),
                 field("completedAt", &RollingUpgradeAgent::completedAt))

// A deployment rolled out agent by agent.
struct RollingUpgrade {
  std::int64_t zemGroupID = 0;
  std::string gitSHA;
  FileVersion mainZEM;
  List<FileVersion> includes;
  List<RollingUpgradeAgent> agents;  // in upgrade order
  Duration interval;                 // wait after each agent before the next starts
  bool autoApply = false;            // apply when every agent succeeded
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  std::optional<Time> pausedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RollingUpgrade, field("zemGroupID", &RollingUpgrade::zemGroupID),
                 field("gitSHA", &RollingUpgrade::gitSHA), field("mainZEM", &RollingUpgrade::mainZEM),
                 field("includes", &RollingUpgrade::includes), field("agents", &RollingUpgrade::agents),
                 field<NanosecondsCodec>("interval", &RollingUpgrade::interval),
                 field("autoApply", &RollingUpgrade::autoApply),
                 field("createdAt", &RollingUpgrade::createdAt),
                 field("updatedAt", &RollingUpgrade::updatedAt), field("pausedAt", &RollingUpgrade::pausedAt))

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
ZELK_JSON_FIELDS(ZEMDeploy, field("TraceID", &ZEMDeploy::traceID), field("MainZEM", &ZEMDeploy::mainZEM),
                 field("Includes", &ZEMDeploy::includes), field("Domains", &ZEMDeploy::domains),
                 field("Reloads", &ZEMDeploy::reloads), field("Root", &ZEMDeploy::root),
                 field("Deployed", &ZEMDeploy::deployed), field("ZEMGroupID", &ZEMDeploy::zemGroupID),
                 field("ZEMGroupName", &ZEMDeploy::zemGroupName), field("Error", &ZEMDeploy::error),
                 field("Status", &ZEMDeploy::status),
                 field<NanosecondsCodec>("CompileTimeout", &ZEMDeploy::compileTimeout),
                 field("UID", &ZEMDeploy::uid), field("Signature", &ZEMDeploy::signature),
                 field("SHA", &ZEMDeploy::sha))

}  // namespace zelk::ds
