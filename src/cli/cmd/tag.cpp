// The tags family: list, add, delete, rename, inspect and the statistics of
// the agents that carry a tag.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/json/json.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "src/cli/core/family.h"
#include "src/cli/core/families.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

// "(%d)%s" per agent that carries the tag, one per line, however many.
std::string agentsCell(std::int64_t tagID) {
  std::string path = calls().Agents() + "?tags.id=" + std::to_string(tagID);
  auto agents = decodeBody<std::vector<ds::Agent>>(apiRequest("GET", path, {}, true));
  std::string cell;
  for (const auto& a : agents) {
    if (!cell.empty()) cell += '\n';
    cell += fmt::format("({}){}", a.id, a.name);
  }
  return cell;
}

Table tagTable(const std::vector<const ds::Tag*>& tags) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "Name", "Static"};
  if (verbose) t.headers.insert(t.headers.end(), {"Agents", "Created", "Updated"});
  // A system administrator whose lookup succeeds gets the two owner columns,
  // even when it found no ownership (then with empty cells); everyone else
  // gets the one Owner column that tells system tags from organization tags.
  Owners owners = ownershipHeaders("tag");
  const bool ownerColumns = !owners.headers.empty();
  if (ownerColumns) {
    t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  } else {
    t.headers.emplace_back("Owner");
  }
  t.rows.reserve(tags.size());
  for (const ds::Tag* tag : tags) {
    TableRow row{std::to_string(tag->id), tag->name, tag->isStatic ? "true" : "false"};
    if (verbose) {
      row.push_back(agentsCell(tag->id));
      row.push_back(formatTime(tag->createdAt));
      row.push_back(formatTime(tag->updatedAt));
    }
    if (ownerColumns) {
      auto cells = addOwnersToOutput(owners.ownerships, tag->id);
      if (cells.empty()) cells = {"", ""};
      row.insert(row.end(), cells.begin(), cells.end());
    } else {
      row.emplace_back(tag->orgId != 0 ? "Organization" : "System");
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Tag>& tags() {
  static const Family<ds::Tag> f{
      .path = [](std::string_view id) { return calls().Tags(id); },
      .missingTarget = {},  // the pre-run checks guard this; none means every tag
      .noMatch = "no matching tags found",
      .updateQuestion = "Updating tag name, are you sure?",
      .deleteQuestion = "Delete %d tag(s)?",
      .table = tagTable,
  };
  return f;
}

void listTags(cmdline::Command& c, const std::vector<std::string>&) { list(tags(), c); }

// A tag the client creates or renames carries only its name.
std::string nameBody(const std::string& name) {
  ds::Tag t;
  t.name = name;
  return ds::encode(t);
}

void addTags(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& s = state();
  for (const auto& name : args) {
    std::string body = apiRequest("POST", calls().Tags(), nameBody(name));
    try {
      s.selectedIDs.insert(ds::decode<ds::Tag>(body).id);
    } catch (const ds::DecodeError& e) {
      throw Error(e.what());
    }
  }
  s.showOnlySelected = true;
  listTags(c, {});
}

void deleteTags(cmdline::Command& c, const std::vector<std::string>& args) { remove(tags(), c, args); }

// One tag at a time: the name flag would give several tags the same name.
void updateTag(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = tags();
  auto list = resolveOrFail(f, args);
  if (list.size() > 1) throw Error("update only one tag at a time");
  if (!confirmed(f.updateQuestion, list.size())) return;
  for (const auto& tag : list) {
    const std::string& name = c.changed("name") ? state().name : tag.name;
    apiRequest("PUT", f.path(std::to_string(tag.id)), nameBody(name));
  }
  // The renamed tag may no longer match the filter; the list shows it anyway.
  state().filterMap.clear();
  listTags(c, {});
}

void inspectTags(cmdline::Command&, const std::vector<std::string>& args) { inspect(tags(), args); }

void morvaneStatsTags(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& s = state();
  // The filter narrows the statistics, never the tags: every tag, or the
  // argument's, is taken without it.
  auto filter = std::exchange(s.filterMap, {});
  auto list = resolveOrFail(tags(), args);
  s.showOnlySelected = true;
  s.filterMap = std::move(filter);
  std::stable_sort(list.begin(), list.end(), [](const ds::Tag& a, const ds::Tag& b) { return a.id < b.id; });

  std::vector<ds::MorvaneStat> all;
  std::vector<const ds::Tag*> tagOf;  // the tag of each series in `all`
  for (const auto& tag : list) {
    auto series = getMorvaneStatsForArg(
        [](std::string_view id, std::string_view agg) { return calls().TagsStats(id, agg); }, c,
        std::to_string(tag.id));
    for (auto& st : series) {
      all.push_back(std::move(st));
      tagOf.push_back(&tag);
    }
  }
  printStatsTable(c, {"Tag ID", "Tag Name", "Agent ID", "Router ID", "ZEMGroup ID"}, all,
                  [&](const ds::MorvaneStat& st) {
                    const ds::Tag& tag = *tagOf[static_cast<std::size_t>(&st - all.data())];
                    return std::vector<std::string>{std::to_string(tag.id), tag.name, std::to_string(st.agentId),
                                                    std::to_string(st.routerId), std::to_string(st.zemGroupId)};
                  });
}

}  // namespace

void registerTag(cmdline::Command&) {
  auto& group = topLevel("tags");
  const auto atMostOne = cmdline::ArgRule::atMost(1);

  auto& ls = subcommand(group, "list", {"ls", "l"}, "List tags", "List the tags in the system.", cmdline::ArgRule::none(),
                 listTags);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  subcommand(group, "add [Name ...]", {"a"}, "Add new tags", "Add one or more tags, one per name.",
      cmdline::ArgRule::atLeast(1), addTags);

  auto& del = subcommand(group, "delete [tag-id,... | -f]", {"d", "del", "rm"}, "Remove one or more tags",
                  "Remove one or more tags that are not in use.", atMostOne, deleteTags);
  del.preRun = requireFilterFlagOrArg;
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);
  RegisterCommandFlag(yesFlag(), del);

  auto& upd = subcommand(group, "update [tag-id, | -f]", {"u"}, "Update a tag", "Update an existing tag.", atMostOne,
                  updateTag);
  upd.preRun = requireFlagsOrArgs;
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(acceptEmptyFlag(), upd);
  RegisterCommandFlag(yesFlag(), upd);

  auto& insp = subcommand(group, "inspect [tag-id,... | -f]", {"i"}, "Inspect tag details for one or more tags",
                   "Show the details of one or more tags as JSON.", atMostOne, inspectTags);
  insp.preRun = requireFilterFlagOrArg;
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
  useInspectUsage(insp);

  auto& stats = subcommand(group, "stats tag-id [-f]", {"s", "stat"}, "Show statistics for tags",
                    "Show the statistics of one or more tags: those that each agent is configured to filter on,\n"
                    "per tag for all agents that carry it.",
                    atMostOne, morvaneStatsTags);
  RegisterCommandFlag(filterFlag(), stats);
  RegisterCommandFlag(aggregationFlag(), stats);
  RegisterCommandFlag(rawFlag(), stats);
  RegisterCommandFlag(verboseFlag(), stats);
}

}  // namespace zelk::cmd
