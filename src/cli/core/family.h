// The family skeleton: every resource family is data that this header turns
// into commands. A family describes itself once in a `Family<R>`:
//
//   - `path`: the collection path of the endpoint catalogue, or a record's
//     path when given an ID text ("" gives the collection);
//   - the words of its messages: `missingTarget` (resolver without filter
//     and argument; empty: take the whole list), `noMatch` (a list with -f
//     that shows no row), `updateQuestion` (an optional %d: the count),
//     `updateWarning` (text before it, from the records) and `deleteQuestion`;
//   - `columns`: the listing's column table (header, cell, when shown) and
//     `ownerType`, the resource word of the owner columns that system
//     administrators see after the family's own;
//   - `flags`: flags bound to record fields, applied only when given (see
//     `bindField`, `bindFieldWith`, `clearFlag`), and `fromArgument`, which fills a new
//     record from the add command's argument.
//
// `standardVerbs` then adds list, add, update, delete and inspect with their
// standard flags, argument rules, pre-run checks and handlers, and returns the
// commands so that the family adds its departures: extra flags, extra
// subcommands or a handler of its own (`c.run = handler(...)`), which may
// call the steps below (`resolve`, `list`, `closingList`, `sendRecord`, ...).
//
// The selection state (`filterMap`, `selectedIDs`, `showOnlySelected`,
// `emptyListAllowed`) lives in `state()` for the one command of the process.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/json/json.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"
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

// What the cells of one listing may look at besides their record.
struct Listing {
  Owners owners;  // the ownerships of the family's owner type, for system administrators
};

// When a column is shown.
enum class Shown {
  Always,
  Verbose,        // only with -v/--verbose
  Plain,          // only without -v/--verbose
  WithoutOwners,  // only when the owner columns are not shown
};

// One column of a listing.
template <class R>
struct Column {
  using Show = Shown;
  using Cell = std::function<std::string(const R&, const Listing&)>;

  std::string header;
  Cell cell;
  Show show = Show::Always;

  // The cell is a member of the record (text, integer, boolean, point in
  // time) or a function of the record, optionally also of the listing.
  template <class F>
  Column(std::string h, F f, Show s = Show::Always)
      : header(std::move(h)), cell(makeCell(std::move(f))), show(s) {}

 private:
  template <class F>
  static Cell makeCell(F f) {
    if constexpr (std::is_member_object_pointer_v<F>) {
      return [f](const R& r, const Listing&) { return cellText(r.*f); };
    } else if constexpr (std::is_invocable_r_v<std::string, F, const R&, const Listing&>) {
      return f;
    } else {
      static_assert(std::is_invocable_r_v<std::string, F, const R&>,
                    "a cell is a member or a function of the record");
      return [f = std::move(f)](const R& r, const Listing&) { return f(r); };
    }
  }
};

// The verbs a bound flag belongs to.
enum Verb : unsigned { kAdd = 1, kUpdate = 2, kAddUpdate = 3 };

// A flag bound to the record: registered on the add and/or update command,
// and applied to a record by the body builder.
template <class R>
struct BoundFlag {
  unsigned verbs = kAddUpdate;
  std::string name;     // the long name, whose "changed" state decides
  bool clears = false;  // a clear-flag: applied after the stored values
  std::function<void(cmdline::Command&)> add;
  // Stores the flag's current value in the record.
  std::function<void(cmdline::Command&, R&)> apply;
};

// A flag of kind T (text, integer, boolean, list of texts) whose value `set`
// stores in the record when given (a conversion, a nested member); it may
// throw zelk::Error.
template <class R, class T>
BoundFlag<R> bindFieldWith(std::string_view shortName, std::string_view longName, std::string_view help,
                           std::function<void(R&, const T&)> set, T def = T{}, unsigned verbs = kAddUpdate) {
  auto value = std::make_shared<T>(def);
  BoundFlag<R> b;
  b.verbs = verbs;
  b.name = std::string(longName);
  // The descriptor's texts are views: keep them with the flag.
  auto texts = std::make_shared<std::array<std::string, 3>>(
      std::array<std::string, 3>{std::string(shortName), std::string(longName), std::string(help)});
  b.add = [texts, value, def](cmdline::Command& c) {
    RegisterCommandFlag(flagType<T>{(*texts)[0], (*texts)[1], (*texts)[2], def, value.get()}, c);
  };
  b.apply = [value, set = std::move(set)](cmdline::Command&, R& r) { set(r, *value); };
  return b;
}

