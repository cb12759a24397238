/*
 * Maps agents and the records around them to JSON and back. An agent is the largest: its tags,
 * loaded configurations, certificate and settings are nested records, each handled by its own
 * codec, so a change to one of those tables also changes the agent's JSON. The features answer and
 * the transfer body stand apart from it and are mapped on their own. A key may differ from its
 * member's name, as "TLSEnabled" does from tlsEnabled, and the key is what the other side sees.
 */
#include "pkg/ds/agent.h"

namespace zelk::ds {

// Only the five utilization probe settings are dropped when empty. The rest are written whatever
// they hold, so a latitude of 0 or an empty ipv6 appears in the JSON as a value, while an unset
// probe URL leaves no key at all. Moving omitEmpty to another setting would make its zero value
// indistinguishable from a missing one for whoever reads the output.
ZELK_JSON_FIELDS(AgentConfig, field("agentId", &AgentConfig::agentId),
                 field("baseURL", &AgentConfig::baseURL), field("latitude", &AgentConfig::latitude),
                 field("longitude", &AgentConfig::longitude), field("ipv4", &AgentConfig::ipv4),
                 field("ipv6", &AgentConfig::ipv6), field("cname", &AgentConfig::cname),
                 field("morvaneHost", &AgentConfig::morvaneHost),
                 field("morvanePort", &AgentConfig::morvanePort),
                 field("maxMbpsHard", &AgentConfig::maxMbpsHard), field("nics", &AgentConfig::nics),
                 field("utilizationProbeURL", &AgentConfig::utilizationProbeURL, omitEmpty),
                 field("utilizationProbeMethod", &AgentConfig::utilizationProbeMethod, omitEmpty),
                 field("utilizationProbeTimeout", &AgentConfig::utilizationProbeTimeout, omitEmpty),
                 field("utilizationProbeInterval", &AgentConfig::utilizationProbeInterval, omitEmpty),
                 field("utilizationProbeTLSVerify", &AgentConfig::utilizationProbeTLSVerify, omitEmpty),
                 field("secureCreateFSPerms", &AgentConfig::secureCreateFSPerms),
                 field("secureCreateFSGroup", &AgentConfig::secureCreateFSGroup))

ZELK_JSON_FIELDS(LoadedZEM, field("agentId", &LoadedZEM::agentId), field("name", &LoadedZEM::name),
                 field("label", &LoadedZEM::label), field("zemName", &LoadedZEM::zemName),
                 field("temp", &LoadedZEM::temp), field("status", &LoadedZEM::status),
                 field("state", &LoadedZEM::state), field("busy", &LoadedZEM::busy))

ZELK_JSON_FIELDS(Agent, field("id", &Agent::id), field("name", &Agent::name),
                 field("uptimeSeconds", &Agent::uptimeSeconds),
                 field("privateTokenId", &Agent::privateTokenId),
                 field("morvaneVersion", &Agent::morvaneVersion), field("morvaneState", &Agent::morvaneState),
                 field("agentVersion", &Agent::agentVersion), field("state", &Agent::state),
                 field("stopRouting", &Agent::stopRouting), field("mbps", &Agent::mbps),
                 field("lastStateChange", &Agent::lastStateChange), field("lastHB", &Agent::lastHB),
                 field("createdAt", &Agent::createdAt), field("updatedAt", &Agent::updatedAt),
                 field("sha", &Agent::sha), field("configSHA", &Agent::configSHA),
                 field("tags", &Agent::tags), field("staticTags", &Agent::staticTags),
                 field("loadedZEMs", &Agent::loadedZEMs), field("certificate", &Agent::certificate),
                 field("config", &Agent::config), field("accessLevel", &Agent::accessLevel))

ZELK_JSON_FIELDS(QMOD, field("name", &QMOD::name), field("active", &QMOD::active))

ZELK_JSON_FIELDS(Features, field("qmods", &Features::qmods),
                 field("morvaneFeatures", &Features::morvaneFeatures),
                 field("TLSEnabled", &Features::tlsEnabled))

ZELK_JSON_FIELDS(Transfer, field("orgID", &Transfer::orgID),
                 field("privateTokenID", &Transfer::privateTokenID))

}  // namespace zelk::ds
