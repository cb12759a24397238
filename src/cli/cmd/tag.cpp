// The tags family: list, add, delete, rename, inspect and the statistics of
// the agents that carry a tag.
#include <algorithm>
#include <cstdio>

#include "pkg/ds/agent.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

// "(%d)%s" per agent that carries the tag, one per line, however many.
std::string agentsCell(const ds::Tag& tag) {
  auto agents = fetchAll<ds::Agent>(calls().Agents() + "?tags.id=" + std::to_string(tag.id));
  std::vector<std::string> lines;
  for (const auto& a : agents) lines.push_back(idName(a.id, a.name));
  return joinLines(lines);
}

const Family<ds::Tag>& tags() {
  static const Family<ds::Tag> f{
      .path = [](std::string_view id) { return calls().Tags(id); },
      .word = "tag",
      .missingTarget = {},  // the pre-run checks guard this; none means every tag
      .noMatch = "no matching tags found",
      .updateQuestion = "Updating tag name, are you sure?",
      .deleteQuestion = "Delete %d tag(s)?",
      .columns =
          {
              {"ID", &ds::Tag::id},
              {"Name", &ds::Tag::name},
              {"Static", &ds::Tag::isStatic},
              {"Agents", agentsCell, Shown::Verbose},
              {"Created", &ds::Tag::createdAt, Shown::Verbose},
              {"Updated", &ds::Tag::updatedAt, Shown::Verbose},
              // Without the owner columns of system administrators, this
              // one tells system tags from organization tags.
              {"Owner", [](const ds::Tag& t) { return t.orgId != 0 ? "Organization" : "System"; },
               Shown::WithoutOwners},
          },
      .ownerType = "tag",
      // A system administrator whose lookup succeeds gets the two owner
      // columns even when it found no ownership.
      .padOwnerCells = true,
  };
  return f;
}

// A tag the client creates or renames carries only its name.
ds::Tag named(const std::string& name) {
  ds::Tag t;
  t.name = name;
  return t;
}

void addTags(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& s = state();
  for (const auto& name : args) {
    s.selectedIDs.insert(decodePlain<ds::Tag>(sendRecord("POST", calls().Tags(), named(name))).id);
  }
  s.showOnlySelected = true;
  list(tags(), c);
}

// One tag at a time: the name flag would give several tags the same name.
void updateTag(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = tags();
  auto list = resolveOrFail(f, args);
  if (list.size() > 1) throw Error("update only one tag at a time");
  if (!confirmed(f.updateQuestion, list.size())) return;
  for (const auto& tag : list) {
    const std::string& name = c.changed("name") ? state().name : tag.name;
    sendRecord("PUT", f.path(std::to_string(tag.id)), named(name));
  }
  closingList(f, c);
}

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
  printStatsTable(
      c, {"Tag ID", "Tag Name", "Agent ID", "Router ID", "ZEMGroup ID"}, all, [&](const ds::MorvaneStat& st) {
        const ds::Tag& tag = *tagOf[static_cast<std::size_t>(&st - all.data())];
        return std::vector<std::string>{std::to_string(tag.id), tag.name, std::to_string(st.agentId),
                                        std::to_string(st.routerId), std::to_string(st.zemGroupId)};
      });
}

}  // namespace

void registerTag(cmdline::Command&) {
  auto& group = topLevel("tags");
  auto verbs = standardVerbs(
      group, tags(),
      {
          .list = VerbText{.shortHelp = "List tags", .longHelp = "List the tags in the system."},
          .add = VerbText{.use = "add [Name ...]",
                          .shortHelp = "Add new tags",
                          .longHelp = "Add one or more tags, one per name.",
                          .args = cmdline::ArgRule::atLeast(1)},
          .update = VerbText{.use = "update [tag-id, | -f]",
                             .shortHelp = "Update a tag",
                             .longHelp = "Update an existing tag.",
                             .preRun = requireFlagsOrArgs},
          .del = VerbText{.shortHelp = "Remove one or more tags",
                          .longHelp = "Remove one or more tags that are not in use.",
                          .preRun = requireFilterFlagOrArg},
          .inspect = VerbText{.shortHelp = "Inspect tag details for one or more tags",
                              .longHelp = "Show the details of one or more tags as JSON.",
                              .preRun = requireFilterFlagOrArg},
      });
  verbs.add->run = handler(addTags);
  verbs.update->run = handler(updateTag);
  RegisterCommandFlag(nameFlag(), *verbs.update);

  statsCommand(
      group,
      VerbText{.use = "stats tag-id [-f]",
               .shortHelp = "Show statistics for tags",
               .longHelp = "Show the statistics of one or more tags: those that each agent is configured "
                           "to filter on,\nper tag for all agents that carry it.",
               .args = cmdline::ArgRule::atMost(1)},
      morvaneStatsTags);
}

}  // namespace zelk::cmd