// The same for a value that goes into the record's member as it is.
template <class R, class T>
BoundFlag<R> bindField(std::string_view shortName, std::string_view longName, std::string_view help,
                       T R::*member, T def = T{}, unsigned verbs = kAddUpdate) {
  return bindFieldWith<R, T>(
      shortName, longName, help, [member](R& r, const T& v) { r.*member = v; }, std::move(def), verbs);
}

// A shared descriptor (one that several families register) bound to the
// record: `set` stores its value when given.
template <class R, class T>
BoundFlag<R> bindDescriptor(const flagType<T>& d, std::function<void(R&, const T&)> set,
                            unsigned verbs = kAddUpdate) {
  BoundFlag<R> b;
  b.verbs = verbs;
  b.name = std::string(d.Long);
  b.add = [&d](cmdline::Command& c) { RegisterCommandFlag(d, c); };
  b.apply = [&d, set = std::move(set)](cmdline::Command&, R& r) { set(r, *d.Val); };
  return b;
}

// A switch that clears what the record holds (`clear`) when given as true;
// applied after the stored values.
template <class R>
BoundFlag<R> clearFlag(std::string_view longName, std::string_view help, std::function<void(R&)> clear,
                       unsigned verbs = kUpdate) {
  auto b = bindFieldWith<R, bool>(
      "", longName, help,
      [clear = std::move(clear)](R& r, const bool& on) {
        if (on) clear(r);
      },
      false, verbs);
  b.clears = true;
  return b;
}

template <class R>
struct Family {
  // The collection path, or a record's path when the ID text is not empty.
  std::function<std::string(std::string_view id)> path{};
  // The word of the usage lines: "update [<word>-id,... | -f]".
  std::string word{};
  std::string missingTarget{};   // resolver without filter and argument; empty: take the whole list
  std::string noMatch{};         // list with -f that shows no row
  std::string updateQuestion{};  // may hold one %d, the number of records
  std::string deleteQuestion{};  // holds one %d
  // Text shown before the update question, from the flags given and the
  // records chosen (what the change may do to them); none when empty.
  std::function<std::string(cmdline::Command&, const std::vector<R>&)> updateWarning{};

  std::vector<Column<R>> columns{};
  // The JSON keys of the record that the listing reads (its cells,
  // fetchForRows and table), "id" aside, as key paths ("config.host" reads
  // the member host of config); the listing decodes no other field. Empty:
  // it decodes every field. `verboseKeys`: those that only -v reads.
  std::vector<std::string> listKeys{};
  std::vector<std::string> verboseKeys{};
  // The resource word of the owner columns ("domain"); empty: no owner lookup.
  std::string ownerType{};
  // False: the ownerships are looked up for the cells only, no owner columns.
  bool ownerColumns = true;
  // A lookup that found no ownership at all still fills the owner columns
  // with empty cells (without it such rows end before them).
  bool padOwnerCells = false;
  // Related records fetched before the family's list request, and after it
  // (before the rows are built, and before the ownerships of the owner
  // columns); the family keeps them for its cells.
  std::function<void()> fetchFirst{};
  std::function<void(const std::vector<const R*>&)> fetchForRows{};
  // Replaces the column table, for a listing of another shape.
  std::function<Table(const std::vector<const R*>&)> table{};

  std::vector<BoundFlag<R>> flags{};
  // Fills the new record of the standard add from its one argument.
  std::function<void(R&, const std::string&)> fromArgument{};
  // The other body form: the standard add takes the value of every bound
  // flag, defaults included, not only those given.
  bool addTakesEveryFlag = false;
};

