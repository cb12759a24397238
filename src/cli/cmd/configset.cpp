// The configuration-set family: named flag settings for one kind of
// component, attached through tags and ranked by weight, and the
// controller's defaults of every flag.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "pkg/ds/configset.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// -v/--fvp and -d/--delete act together, in the handlers.
struct ConfigSetFlags {
  // Flag names with their values: the initial settings on add, the settings to overwrite or append
  // on update.
  StringMap pairs;
  // Names to drop from a set. Read on update only, and only when --delete was given.
  std::vector<std::string> remove;
};

// A single instance for the whole run: the flag definitions below point into it, and the handlers
// read it once parsing has filled it.
ConfigSetFlags& configSetFlags() {
  static ConfigSetFlags f;
  return f;
}

// One definition serves both add and update, so -v means the same on each and writes to the same
// map.
const flagType<StringMap>& pairsFlag() {
  static const flagType<StringMap> d{
      "v", "fvp", "Flag and value pair (e.g. hb-rate=1s)", {}, &configSetFlags().pairs};
  return d;
}
const flagType<std::vector<std::string>>& removeFlag() {
  static const flagType<std::vector<std::string>> d{
      "d", "delete", "Delete a configuration flag from a config-set.", {}, &configSetFlags().remove};
  return d;
}

// Lists the settings as "flag=value" lines sorted by flag name. Pointers are sorted instead of the
// values, so the set keeps its own order and nothing is copied; they stay valid because the set is
// not changed here.
std::string valuesCell(const ds::ConfigSet& set) {
  std::vector<const ds::ConfigValue*> values;
  for (const auto& v : set.configs) values.push_back(&v);
  // The stable sort keeps repeated values of one flag in the order the set holds them.
  std::stable_sort(values.begin(), values.end(),
                   [](const ds::ConfigValue* a, const ds::ConfigValue* b) { return a->flag < b->flag; });
  std::vector<std::string> lines;
  for (const auto* v : values) lines.push_back(fmt::format("{}={}", v->flag, v->value));
  return joinLines(lines);
}

std::string tagsCell(const ds::ConfigSet& set) {
  std::vector<std::string> lines;
  for (const auto& t : set.tags) lines.push_back(nameID(t.name, t.id));
  return joinLines(lines);
}

// A member of a component in its plain "%v" text; <nil> when missing.
std::string memberText(const ds::FreeJson& component, const char* key) {
  // The component is free-form JSON, so it is written out as text and parsed again to look a
  // member up by name.
  const std::string text = ds::encode(component);
  const auto doc = ds::JsonDocument::parse(text);
  // A component that is no JSON object is treated like one lacking the member, and both show as
  // <nil>. The pointer leads into doc, so it must be used before doc goes away.
  const ds::JsonValue* member = doc.root().isObject() ? doc.root().find(key) : nullptr;
  return member ? ds::valueText(*member) : "<nil>";
}

// A component named edge1 with ID 7 shows as "edge1(7)"; without an ID it shows as "edge1(<nil>)".
std::string matchingCell(const ds::ConfigSet& set) {
  std::vector<std::string> lines;
  for (const auto& c : set.components)
    lines.push_back(fmt::format("{}({})", memberText(c, "name"), memberText(c, "id")));
  return joinLines(lines);
}

// The tags of -t, each carrying only its ID; on update an empty value
// clears them.
void setTags(ds::ConfigSet& set, std::string_view ids, bool emptyClears) {
  // The old tags are replaced, not extended: "-t 3,5" on a set tagged 1 leaves 3 and 5.
  set.tags = ds::List<ds::Tag>::present();
  // On update the list stays present but empty, which is what clears the tags. On add the empty
  // text goes on to splitIDs like any other.
  if (emptyClears && ids.empty()) return;
  for (std::string_view piece : splitIDs(ids)) {
    ds::Tag t;
    // parseInt gives a true result on failure and otherwise has stored the number in t.id.
    if (cmdline::parseInt(piece, t.id)) throw Error(fmt::format("{} is not a valid tag ID.", quote(piece)));
    set.tags.push_back(std::move(t));
  }
}

