// The output forms of every command: boxed table, CSV, JSON, inspect, the
// time cells and the removal line. Everything goes to
// standard output, one write per form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/json/json.h"

namespace zelk::cmd {

using TableRow = std::vector<std::string>;
using TableRows = std::vector<TableRow>;

// Text that other parties wrote (names, messages, results, addresses) as it
// goes to the stream `fd`: on a terminal with every control character but the
// line feed shown escaped (cmdline::escapeControls), so that the text cannot
// drive the terminal; to a pipe or a file byte for byte. The forms below
// guard their cells themselves.
std::string guarded(int fd, std::string text);
// Writes such text to `stream` guarded for it, in one write.
void writeShown(std::FILE* stream, std::string text);
// A JSON text that holds such text, as it goes to the stream `fd`: on a
// terminal with DEL and the C1 controls in its strings written as \u
// escapes (ds::escapeC1Controls), which decode to the same values; to a pipe
// or a file byte for byte. Every JSON form printed goes through it.
std::string guardedJSON(int fd, std::string json);

// Prints the table in the form the output switches choose: JSON under
// -j/--json (which wins), CSV under --csv, otherwise the boxed table, its
// cells coloured when color.enabled is set and colour is allowed. A table
// without rows shows its closing line twice. The cells are guarded (see
// `guarded`) in the boxed and the CSV form, the JSON form as a whole (see
// `guardedJSON`).
void ppTable(const std::vector<std::string>& headers, const TableRows& rows);

struct ColoredTable {
  std::vector<std::string> headers;
  TableRows rows;
};
// Headers wrapped in color.header, the 1st, 3rd, … row in color.odd and the
// others in color.even; unchanged when standard output is no terminal, TERM
// is "dumb" or NO_COLOR is set.
ColoredTable ppColoredTable(const std::vector<std::string>& headers, const TableRows& rows);

// The CSV form: the header line, then one line per row with as many fields
// as the row has cells.
std::string renderCSV(const std::vector<std::string>& headers, const TableRows& rows);
void ppCSV(const std::vector<std::string>& headers, const TableRows& rows);
// One cell in CSV form followed by its separator: quoted (inner quotes
// doubled) when it holds a double quote, quoted when it holds a comma or a
// line break, else as it is.
std::string csvParseLine(std::string_view cell);

// The JSON form: an array of objects, one per row, each cell under the key
// derived from its header ("unknown" past the last header, a later cell
// winning over an earlier one of the same key), keys sorted, two blanks per
// level.
std::string renderJSON(const std::vector<std::string>& headers, const TableRows& rows);
void ppJSON(const std::vector<std::string>& headers, const TableRows& rows);
// The object key of a column: a header without lower-case letters is lowered
// whole, any other has its leading run up to the first lower-case letter,
// "_" or "-" lowered; then blanks are removed. "Agent ID" → agentID, "TLS Certificate" → tlscertificate.
std::string jsonKey(std::string_view header);

// Prints what `encode` writes, indented by one blank per level, and a line
// break. Every printed or saved form masks the secrets of the records it
// holds, at every depth; only request bodies carry their values. An
// encoding failure throws zelk::Error with its text and prints nothing. The
// output switches have no effect.
void ppInspectWith(const std::function<void(ds::JsonWriter&)>& encode);

// `value` (a record or a list of records) in its JSON form, as above.
template <class T>
void ppInspect(const T& value) {
  ppInspectWith([&value](ds::JsonWriter& w) { ds::toJson(w, value); });
}

// The JSON text of a record as shown or saved for the user (a debug dump,
// its upload): secrets masked as by ppInspect.
template <class T>
std::string shownJSON(const T& value, ds::Layout layout) {
  return ds::encode(value, layout, ds::Secrets::Mask);
}

// The usage text of an inspect command: hides the persistent flags csv and
// json of the command's grandparent, then prints the usage through the
// grandparent's usage function (found upwards from there). A flag that
// cannot be found is returned as the error.
cmdline::Status hideInspectFlags(cmdline::Command& cmd, std::ostream& out);
// Makes `hideInspectFlags` the usage function of `cmd`.
void useInspectUsage(cmdline::Command& cmd);

// A point in time for a table cell: empty when absent, "N/A" for the zero
// time, else "YYYY-MM-DD hh:mm:ss" in the local time zone (TZ respected).
std::string formatTime(const std::optional<ds::Time>& t);

// "Removed %d item(s)\n", except under -j/--json or --csv.
void printRemoved(std::int64_t count);

}  // namespace zelk::cmd
