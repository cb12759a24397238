// The one flow that every resource family follows: target resolver, list,
// inspect, add, update and delete over the process-wide selection state.
// A family declares a `Family<R>` (paths, words, messages, columns) and
// calls these functions from its handlers; departures live in the family.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pkg/json/json.h"
#include "src/cli/core/core.h"
#include "src/cli/core/output.h"
#include "src/cli/core/ownership.h"
#include "src/cli/core/prompt.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

// Headers and rows of one listing.
struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

template <class R>
struct Family {
  // The collection path, or a record's path when the ID text is not empty.
  std::function<std::string(std::string_view id)> path;
  std::string missingTarget;  // resolver without filter and argument; empty: take the whole list
  std::string noMatch;        // list with -f that shows no row
  std::string updateQuestion;  // may hold one %d, the number of records
  bool updateClearsFilter = false;
  std::string deleteQuestion;  // holds one %d
  // The listing's table over the records to show, in order; fetches what it
  // needs of other records once per listing.
  std::function<Table(const std::vector<const R*>&)> table;
};

// Parses one ID piece of a selection argument with the integer parser's message.
std::int64_t parseID(std::string_view piece);
// Splits a selection argument at every ",".
std::vector<std::string_view> splitIDs(std::string_view arg);
// A question with an optional %d filled with the count.
std::string fillCount(std::string_view question, std::size_t n);
// Entries joined by line breaks, at most `cap` of them, then a line that
// counts the rest: "...(%d more entries)".
std::string joinCapped(const std::vector<std::string>& entries, std::size_t cap);
// Adds a subcommand with its aliases, argument rule and handler.
cmdline::Command& subcommand(cmdline::Command& parent, const char* use, std::initializer_list<const char*> aliases,
                             const char* shortHelp, const char* longHelp, cmdline::ArgRule rule, Run run);
// The selection flags of a command that acts on chosen records: -f and
// --accept-empty, and -y for a command that asks first.
void selectionFlags(cmdline::Command& c, bool yes = false);

// Was -f/--filter given on the running command?
bool filterGiven(cmdline::Command& c);

// The target resolver: the filtered list, then the argument's IDs not in it,
// one request each; every ID goes into `selectedIDs`.
template <class R>
std::vector<R> resolve(const Family<R>& f, const std::vector<std::string>& args) {
  auto& s = state();
  if (s.filterMap.empty() && args.empty()) {
    if (!f.missingTarget.empty()) throw Error(f.missingTarget);
  }
  s.showOnlySelected = true;
  std::vector<R> out;
  if (!s.filterMap.empty() || (args.empty() && f.missingTarget.empty())) {
    out = ds::decode<std::vector<R>>(apiRequest("GET", f.path({})));
  }
  if (!args.empty()) {
    for (std::string_view piece : splitIDs(args[0])) {
      std::int64_t id = parseID(piece);
      if (std::any_of(out.begin(), out.end(), [&](const R& r) { return r.id == id; })) continue;
      out.push_back(ds::decode<R>(apiRequest("GET", f.path(piece))));
    }
  }
  for (const R& r : out) s.selectedIDs.insert(r.id);
  if (out.empty() && !s.acceptEmpty) throw Error("requested item(s) does not exists");
  return out;
}

// Resolver failures keep their own text in the handlers.
template <class R>
std::vector<R> resolveOrFail(const Family<R>& f, const std::vector<std::string>& args) {
  try {
    return resolve(f, args);
  } catch (const ds::DecodeError& e) {
    throw Error(e.what());
  }
}

// Sorts by ID unless the filter holds "sort", and keeps the selected rows.
// The pointers are sorted, not the records: moving thousands of large
// records through a merge sort cost more than decoding them.
template <class R>
std::vector<const R*> shownRecords(std::vector<R>& records) {
  auto& s = state();
  std::vector<const R*> shown;
  shown.reserve(records.size());
  for (const R& r : records) {
    if (s.showOnlySelected && !s.selectedIDs.contains(r.id)) continue;
    shown.push_back(&r);
  }
  if (!s.filterMap.contains("sort")) {
    std::stable_sort(shown.begin(), shown.end(), [](const R* a, const R* b) { return a->id < b->id; });
  }
  return shown;
}

// Fails with the family's no-match text when a filtered listing shows nothing.
void checkNoMatch(cmdline::Command& c, std::size_t rows, const std::string& noMatch);

// The records of a listing, decoded while the answer arrives; when that
// gives up, the whole body is decoded and its fault reported.
template <class R>
std::vector<R> fetchList(const Family<R>& f) {
  ds::ListDecoder<std::vector<R>> early;
  std::string body = apiRequestWatched(
      "GET", f.path({}),
      [&early](std::string_view received, std::size_t announced) { early.feed(received, announced); });
  if (auto records = early.finish(body)) return std::move(*records);
  return decodeBody<std::vector<R>>(body);
}

template <class R>
void list(const Family<R>& f, cmdline::Command& c) {
  auto records = fetchList(f);
  auto shown = shownRecords(records);
  Table t = f.table(shown);
  checkNoMatch(c, t.rows.size(), f.noMatch);
  ppTable(t.headers, t.rows);
}

// The list that closes a change: fetched without the filter query, so that
// a record the change moved out of the filter still shows; the selection
// limits it to the changed records.
template <class R>
void listChanged(const Family<R>& f, cmdline::Command& c) {
  state().filterMap.clear();
  list(f, c);
}

template <class R>
void inspect(const Family<R>& f, const std::vector<std::string>& args) {
  // An empty selection (--accept-empty) prints [], not null.
  ds::List<R> records(resolveOrFail(f, args));
  ppInspect(records);
}

// Asks the question as it is, unless -y; false means: stop without output.
// A question that shows values of records or flags goes through this form,
// so that a "%d" inside a value stays as it is.
bool confirmed(std::string_view question);
// The same for a fixed question template: its %d is filled with the count.
bool confirmed(std::string_view questionTemplate, std::size_t n);

template <class R>
void update(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args,
            const std::function<void(R&)>& apply) {
  auto records = resolveOrFail(f, args);
  if (!confirmed(f.updateQuestion, records.size())) return;
  for (R& r : records) {
    apply(r);
    apiRequest("PUT", f.path(std::to_string(r.id)), ds::encode(r));
  }
  if (f.updateClearsFilter) state().filterMap.clear();
  list(f, c);
}

template <class R>
void remove(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args) {
  auto records = resolveOrFail(f, args);
  if (!confirmed(f.deleteQuestion, records.size())) return;
  for (const R& r : records) apiRequest("DELETE", f.path(std::to_string(r.id)));
  printRemoved(records.size());
  auto& s = state();
  s.filterMap.clear();
  s.showOnlySelected = false;
  s.emptyListAllowed = true;
  list(f, c);
}

// POSTs the record and lists the created one alone.
template <class R>
void add(const Family<R>& f, cmdline::Command& c, const R& record) {
  auto created = decodeBody<R>(apiRequest("POST", f.path({}), ds::encode(record)));
  auto& s = state();
  s.selectedIDs.insert(created.id);
  s.showOnlySelected = true;
  list(f, c);
}

}  // namespace zelk::cmd
