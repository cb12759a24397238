// The tag-mapping routes: routing targets whose entries each join one
// attribute of a client request (an ASN, an address range, a location, a
// header matched by an expression) to a tag and an optional weight. One
// template over the route record and its entry record gives every such
// family its command tree, body builder, list and mapping column; a family
// supplies its grammar and its words.
//
// The description lives in a function-local static of the family, whose
// `family.table` calls `mappingTable` with it.
//
// A route record has id, name, reject, subdecision, createdAt, updatedAt
// and its list of entries; an entry has tagId, weight and tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pkg/ds/enums.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/output.h"

namespace zelk::cmd {

// --subdecision and --reject, one descriptor each for every family that
// has them.
const flagType<std::string>& subdecisionFlag();
const flagType<bool>& rejectFlag();

// Where the body builder applies --subdecision.
enum class SubdecisionStep {
  BeforeMapping,          // right after --reject
  AfterMapping,           // after the mapping and the family's own step
  BeforeMappingOrdinary,  // right after --reject, and only on a route that is not a reject route
};

// `subdecision` from the --subdecision text; throws zelk::Error with the
// enumeration's message for an unknown word.
ds::Subdecision subdecisionFromFlag(std::string_view text);

// The help texts of one family's commands (Use, Short, Long).
struct MappingHelp {
  const char* listShort;
  const char* listLong;
  const char* addShort;
  const char* addLong;
  const char* updateUse;
  const char* updateShort;
  const char* updateLong;
  const char* deleteUse;
  const char* deleteShort;
  const char* deleteLong;
  const char* inspectUse;
  const char* inspectShort;
  const char* inspectLong;
};

template <class Route, class Entry>
struct MappingRoute {
  const char* command;    // the top-level command ("asnroutes")
  Family<Route> family;   // paths, messages and questions; the table is the template's
  const char* ownerType;  // the ownership resource type ("asnroute")
  const char* column;     // the mapping column's header ("ASN-To-Tags")
  ds::List<Entry> Route::*entries;

  // The mapping flags: one value and one CSV file ("asn", "asn-csv").
  const flagType<std::string>* valueFlag;
  const flagType<std::string>* csvFlag;
  // The family's grammar; each entry carries the route's ID and is read in
  // the route's reject state.
  std::vector<Entry> (*fromValue)(std::string_view value, const Route& route);
  std::vector<Entry> (*fromCSV)(const std::vector<CSVRecord>& records, const Route& route);
  // The entry's attribute as the column shows it ("8997", "Sweden(0)").
  std::string (*shown)(const Entry& e);
  // The entry's attribute in the message of a route that leaves the reject
  // state with an untagged entry, and the word for the family's entries:
  // "%s requires a tag, please update all %s's with a tag ID".
  std::string (*named)(const Entry& e);
  const char* entryWord;

  SubdecisionStep subdecisionStep = SubdecisionStep::BeforeMapping;
  // The family's own step, right after the mapping (nullptr for none).
  void (*afterMapping)(cmdline::Command& c, Route& route) = nullptr;
  // Cells shown under -v between the subdecision and the times.
  std::vector<std::pair<const char*, std::string (*)(const Route&)>> verboseColumns{};