// Parses one ID piece of a selection argument with the integer parser's message.
std::int64_t parseID(std::string_view piece);
// Splits a selection argument at every ",".
std::vector<std::string_view> splitIDs(std::string_view arg);
// A question with an optional %d filled with the count.
std::string fillCount(std::string_view question, std::size_t n);
// Adds a subcommand with its aliases, argument rule and handler.
cmdline::Command& subcommand(cmdline::Command& parent, const char* use,
                             std::initializer_list<const char*> aliases, const char* shortHelp,
                             const char* longHelp, cmdline::ArgRule rule, Run run);
// The selection flags of a command that acts on chosen records: -f and
// --accept-empty, and -y for a command that asks first.
void selectionFlags(cmdline::Command& c, bool yes = false);

// Was -f/--filter given on the running command?
bool filterGiven(cmdline::Command& c);
// Fails with the family's no-match text when a filtered listing shows nothing.
void checkNoMatch(cmdline::Command& c, std::size_t rows, const std::string& noMatch);
// Asks the question as it is, unless -y; false means: stop without output.
// A question that shows values of records or flags goes through this form,
// so that a "%d" inside a value stays as it is.
bool confirmed(std::string_view question);
// The same for a fixed question template: its %d is filled with the count.
bool confirmed(std::string_view questionTemplate, std::size_t n);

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

// The records of a listing, decoded while the answer arrives (only the
// fields the listing reads, when the family names them), without holding
// the body; a fault is reported as decodeBody reports it.
template <class R>
std::vector<R> fetchList(const Family<R>& f) {
  std::optional<ds::KeyFilter> keep;
  if (!f.listKeys.empty()) {
    std::vector<std::string> keys = f.listKeys;
    if (state().verbose) keys.insert(keys.end(), f.verboseKeys.begin(), f.verboseKeys.end());
    keys.emplace_back("id");
    keep.emplace(keys);
  }
  ds::ListReader<std::vector<R>> reader(keep ? &*keep : nullptr);
  apiRequestStreamed("GET", f.path({}), [&reader](std::string_view piece, std::size_t announced) {
    reader.feed(piece, announced);
  });
  try {
    return reader.finish();
  } catch (const ds::DecodeError& e) {
    throw listFailure(e, reader);
  }
}