// The description shared by every verb of the family. -t is bound twice because an empty value
// clears the tags on update only. --type exists on add alone, so a set's type cannot be changed by
// a flag later, and -n exists on update alone, since add takes the name from its argument.
const Family<ds::ConfigSet>& configSets() {
  static const Family<ds::ConfigSet> f{
      .path = [](std::string_view id) { return calls().ConfigSets(id); },
      .word = "configSet",
      .missingTarget = "need at least a filter or ConfigSet ID",
      .noMatch = "no matching configSets found",
      .updateQuestion = "Update %d configSet(s)?",
      .deleteQuestion = "Delete %d configSet(s)?",
      .columns =
          {
              {"ID", &ds::ConfigSet::id},
              {"Name", &ds::ConfigSet::name},
              {"Type", &ds::ConfigSet::type},
              {"Values", valuesCell},
              {"Tags", tagsCell},
              {"Weight", &ds::ConfigSet::weight},
              {"Matching", matchingCell, Shown::Verbose},
              {"Created", &ds::ConfigSet::createdAt, Shown::Verbose},
              {"Updated", &ds::ConfigSet::updatedAt, Shown::Verbose},
          },
      .ownerType = "configset",
      .flags =
          {
              bindFieldWith<ds::ConfigSet, std::string>(
                  "t", "tags", "Comma separated tag IDs",
                  [](ds::ConfigSet& set, const std::string& ids) { setTags(set, ids, false); }, std::string(),
                  kAdd),
              bindFieldWith<ds::ConfigSet, std::string>(
                  "t", "tags", "Comma separated tag IDs",
                  [](ds::ConfigSet& set, const std::string& ids) { setTags(set, ids, true); }, std::string(),
                  kUpdate),
              bindField("w", "weight",
                        "Weight, arbitrary positive value where highest value have highest priority",
                        &ds::ConfigSet::weight),
              bindField("", "type", "", &ds::ConfigSet::type, std::string(), kAdd),
              bindField("n", "name", "Name", &ds::ConfigSet::name, std::string(), kUpdate),
          },
  };
  return f;
}

// Only the two component types are sent; the add's type comes from --type.
void checkType(const ds::ConfigSet& set) {
  if (!ds::ValidComponentType(set.type))
    throw Error(fmt::format("Invalid component type, should be one of {}", quote("agent,router")));
}

// Builds the new set in steps: the name from the argument, the settings from -v, then tags, weight
// and type from the bound flags. The type check has to follow applyFlags, because --type is not in
// the set before that.
void addConfigSets(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::ConfigSet set;
  set.name = args[0];
  // Marked present so that a set added without any -v carries an empty list, not a missing one.
  set.configs = ds::List<ds::ConfigValue>::present();
  for (const auto& [flag, value] : configSetFlags().pairs) {
    ds::ConfigValue v;
    v.flag = flag;
    v.value = value;
    set.configs.push_back(std::move(v));
  }
  applyFlags(configSets(), c, kAdd, set);
  checkType(set);
  add(configSets(), c, set);
}

// Removes the named flags, or else sets each pair: every value of that flag
// takes it, and a flag the set lacks is appended.
void applyValues(ds::ConfigSet& set, const StringMap& pairs, const std::set<std::string>* removed) {
  // A non-null `removed` means --delete was given; the function then returns before the pairs are
  // looked at. A name the set does not hold is simply not found, without an error.
  if (removed) {
    std::erase_if(set.configs, [&](const ds::ConfigValue& v) { return removed->contains(v.flag); });
    return;
  }
  for (const auto& [flag, value] : pairs) {
    bool found = false;
    for (auto& v : set.configs) {
      // The loop does not stop at the first match, so repeated values of one flag all change. With
      // a=1, b=2 in the set and the pairs a=5, c=3, the result is a=5, b=2, c=3.
      if (v.flag != flag) continue;
      v.value = value;
      found = true;
    }
    if (found) continue;
    ds::ConfigValue v;
    v.flag = flag;
    v.value = value;
    set.configs.push_back(std::move(v));
  }
}

