// The deploy request: the one body that every compile, validation and
// deployment sends, built from the request flags of the running command, and
// the one table of compile results that their answers print through.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/ds/deploy.h"
#include "pkg/ds/zem_group.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

// The request flags. Each descriptor binds one variable for every command
// that registers it (the zemgroup deployment commands and file compile).
const flagType<std::string>& zemFlag();       // -v/--zem
const flagType<std::string>& includesFlag();  // -i/--includes
const flagType<std::string>& validateFlag();  // --validate, default "random"
const flagType<bool>& rootFlag();             // --root
const flagType<std::string>& gitCommitFlag();
const flagType<std::string>& gitBranchFlag();
const flagType<std::string>& gitTagFlag();
const flagType<bool>& detachedFlag();  // -d/--detached

// Registers --git-commit, --git-branch and --git-tag and makes them
// mutually exclusive.
void registerGitRefFlags(cmdline::Command& c);

// One file-version selector: a file ID, optionally ":" and a version number
// or "latest" (any case), which gives -1; the ID alone also gives -1.
// Throws zelk::Error.
ds::FileVersion getFileVersion(std::string_view selector);

// The selectors of a comma-separated text, in order; nothing for an empty
// text. Pieces are not trimmed. Throws zelk::Error.
std::vector<ds::FileVersion> getFileVersions(std::string_view selectors);

// "latest" for -1, else the number.
std::string parseVersion(std::int64_t version);

// The git reference of the running command: --git-commit's value, replaced
// by --git-branch when given, else by --git-tag when given.
std::string gitReference(cmdline::Command& c);

struct DeployRequest {
  std::string body;  // the JSON form of `deploy`
  ds::Deploy deploy;
};

// Sets the placement of a --validate value: "random", "all",
// "agents=<ids>" or "tag=<names>[:random|all]" (method words compare
// exactly). Throws zelk::Error.
void setDeployPlacement(ds::Deploy& d, std::string_view validate);

// Builds the request from the flags given on `c`. Only flags registered on
// `c` and given on its command line count; the placement is set only when
// --validate was given. Throws zelk::Error with the failure's own text
// before anything is sent.
DeployRequest getDeploy(cmdline::Command& c);

// The body for one group of a file deployment: the group's main file unless
// one was given, the given includes first, then the group's other current
// includes except the removed ones. `deploy` is a copy, so no group's merge
// reaches the next.
std::string manipulateDeployJson(const std::set<std::int64_t>& removed, const ds::ZEMGroup& group,
                                 ds::Deploy deploy);

// The directory a file is shown under: its dir and "/", or nothing for an
// empty dir or "/".
std::string fileDirPrefix(const ds::FileVersion& f);

// "Compiled on the following agents:" (not under -j), then one row per
// deploy state of the given answers, in order.
void printDeployStatus(const std::vector<ds::Deploy>& deploys, bool withoutGroupColumn);

}  // namespace zelk::cmd
