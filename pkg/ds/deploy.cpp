/*
 * Compares a logged deployment with a set of file versions, tells whether a deployment has a
 * certificate, and binds the deployment records to their JSON keys. The two checks only read their
 * record and keep no state. The field tables decide what travels: a member missing from its table
 * is neither written nor read.
 */
#include "pkg/ds/deploy.h"

#include <algorithm>
#include <set>

#include "pkg/ds/detail/nanoseconds.h"

namespace zelk::ds {

bool DeployLog::MatchesFiles(const FileVersion& main, std::span<const FileVersion> given) const {
  // Name, source and checksum take no part; versions compare as plain numbers, so a request's -1
  // for the latest is not resolved here.
  if (mainZEM.fileId != main.fileId || mainZEM.version != main.version) return false;
  // The search below runs only from given to logged, so without this test a subset of the logged
  // includes would match.
  if (includes.size() != given.size()) return false;
  // Looking up pairs makes order irrelevant: logged (4,2), (7,1) matches given (7,1), (4,2), but
  // not (7,3), (4,2). Two empty lists match.
  std::set<UniqID> logged;
  for (const FileVersion& f : includes) logged.insert({f.fileId, f.version});
  return std::all_of(given.begin(), given.end(), [&](const FileVersion& f) {
    return logged.count({f.fileId, f.version}) > 0;
  });
}

bool ZEMDeploy::HasCertificates() const {
  // A certificate ID of 0 counts as no certificate; without domains the answer is false.
  return std::any_of(domains.begin(), domains.end(), [](const Domain& d) { return d.certificate.id != 0; });
}

ZELK_JSON_FIELDS(DeployState, field("zemGroupID", &DeployState::zemGroupID),
                 field("agentID", &DeployState::agentID), field("status", &DeployState::status),
                 field("error", &DeployState::error), field("compileTime", &DeployState::compileTime))

ZELK_JSON_FIELDS(Deploy, field("zemGroupID", &Deploy::zemGroupID), field("gitSHA", &Deploy::gitSHA),
                 field("deployMethod", &Deploy::deployMethod), field("detached", &Deploy::detached),
                 field("root", &Deploy::root), field("status", &Deploy::status),
                 field("createdAt", &Deploy::createdAt), field("agents", &Deploy::agents),
                 field("deployStates", &Deploy::deployStates), field("mainZEM", &Deploy::mainZEM),
                 field("includes", &Deploy::includes), field("expireAt", &Deploy::expireAt),
                 field("filterTags", &Deploy::filterTags, omitEmpty))

ZELK_JSON_FIELDS(DeployLog, field("id", &DeployLog::id), field("zemGroupID", &DeployLog::zemGroupID),
                 field("mainZEM", &DeployLog::mainZEM), field("includes", &DeployLog::includes),
                 field("createdAt", &DeployLog::createdAt))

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