void updateConfigSet(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = configSetFlags();
  // The optional separates "--delete not given" from "given with some names", which applyValues
  // receives as null or a pointer. The names go into a std::set, so repeats collapse and lookups
  // stay quick.
  std::optional<std::set<std::string>> removed;
  if (c.changed("delete")) removed.emplace(fl.remove.begin(), fl.remove.end());
  // update calls this back with a set to change. Bound flags are applied first, then the settings.
  // Update has no --type, so checkType here tests the type the set already had.
  update<ds::ConfigSet>(configSets(), c, args, [&](ds::ConfigSet& set) {
    applyFlags(configSets(), c, kUpdate, set);
    applyValues(set, fl.pairs, removed ? &*removed : nullptr);
    checkType(set);
  });
}

// A comma-separated default shows one element a line, each ending with its comma.
std::string defaultCell(std::string_view value) {
  // "a,b" becomes "a," and "b" on two lines; a value without a comma comes out unchanged.
  std::string out;
  for (char ch : value) {
    out += ch;
    if (ch == ',') out += '\n';
  }
  return out;
}

void defaultsConfigSets(cmdline::Command& c, const std::vector<std::string>&) {
  auto sets = decodeBody<std::vector<ds::ConfigSet>>(apiRequest("GET", calls().ConfigSetDefaults()));
  auto& s = state();
  // A sort given in the filter wins, and the controller's order is kept. Otherwise the sets are
  // grouped by type, and the stable sort leaves sets of one type in the order received.
  if (!s.filterMap.contains("sort")) {
    std::stable_sort(sets.begin(), sets.end(),
                     [](const ds::ConfigSet& a, const ds::ConfigSet& b) { return a.type < b.type; });
  }
  if (sets.empty()) checkNoMatch(c, 0, configSets().noMatch);
  TableRows rows;
  for (const auto& set : sets) {
    // One row per flag, with the type repeated on each; a set without settings adds no row.
    for (const auto& v : set.configs)
      rows.push_back({set.type, v.flag, cellText(v.overridable), defaultCell(v.value)});
  }
  ppTable({"Type", "Flag", "Overridable", "Default"}, rows);
}

}  // namespace

void registerConfigSet(cmdline::Command&) {
  auto& group = topLevel("configsets");
  Verbs verbs = standardVerbs(
      group, configSets(),
      {
          .list = VerbText{.shortHelp = "List configSets", .longHelp = "List configSets in the system."},
          .add = VerbText{.shortHelp = "Add new configSet", .longHelp = "Add a new configSet to the system."},
          .update = VerbText{.shortHelp = "Update a configSet", .longHelp = "Update an existing configSet."},
          .del = VerbText{.shortHelp = "Remove one or more configSet",
                          .longHelp = "Remove one or more configSets that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more ConfigSets details",
                              .longHelp = "Show all related information for a ConfigSet (JSON output)."},
      });
  // Add and update get their own handlers because -v and -d are not bound fields that applyFlags
  // could set. List, delete and inspect keep what standardVerbs gave them.
  verbs.add->run = handler(addConfigSets);
  RegisterCommandFlag(pairsFlag(), *verbs.add);
  verbs.update->run = handler(updateConfigSet);
  RegisterCommandFlag(pairsFlag(), *verbs.update);
  // Registered on update only, where updateConfigSet asks for "delete" by that name.
  RegisterCommandFlag(removeFlag(), *verbs.update);

  auto& def = subcommand(group, "defaults [configSet-id,... | -f]", {"def", "default"},
                         "Show default values for a particular component type.",
                         "Show default values for a particular component type, such as agent, router.",
                         cmdline::ArgRule::atMost(1), defaultsConfigSets);
  // Gives the command the selection flags; defaultsConfigSets looks in the resulting filter for a
  // sort.
  selectionFlags(def);
}

}  // namespace zelk::cmd