  MappingHelp help;
};

// The mapping cell of one route: one line for each of the first ten
// entries, the weight shown when the subdecision is Weight or under -v;
// from ten entries on (so at exactly ten too) a last line counts the
// entries beyond ten. No line break ends the cell.
template <class Route, class Entry>
std::string mappingColumn(const MappingRoute<Route, Entry>& m, const Route& r) {
  constexpr std::size_t kShown = 10;
  const bool weight = r.subdecision == ds::Subdecision::Weight || state().verbose;
  const auto& entries = r.*m.entries;
  std::string cell;
  for (std::size_t i = 0; i < entries.size() && i < kShown; ++i) {
    const Entry& e = entries[i];
    if (i) cell += '\n';
    cell += m.shown(e);
    if (!r.reject) {
      cell += fmt::format(":{}({})", e.tagId, e.tag.name);
      if (weight) cell += fmt::format("~{}", e.weight);
    }
  }
  if (entries.size() >= kShown) cell += fmt::format("\n...({} more entries)", entries.size() - kShown);
  return cell;
}

template <class Route, class Entry>
Table mappingTable(const MappingRoute<Route, Entry>& m, const std::vector<const Route*>& routes) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "Name", "Reject", m.column, "Subdecision"};
  if (verbose) {
    for (const auto& [header, cell] : m.verboseColumns) t.headers.emplace_back(header);
    t.headers.insert(t.headers.end(), {"Created", "Updated"});
  }
  Owners owners = ownershipHeaders(m.ownerType);
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  t.rows.reserve(routes.size());
  for (const Route* r : routes) {
    TableRow row{std::to_string(r->id), r->name, r->reject ? "true" : "false", mappingColumn(m, *r),
                 std::string(ds::toString(r->subdecision))};
    if (verbose) {
      for (const auto& [header, cell] : m.verboseColumns) row.push_back(cell(*r));
      row.push_back(formatTime(r->createdAt));
      row.push_back(formatTime(r->updatedAt));
    }
    auto cells = addOwnersToOutput(owners.ownerships, r->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

// The mapping of a route being sent: unchanged without the mapping flags,
// otherwise the entries of the value, then those of the file, in place of
// every old entry.
template <class Route, class Entry>
ds::List<Entry> mappingFromFlags(const MappingRoute<Route, Entry>& m, cmdline::Command& c, const Route& r) {
  const bool value = c.changed(std::string(m.valueFlag->Long));
  const bool csv = c.changed(std::string(m.csvFlag->Long));
  if (!value && !csv) return r.*m.entries;
  ds::List<Entry> out = ds::List<Entry>::present();
  if (value) {
    auto entries = m.fromValue(*m.valueFlag->Val, r);
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  if (csv) {
    auto entries = m.fromCSV(getLinesFromCSV(*m.csvFlag->Val), r);
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  return out;
}

// The body builder: the given flags applied to a copy of the route, in the
// order that decides which of several faults is reported, then sent.
// Throws zelk::Error; nothing is sent for a route whose steps fail.
template <class Route, class Entry>
std::string addUpdateMappingRoute(const MappingRoute<Route, Entry>& m, cmdline::Command& c,
                                  std::string_view method, std::string_view path, const Route& given) {
  Route r = given;
  if (c.changed("name")) r.name = state().name;
  const bool rejectGiven = c.changed(std::string(rejectFlag().Long));
  if (rejectGiven) r.reject = *rejectFlag().Val;
  const auto subdecision = [&] {
    if (c.changed(std::string(subdecisionFlag().Long)))
      r.subdecision = subdecisionFromFlag(*subdecisionFlag().Val);
  };
  if (m.subdecisionStep == SubdecisionStep::BeforeMapping ||
      (m.subdecisionStep == SubdecisionStep::BeforeMappingOrdinary && !r.reject))
    subdecision();
  r.*m.entries = mappingFromFlags(m, c, r);
  if (m.afterMapping) m.afterMapping(c, r);
  if (m.subdecisionStep == SubdecisionStep::AfterMapping) subdecision();
  // A route that leaves the reject state needs a tag in every entry.
  if (rejectGiven && r.id != 0 && !r.reject) {
    for (const Entry& e : r.*m.entries) {
      if (e.tagId == 0)
        throw Error(
            fmt::format("{} requires a tag, please update all {}'s with a tag ID", m.named(e), m.entryWord));
    }
  }
  return apiRequest(method, path, ds::encode(r));
}

// Adds the family's list, add, update, delete and inspect commands below
// its top-level command. Returns add and update, for a family's own flags.
struct MappingCommands {
  cmdline::Command* add;
  cmdline::Command* update;
};

template <class Route, class Entry>
MappingCommands registerMappingRoute(const MappingRoute<Route, Entry>& route) {
  // The description is a static of its family, so the handlers keep its address.
  const MappingRoute<Route, Entry>* m = &route;
  auto& group = topLevel(m->command);
  const MappingHelp& h = m->help;

  auto& ls = subcommand(group, "list", {"ls", "l"}, h.listShort, h.listLong, cmdline::ArgRule::none(),
                        [m](cmdline::Command& c, const std::vector<std::string>&) { list(m->family, c); });
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& add = subcommand(group, "add [Name]", {"a"}, h.addShort, h.addLong, cmdline::ArgRule::exact(1),
                         [m](cmdline::Command& c, const std::vector<std::string>& args) {
                           Route r;
                           r.name = args[0];
                           auto created =
                               decodeBody<Route>(addUpdateMappingRoute(*m, c, "POST", m->family.path({}), r));
                           auto& s = state();
                           s.selectedIDs.insert(created.id);
                           s.showOnlySelected = true;
                           list(m->family, c);
                         });
  RegisterCommandFlag(*m->valueFlag, add);
  RegisterCommandFlag(*m->csvFlag, add);
  RegisterCommandFlag(subdecisionFlag(), add);
  RegisterCommandFlag(rejectFlag(), add);

  auto& upd = subcommand(group, h.updateUse, {"u"}, h.updateShort, h.updateLong, cmdline::ArgRule::atMost(1),
                         [m](cmdline::Command& c, const std::vector<std::string>& args) {
                           auto routes = resolveOrFail(m->family, args);
                           if (!confirmed(m->family.updateQuestion, routes.size())) return;
                           for (const Route& r : routes)
                             addUpdateMappingRoute(*m, c, "PUT", m->family.path(std::to_string(r.id)), r);
                           // The changed routes are listed even when a change
                           // took them out of the filter.
                           state().filterMap.clear();
                           list(m->family, c);
                         });
  upd.preRun = requireFlags;
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(*m->valueFlag, upd);
  RegisterCommandFlag(*m->csvFlag, upd);
  RegisterCommandFlag(subdecisionFlag(), upd);
  RegisterCommandFlag(yesFlag(), upd);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(rejectFlag(), upd);
  RegisterCommandFlag(acceptEmptyFlag(), upd);

  auto& del = subcommand(
      group, h.deleteUse, {"d", "del", "rm"}, h.deleteShort, h.deleteLong, cmdline::ArgRule::atMost(1),
      [m](cmdline::Command& c, const std::vector<std::string>& args) { remove(m->family, c, args); });
  selectionFlags(del, true);

  auto& insp =
      subcommand(group, h.inspectUse, {"i"}, h.inspectShort, h.inspectLong, cmdline::ArgRule::atMost(1),
                 [m](cmdline::Command&, const std::vector<std::string>& args) { inspect(m->family, args); });
  selectionFlags(insp);
  useInspectUsage(insp);
  return {&add, &upd};
}

}  // namespace zelk::cmd