// The column table over the records to show: the family's columns that
// apply, then the owner columns.
template <class R>
Table columnTable(const Family<R>& f, const std::vector<const R*>& shown) {
  const bool verbose = state().verbose;
  Listing listing;
  // Ownerships that only feed cells are one more related lookup, made before
  // the family's; owner columns come with the headers, after them.
  const bool lookup = !f.ownerType.empty();
  if (lookup && !f.ownerColumns) listing.owners = ownershipHeaders(f.ownerType);
  if (f.fetchForRows) f.fetchForRows(shown);
  if (lookup && f.ownerColumns) listing.owners = ownershipHeaders(f.ownerType);
  const bool ownerColumns = f.ownerColumns && !listing.owners.headers.empty();
  std::vector<const Column<R>*> cols;
  for (const auto& col : f.columns) {
    if (col.show == Shown::Verbose && !verbose) continue;
    if (col.show == Shown::Plain && verbose) continue;
    if (col.show == Shown::WithoutOwners && ownerColumns) continue;
    cols.push_back(&col);
  }
  Table t;
  for (const auto* col : cols) t.headers.push_back(col->header);
  if (ownerColumns)
    t.headers.insert(t.headers.end(), listing.owners.headers.begin(), listing.owners.headers.end());
  t.rows.reserve(shown.size());
  for (const R* r : shown) {
    TableRow row;
    row.reserve(t.headers.size());
    for (const auto* col : cols) row.push_back(col->cell(*r, listing));
    if (ownerColumns) {
      auto cells = addOwnersToOutput(listing.owners.ownerships, r->id);
      if (cells.empty() && f.padOwnerCells) cells = {"", ""};
      row.insert(row.end(), cells.begin(), cells.end());
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// The listing: fetch, sort, keep the selected records, fail for want of rows
// only when `noMatch` says so, print.
template <class R>
void listRecords(const Family<R>& f, cmdline::Command& c, bool noMatch) {
  if (f.fetchFirst) f.fetchFirst();
  auto records = fetchList(f);
  auto shown = shownRecords(records);
  Table t = f.table ? f.table(shown) : columnTable(f, shown);
  if (noMatch) checkNoMatch(c, t.rows.size(), f.noMatch);
  ppTable(t.headers, t.rows);
}

template <class R>
void list(const Family<R>& f, cmdline::Command& c) {
  listRecords(f, c, true);
}

// The list that closes a change: the changed records (the selection limits
// it), fetched without the filter query, and never a no-match failure.
template <class R>
void closingList(const Family<R>& f, cmdline::Command& c) {
  state().filterMap = {};
  listRecords(f, c, false);
}

template <class R>
void inspect(const Family<R>& f, const std::vector<std::string>& args) {
  // An empty selection (--accept-empty) prints [], not null.
  ds::List<R> records(resolveOrFail(f, args));
  ppInspect(records);
}

// Applies the family's bound flags of `verb` to the record: with `given`,
// those given on the command line, else every one (defaults included); the
// clear-flags last.
template <class R>
void applyFlags(const Family<R>& f, cmdline::Command& c, Verb verb, R& r, bool given = true) {
  for (bool clears : {false, true}) {
    for (const auto& b : f.flags) {
      if (b.clears != clears || !(b.verbs & verb)) continue;
      if (given && !c.changed(b.name)) continue;
      b.apply(c, r);
    }
  }
}

// Registers the family's bound flags of `verb` on a command, for a verb the
// family adds itself.
template <class R>
void addBoundFlags(const Family<R>& f, cmdline::Command& c, Verb verb) {
  for (const auto& b : f.flags)
    if (b.verbs & verb) b.add(c);
}

// Encodes the record and sends it; the answer body. The builder form of the
// families that fill their records in the handlers.
template <class R>
std::string sendRecord(std::string_view method, const std::string& path, const R& record) {
  std::string body;
  try {
    body = ds::encode(record);
  } catch (const std::exception& e) {
    throw handleAPIError(e, std::nullopt);
  }
  return apiRequest(method, path, body);
}

// POSTs the record and lists the created one alone.
template <class R>
void add(const Family<R>& f, cmdline::Command& c, const R& record) {
  auto created = decodeBody<R>(sendRecord("POST", f.path({}), record));
  auto& s = state();
  s.selectedIDs.insert(created.id);
  s.showOnlySelected = true;
  list(f, c);
}

// The standard add: a new record from the argument, the bound flags applied.
template <class R>
void addFromArgument(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args) {
  R record{};
  if (f.fromArgument && !args.empty()) f.fromArgument(record, args[0]);
  applyFlags(f, c, kAdd, record, !f.addTakesEveryFlag);
  add(f, c, record);
}

// The update: for each selected record the record that `body` makes of it
// is PUT to the selected record's path, then the closing list. Families
// that send a fresh record rather than the one fetched build it here.
// `question`, when given, is asked in place of the family's.
template <class R>
void updateWith(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args,
                const std::function<R(const R&)>& body, std::string_view question = {}) {
  auto records = resolveOrFail(f, args);
  std::string asked =
      fillCount(question.empty() ? std::string_view(f.updateQuestion) : question, records.size());
  if (f.updateWarning) asked.insert(0, f.updateWarning(c, records));
  if (!confirmed(asked)) return;
  for (const R& r : records) sendRecord("PUT", f.path(std::to_string(r.id)), body(r));
  closingList(f, c);
}

// The update of the record as fetched, changed by `apply`.
template <class R>
void update(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args,
            const std::function<void(R&)>& apply) {
  updateWith<R>(f, c, args, [&apply](const R& fetched) {
    R r = fetched;
    apply(r);
    return r;
  });
}

// The standard update: the given bound flags applied to each record.
template <class R>
void update(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args) {
  update<R>(f, c, args, [&](R& r) { applyFlags(f, c, kUpdate, r); });
}

template <class R>
void remove(const Family<R>& f, cmdline::Command& c, const std::vector<std::string>& args) {
  auto records = resolveOrFail(f, args);
  if (!confirmed(f.deleteQuestion, records.size())) return;
  for (const R& r : records) apiRequest("DELETE", f.path(std::to_string(r.id)));
  printRemoved(records.size());
  auto& s = state();
  s.filterMap = {};
  s.showOnlySelected = false;
  s.emptyListAllowed = true;
  list(f, c);
}

// The texts of one standard verb. Members left empty take the standard
// value: use "list", "add [Name]", "update|delete|inspect [<word>-id,... | -f]";
// aliases ls/l, a, u, d/del/rm, i; arguments none, exactly one, at most one.
struct VerbText {
  std::string use{};
  std::optional<std::vector<std::string>> aliases{};
  std::string shortHelp{};
  std::string longHelp{};
  std::optional<cmdline::ArgRule> args{};
  // Replaces the standard pre-run check (update: `requireFlags`; others none).
  cmdline::Handler preRun{};
  // list: whether it takes -v/--verbose.
  bool verbose = true;
};

// The verbs to add; a verb left out is not added.
struct VerbTexts {
  std::optional<VerbText> list{}, add{}, update{}, del{}, inspect{};
};

// The commands added, null for a verb left out.
struct Verbs {
  cmdline::Command* list = nullptr;
  cmdline::Command* add = nullptr;
  cmdline::Command* update = nullptr;
  cmdline::Command* del = nullptr;
  cmdline::Command* inspect = nullptr;
};

namespace detail {
cmdline::Command& addVerb(cmdline::Command& group, const VerbText& t, std::string_view standardUse,
                          std::initializer_list<const char*> standardAliases, cmdline::ArgRule standardArgs,
                          Run run);
}  // namespace detail

// Adds the family's standard verbs below `group`, in the order list, add,
// update, delete, inspect.
template <class R>
Verbs standardVerbs(cmdline::Command& group, const Family<R>& f, const VerbTexts& v) {
  using cmdline::ArgRule;
  const std::string selection = "[" + f.word + "-id,... | -f]";
  Verbs out;
  if (v.list) {
    auto& c = detail::addVerb(group, *v.list, "list", {"ls", "l"}, ArgRule::none(),
                              [&f](cmdline::Command& c, const std::vector<std::string>&) { list(f, c); });
    if (v.list->verbose) RegisterCommandFlag(verboseFlag(), c);
    selectionFlags(c);
    out.list = &c;
  }
  if (v.add) {
    auto& c = detail::addVerb(
        group, *v.add, "add [Name]", {"a"}, ArgRule::exact(1),
        [&f](cmdline::Command& c, const std::vector<std::string>& args) { addFromArgument(f, c, args); });
    addBoundFlags(f, c, kAdd);
    out.add = &c;
  }
  if (v.update) {
    auto& c = detail::addVerb(
        group, *v.update, "update " + selection, {"u"}, ArgRule::atMost(1),
        [&f](cmdline::Command& c, const std::vector<std::string>& args) { update(f, c, args); });
    if (!v.update->preRun) c.preRun = requireFlags;
    addBoundFlags(f, c, kUpdate);
    selectionFlags(c, true);
    out.update = &c;
  }
  if (v.del) {
    auto& c = detail::addVerb(
        group, *v.del, "delete " + selection, {"d", "del", "rm"}, ArgRule::atMost(1),
        [&f](cmdline::Command& c, const std::vector<std::string>& args) { remove(f, c, args); });
    selectionFlags(c, true);
    out.del = &c;
  }
  if (v.inspect) {
    auto& c =
        detail::addVerb(group, *v.inspect, "inspect " + selection, {"i"}, ArgRule::atMost(1),
                        [&f](cmdline::Command&, const std::vector<std::string>& args) { inspect(f, args); });
    selectionFlags(c);
    useInspectUsage(c);
    out.inspect = &c;
  }
  return out;
}

}  // namespace zelk::cmd
