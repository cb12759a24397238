/*
 * Supplies the pieces that fleet commands share: flag sets for tag, certificate and transfer
 * operations, table cell texts, and the request body that assigns tags. The flag functions bind to
 * the one object behind fleetFlags(), so a handler reads its values there after parsing. The
 * groups for verbose listings sit in a process-wide vector that fetchDeployedGroups fills and
 * deployedGroups exposes, so the fetch has to come before the cells that read it.
 */
#include "src/cli/core/fleet_node.h"

#include <fmt/format.h>

#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

struct TagsBody {
  // Starts out present, so that a cleared assignment, which adds no element, still carries a list.
  ds::List<ds::Tag> tags = ds::List<ds::Tag>::present();
};
ZELK_JSON_FIELDS(TagsBody, field("Tags", &TagsBody::tags))

}  // namespace

namespace {
std::vector<ds::ZEMGroup>& groupsOfListing() {
  static std::vector<ds::ZEMGroup> groups;
  return groups;
}
}  // namespace

const std::vector<ds::ZEMGroup>& deployedGroups() {
  return groupsOfListing();
}

void fetchDeployedGroups() {
  // Without -v no request is made and the vector stays as it was, empty at first.
  if (!state().verbose) return;
  groupsOfListing() = fetchAll<ds::ZEMGroup>(calls().ZEMGroups());
}

FleetFlags& fleetFlags() {
  static FleetFlags f;
  return f;
}

namespace detail {

// The name and word form the usage line: "tags" and "node" give "tags [node-id,... | -f]".
cmdline::Command& addOperation(cmdline::Command& group, const VerbText& t, std::string_view name,
                               std::string_view word, std::initializer_list<const char*> aliases, Run run) {
  const std::string use = fmt::format("{} [{}-id,... | -f]", name, word);
  return addVerb(group, t, use, aliases, cmdline::ArgRule::atMost(1), std::move(run));
}

void tagsFlags(cmdline::Command& c) {
  auto& fl = fleetFlags();
  selectionFlags(c, true);
  // A temporary descriptor is enough here: registration copies its texts and hands on only the
  // pointer to the variable, which lives in the static FleetFlags.
  RegisterCommandFlag(flagType<std::string>{"t", "tags", "Comma separated tag IDs", "", &fl.tags}, c);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear all tags for given entry", false, &fl.clearTags}, c);
}

void certificateFlags(cmdline::Command& c) {
  auto& fl = fleetFlags();
  selectionFlags(c, true);
  RegisterCommandFlag(flagType<std::string>{"C", "cert", "certificate ID", "", &fl.cert}, c);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear cert for given entry", false, &fl.clearCert}, c);
}

void transferFlags(cmdline::Command& c) {
  auto& fl = fleetFlags();
  selectionFlags(c, true);
  RegisterCommandFlag(flagType<std::int64_t>{"o", "org", "Organization ID", 0, &fl.org}, c);
  RegisterCommandFlag(
      flagType<std::int64_t>{"p", "private-token-id", "Private Token ID", 0, &fl.privateTokenID}, c);
}

}  // namespace detail

namespace {

// The length of the Unicode white-space character at the start of `s`, 0
// when it starts with anything else (invalid UTF-8 included).
std::size_t spaceAt(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // NEL, no-break space
  if (s.size() < 3) return 0;
  if ((c & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  // Joins the payload bits of a three-byte sequence: E2 80 83 gives 0x2000 | 0 | 3 = 0x2003, an em
  // space, so the result is 3.
  const unsigned cp = (c & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
  const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                     cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? 3 : 0;
}

}  // namespace

std::string firstWord(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const std::size_t n = spaceAt(s.substr(b));
    if (n == 0) break;
    b += n;
  }
  // Stepping by single bytes cannot split a character, since spaceAt returns 0 on a continuation
  // byte. Text that is empty or all white space gives an empty word.
  std::size_t e = b;
  while (e < s.size() && spaceAt(s.substr(e)) == 0) ++e;
  return std::string(s.substr(b, e - b));
}

std::string uptimeText(std::int64_t seconds) {
  // The largest count of seconds whose nanoseconds fit in 64 bits, 9223372036. Beyond it the
  // multiplication below would overflow, so the text is left empty.
  constexpr std::int64_t kMax = INT64_MAX / 1'000'000'000;
  if (seconds > kMax || seconds < -kMax) return {};
  return ds::Duration{seconds * 1'000'000'000}.toString();
}

std::string accessLevelCell(tokens::TokenType kind, std::int64_t privateTokenId,
                            const std::vector<ds::Ownership>& owners) {
  std::string cell(tokens::toString(kind));
  if (owners.empty() || privateTokenId == 0) return cell;
  for (const auto& o : owners) {
    // The first ownership of the token decides, and an organization ID of 0 shows as "(system)".
    // Without a match the cell holds the token type alone.
    if (o.resourceId != privateTokenId) continue;
    cell += o.org.id != 0 ? fmt::format("({})", o.org.name) : std::string("(system)");
    break;
  }
  return cell;
}

std::string tagsCell(const std::vector<ds::Tag>& tags) {
  std::vector<std::string> lines;
  for (const auto& tag : tags) lines.push_back(idName(tag.id, tag.name));
  return joinLines(lines);
}

std::string certificateCell(const ds::CertificateTLS& cert) {
  // An ID of 0 stands for no certificate and leaves the cell empty.
  return cert.id != 0 ? nameID(cert.name, cert.id) : std::string();
}

std::string tagsAssignmentBody(std::string_view ids, bool clear) {
  TagsBody body;
  if (!clear) {
    for (std::string_view piece : splitIDs(ids)) {
      // Empty pieces are skipped before parseID sees them, so "3,,5" gives the tags 3 and 5.
      if (piece.empty()) continue;
      ds::Tag t;
      t.id = parseID(piece);
      body.tags.push_back(std::move(t));
    }
    // Reached with "" or ",": an empty list would be the same body that clear sends, so it must be
    // asked for explicitly.
    if (body.tags.empty()) throw Error("no tags specified, please use clear flag to remove all tags");
  }
  return ds::encode(body);
}

}  // namespace zelk::cmd
