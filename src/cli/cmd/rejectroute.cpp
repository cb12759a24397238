// The reject routes: routing targets that refuse the requests their
// decision matches (or every HTTP or DNS request) with an answer of their
// own.
#include "src/cli/cmd/rejectroute.h"

#include <fmt/format.h>

#include "pkg/ds/reject_route.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/family.h"

namespace zelk::cmd {

// The checks run in the order shape, type, ID, and the first failure decides the message: "foo"
// fails on its shape, "foo:x" on its type and "cidr:x" on its ID.
Decision parseDecision(std::string_view text) {
  // The default Decision has type 0 and ID 0. The --decision handler copies both into the route,
  // which is how an empty value clears a stored decision.
  if (text.empty()) return {};
  auto pieces = splitAll(text, ':');
  // The count must be exact: "cidr" gives one piece and "cidr:1:2" three, and both are refused
  // rather than partly read.
  if (pieces.size() != 2) throw Error("decision is not in format <decision-type>:<id>");
  const std::string_view type = pieces[0];
  // Must come before the lookup below, where at() would throw std::out_of_range for an unknown key
  // instead of an Error with a readable message. The message keeps the letter case the user typed.
  if (!ds::ValidRoutingType(type, true)) throw Error(fmt::format("{} is not a valid decision type", type));
  Decision d;
  // Lowercased for the lookup, so that "CIDR:1" and "cidr:1" give the same type.
  d.type = ds::GetRoutingTypeToIdentifier().at(helpers::ToLowerASCII(type));
  // parseInt writes the number into d.id and returns something that tests true on failure, so this
  // branch is the error path, not the success path.
  if (cmdline::parseInt(pieces[1], d.id))
    throw Error(fmt::format("{} is not a valid decision type ID", pieces[1]));
  return d;
}

namespace {

using ds::RejectRoute;

// The value split at every ",", empty pieces dropped, the others as typed.
ds::List<std::string> addresses(const std::string& value) {
  // Created through present() before any piece is added, so a value without addresses, such as ""
  // or ",", still yields a list marked this way, only with no elements.
  auto out = ds::List<std::string>::present();
  // "a,,b" gives two entries, while "a, b" keeps the blank in front of b. The pieces are not
  // checked to be IP addresses, so a mistyped one goes into the route unchanged.
  for (std::string_view piece : splitAll(value, ','))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

std::string decisionCell(const RejectRoute& r) {
  // The type alone decides whether there is a decision: with type 0 the cell is blank whatever the
  // ID holds.
  if (r.decisionType == ds::RoutingTypeIdentifier{}) return {};
  // Shown in the form that --decision takes, for example cidr:1, so a cell can be typed back as a
  // flag value.
  return fmt::format("{}:{}", ds::Type(r.decisionType), r.decisionID);
}

std::string headersCell(const RejectRoute& r) {
  std::vector<std::string> lines;
  // One "name=value" line per header, in the iteration order of the map; a route without headers
  // gives an empty cell.
  for (const auto& [name, value] : r.httpRespHeaders) lines.push_back(name + "=" + value);
  return joinLines(lines);
}

const Family<RejectRoute>& rejectRoutes() {
  using S = Shown;
  // One table describes the family to every verb registered below and is built on first use. A
  // column takes either a member pointer or a function that returns the cell's text; functions
  // serve where a cell joins two fields, as Decision does, or puts a list on several lines. In the
  // flags, bindField writes straight to a member, while bindFieldWith runs a function for values
  // that must be parsed, split or replaced as a whole.
  static const Family<RejectRoute> f{
      .path = [](std::string_view id) { return calls().RejectRoutes(id); },
      .word = "RejectRoute",
      .missingTarget = "need at least a filter or a reject ID",
      .noMatch = "no matching reject routes found",
      .updateQuestion =
          "Update %d reject route(s)? This will have an immediate effect on active reject routes",
      .deleteQuestion = "Delete %d reject route(s)?",
      .columns =
          {
              {"ID", &RejectRoute::id},
              {"Name", &RejectRoute::name},
              {"Reject All HTTP", &RejectRoute::httpRejectAll},
              {"Reject All DNS", &RejectRoute::dnsRejectAll},
              {"Decision", decisionCell},
              {"Plugin Response", &RejectRoute::pluginResp, S::Verbose},
              {"HTTP URL", &RejectRoute::httpRespURL, S::Verbose},
              {"HTTP Body", &RejectRoute::httpRespBody, S::Verbose},
              {"HTTP Code", &RejectRoute::httpRespCode, S::Verbose},
              {"HTTP Headers", headersCell, S::Verbose},
              {"DNS IPv4", [](const RejectRoute& r) { return joinLines(r.dnsRespIPv4s); }, S::Verbose},
              {"DNS IPv6", [](const RejectRoute& r) { return joinLines(r.dnsRespIPv6s); }, S::Verbose},
              {"DNS CNAME", &RejectRoute::dnsRespCNAME, S::Verbose},
              {"Created", &RejectRoute::createdAt, S::Verbose},
              {"Updated", &RejectRoute::updatedAt, S::Verbose},
          },
      .ownerType = "rejectroute",
      // Applied when given, in this order: a bad decision is the only
      // failure, and it comes before anything is sent.
      .flags =
          {
              bindField<RejectRoute, std::string>("n", "name", "Name", &RejectRoute::name, "", kUpdate),
              bindFieldWith<RejectRoute, std::string>("", "decision",
                                                      "Reject based on given decision (e.g. cidr:1)",
                                                      [](RejectRoute& r, const std::string& v) {
                                                        // Parsed into a local first: if parseDecision
                                                        // throws, the route still has its former type and
                                                        // ID.
                                                        Decision d = parseDecision(v);
                                                        // Type and ID are set together, because an ID only
                                                        // has meaning within its type. Changing one alone
                                                        // could point the route at an unrelated target, for
                                                        // example from cidr:1 to asn:1.
                                                        r.decisionType = d.type;
                                                        r.decisionID = d.id;
                                                      }),
              bindFieldWith<RejectRoute, std::string>(
                  "", "dns-ipv4",
                  "DNS response IPv4 (A records) for rejected DNS requests (comma separated IPs)",
                  [](RejectRoute& r, const std::string& v) { r.dnsRespIPv4s = addresses(v); }),
              bindFieldWith<RejectRoute, std::string>(
                  "", "dns-ipv6",
                  "DNS response IPv6 (AAAA records) for rejected DNS requests (comma separated IPs)",
                  [](RejectRoute& r, const std::string& v) { r.dnsRespIPv6s = addresses(v); }),
              bindField<RejectRoute, std::string>("", "dns-cname",
                                                  "DNS response CNAME for rejected DNS requests (FQDN)",
                                                  &RejectRoute::dnsRespCNAME),
              // The pairs given replace the stored headers whole.
              bindFieldWith<RejectRoute, StringMap>("", "http-resp-headers",
                                                    "HTTP response headers for rejected HTTP requests.",
                                                    [](RejectRoute& r, const StringMap& v) {
                                                      // The reset must come before the insert, since
                                                      // insert leaves existing keys alone. With A=1 stored
                                                      // and A=2 given, the old value would otherwise win,
                                                      // and stored headers not named in the flag would
                                                      // stay.
                                                      r.httpRespHeaders = ds::MapStringString::present();
                                                      // The map is empty at this point, so each pair given
                                                      // goes in; if no pairs are given, the route ends up
                                                      // with no headers.
                                                      r.httpRespHeaders.insert(v.begin(), v.end());
                                                    }),
              bindField<RejectRoute, bool>("", "dns-reject-all",
                                           "Reject all DNS requests, no matter of decision lookup.",
                                           &RejectRoute::dnsRejectAll),
              bindField<RejectRoute, bool>("", "http-reject-all",
                                           "Reject all HTTP requests, no matter of decision lookup.",
                                           &RejectRoute::httpRejectAll),
              // The default shows in the usage only: an add without the
              // flag sends 0, an update without it keeps the code.
              bindField<RejectRoute, std::int64_t>("", "http-resp-code",
                                                   "HTTP response code for rejected HTTP requests.",
                                                   &RejectRoute::httpRespCode, 403),
              bindField<RejectRoute, std::string>("", "http-resp-body",
                                                  "HTTP response body for rejected HTTP requests.",
                                                  &RejectRoute::httpRespBody),
              bindField<RejectRoute, std::string>(
                  "", "http-resp-url",
                  "HTTP response URL set as location header (used together with HTTP 302 redirect)",
                  &RejectRoute::httpRespURL),
              bindField<RejectRoute, bool>("", "plugin-response",
                                           "Override response with the response returned by the plugin used "
                                           "for this rejectroute, if active",
                                           &RejectRoute::pluginResp),
          },
      .fromArgument = [](RejectRoute& r, const std::string& name) { r.name = name; },
  };
  // Each call returns the same object, so references to it stay valid until the program's static
  // objects are destroyed.
  return f;
}

}  // namespace

// The parameter stays unnamed because topLevel supplies the command that the verbs are attached
// to.
void registerRejectRoute(cmdline::Command&) {
  // The table carries the behaviour and the second set of texts only the help, so a change to a
  // flag or column belongs in rejectRoutes, while wording shown for a verb belongs here. Unlike
  // the regular-expression routes, this family has no entries to map, so it goes to the standard
  // verbs directly and not through the mapping template.
  standardVerbs(
      topLevel("rejectroutes"), rejectRoutes(),
      {
          .list = VerbText{.shortHelp = "List reject routes",
                           .longHelp = "List reject routes configurations in the system."},
          .add = VerbText{.shortHelp = "Add new reject route",
                          .longHelp = "Add a new reject route to the system."},
          .update =
              VerbText{
                  .shortHelp = "Update one or more reject routes",
                  .longHelp = "Update existing reject routes. Use flags to specify what should be updated."},
          .del = VerbText{.shortHelp = "Remove an reject route",
                          .longHelp = "Remove one or more reject routes that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more reject routes details",
                              .longHelp = "Show all related information for an reject route. (JSON output)."},
      });
}

}  // namespace zelk::cmd
