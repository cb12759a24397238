// The tag-mapping routes: routing targets whose entries each join one
// attribute of a client request (an ASN, an address range, a location, a
// header matched by an expression) to a tag and an optional weight. One
// template over the route record and its entry record gives every such
// family its command tree, columns, body builder and mapping column; a
// family supplies its grammar, its words and its departures.
//
// A route record inherits ds::MappingRouteHead (id, name, reject,
// subdecision, createdAt, updatedAt) and adds its list of entries; an entry
// has tagId, weight and tag.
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

namespace zelk::cmd {

// --subdecision and --reject: one descriptor each for every family that
// has them.
const flagType<std::string>& subdecisionFlag();
const flagType<bool>& rejectFlag();

// `subdecision` from the --subdecision text; throws zelk::Error with the
// enumeration's message for an unknown word.
ds::Subdecision subdecisionFromFlag(std::string_view text);

// Where the body builder applies --subdecision.
enum class SubdecisionStep {
  BeforeMapping,          // right after --reject
  AfterMapping,           // after the mapping and the family's own step
  BeforeMappingOrdinary,  // right after --reject, and only on a route that is not a reject route
};

template <class Route, class Entry>
struct MappingRoute {
  const char* command;  // the top-level command ("asnroutes")
  // Paths, words, messages and the owner type; the template adds the columns.
  Family<Route> family;
  const char* column;  // the mapping column's header ("ASN-To-Tags")
  ds::List<Entry> Route::*entries;

  // The mapping flags: one value and one CSV file ("asn", "asn-csv").
  const flagType<std::string>* valueFlag;
  const flagType<std::string>* csvFlag;
  // The family's grammar: each entry carries the route's ID and is read in
  // the route's reject state. Throw zelk::Error.
  std::vector<Entry> (*fromValue)(std::string_view value, const Route& route);
  std::vector<Entry> (*fromCSV)(const std::vector<CSVRecord>& records, const Route& route);
  // The entry's attribute as the column shows it ("8997", "Sweden(0)"); an
  // ordinary route's line continues with ":tag(name)" and "~weight".
  std::string (*shown)(const Entry& e);
  // The entry's attribute in the message of a route that leaves the reject
  // state with an untagged entry, and the word for the family's entries:
  // "%s requires a tag, please update all %s's with a tag ID".
  std::string (*named)(const Entry& e);
  const char* entryWord;

  SubdecisionStep subdecisionStep = SubdecisionStep::BeforeMapping;
  // The family's own step, right after the mapping (nullptr for none).
  void (*afterMapping)(cmdline::Command& c, Route& route) = nullptr;
  // Columns shown under -v between the subdecision and the times.
  std::vector<Column<Route>> verboseColumns{};

  // The help texts of the five verbs (use, short and long help).
  VerbTexts help;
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
      cell += ":" + idParenName(e.tagId, e.tag.name);
      if (weight) cell += fmt::format("~{}", e.weight);
    }
  }
  if (entries.size() >= kShown) cell += fmt::format("\n...({} more entries)", entries.size() - kShown);
  return cell;
}

// The mapping of a route being sent: unchanged without the mapping flags,
// otherwise the entries of the value, then those of the file, in place of
// every old entry. The file is read anew for every route.
template <class Route, class Entry>
ds::List<Entry> mappingFromFlags(const MappingRoute<Route, Entry>& m, cmdline::Command& c, const Route& r) {
  const bool value = c.changed(m.valueFlag->Long);
  const bool csv = c.changed(m.csvFlag->Long);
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

// The body builder's steps over a route about to be sent (a new one holding
// only its name, or one as fetched), in the order that decides which of
// several faults is reported. Throws zelk::Error; the route is then not sent.
template <class Route, class Entry>
void applyMappingFlags(const MappingRoute<Route, Entry>& m, cmdline::Command& c, Route& r) {
  if (c.changed("name")) r.name = state().name;
  const bool rejectGiven = c.changed(rejectFlag().Long);
  if (rejectGiven) r.reject = *rejectFlag().Val;
  const auto subdecision = [&] {
    if (c.changed(subdecisionFlag().Long)) r.subdecision = subdecisionFromFlag(*subdecisionFlag().Val);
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
}

// Completes the family's columns and adds its list, add, update, delete and
// inspect commands below its top-level command, the mapping flags on add
// and update. Returns the commands, for a family's own flags. The
// description must outlive the commands (a static of its family).
template <class Route, class Entry>
Verbs registerMappingRoute(MappingRoute<Route, Entry>& route) {
  const MappingRoute<Route, Entry>* m = &route;
  auto& cols = route.family.columns;
  cols = {
      {"ID", &Route::id},
      {"Name", &Route::name},
      {"Reject", &Route::reject},
      {m->column, [m](const Route& r) { return mappingColumn(*m, r); }},
      {"Subdecision", [](const Route& r) { return std::string(ds::toString(r.subdecision)); }},
  };
  cols.insert(cols.end(), route.verboseColumns.begin(), route.verboseColumns.end());
  cols.push_back({"Created", &Route::createdAt, Shown::Verbose});
  cols.push_back({"Updated", &Route::updatedAt, Shown::Verbose});

  Verbs verbs = standardVerbs(topLevel(m->command), m->family, m->help);
  verbs.add->run = handler([m](cmdline::Command& c, const std::vector<std::string>& args) {
    Route r;
    r.name = args[0];
    applyMappingFlags(*m, c, r);
    add(m->family, c, r);
  });
  verbs.update->run = handler([m](cmdline::Command& c, const std::vector<std::string>& args) {
    update<Route>(m->family, c, args, [m, &c](Route& r) { applyMappingFlags(*m, c, r); });
  });
  RegisterCommandFlag(nameFlag(), *verbs.update);
  for (cmdline::Command* c : {verbs.add, verbs.update}) {
    RegisterCommandFlag(*m->valueFlag, *c);
    RegisterCommandFlag(*m->csvFlag, *c);
    RegisterCommandFlag(subdecisionFlag(), *c);
    RegisterCommandFlag(rejectFlag(), *c);
  }
  return verbs;
}

}  // namespace zelk::cmd
