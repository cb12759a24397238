// The pure parsers of the routing families: the reject route's decision,
// the regular-expression scanner, the geolocation pieces read by their
// number of parts, and the time-outs of the gRPC plugin services.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "src/cli/cmd/geolocationroute.h"
#include "src/cli/cmd/regexproute.h"
#include "src/cli/cmd/rejectroute.h"
#include "src/cli/core/core.h"
#include "src/cli/core/health_check.h"

namespace {

using zelk::ds::RoutingTypeIdentifier;

// The message of a call that must fail, or "" when it does not.
template <class F>
std::string failure(F f) {
  try {
    // Other exception types are not caught and fail the running test. An Error with an empty
    // message would look like success here.
    f();
  } catch (const zelk::Error& e) {
    return e.what();
  }
  return "";
}

// A mapping value, the route's kind and the entries it gives, or the message.
template <class Entry>
struct ValueCase {
  std::string value;
  bool reject;
  std::vector<Entry> want;
  // Empty when the value must parse; otherwise want is not looked at.
  std::string error;
};

// Parses each case's value on a route of the case's kind, with the ID 7:
// the entries as `digest` shows them, or the message.
template <class Route, class Case, std::size_t N, class Parse, class Digest>
void checkValues(const Case (&cases)[N], Parse parse, Digest digest) {
  for (const auto& c : cases) {
    Route route;
    route.id = 7;
    route.reject = c.reject;
    // The call inside decltype is not run, it just supplies the result type. The variable stands
    // outside the lambda so that the entries outlive the guarded call.
    decltype(parse(c.value, route)) got;
    // One comparison serves both kinds of case: failure() gives "" for a value that parsed, which
    // is also what c.error holds then.
    EXPECT_EQ(failure([&] { got = parse(c.value, route); }), c.error) << c.value;
    if (!c.error.empty()) continue;
    // Same type as want, so that the whole vectors are compared, their length and order included.
    std::remove_cvref_t<decltype(c.want)> entries;
    for (const auto& e : got) entries.push_back(digest(e));
    EXPECT_EQ(entries, c.want) << c.value;
  }
}

// The checks run in a fixed order: exactly two parts, then the type, then the ID. So "cidr:1:2"
// fails on its format and "cidr:" on its empty ID. Type words match without regard to case, but
// blanks are not trimmed on either side of the colon. The ID may be signed, negative or zero.
TEST(RoutingGrammar, Decision) {
  const struct {
    std::string text;
    RoutingTypeIdentifier type;
    std::int64_t id;
    std::string error;
  } cases[] = {
      {"", RoutingTypeIdentifier{}, 0, ""},  // removes the decision
      {"cidr:1", RoutingTypeIdentifier::CIDR, 1, ""},
      {"CIDR:1", RoutingTypeIdentifier::CIDR, 1, ""},
      {"Tags:2", RoutingTypeIdentifier::Tags, 2, ""},
      {"plugin:7", RoutingTypeIdentifier::Plugin, 7, ""},
      {"asn:+8", RoutingTypeIdentifier::ASN, 8, ""},
      {"geolocation:0", RoutingTypeIdentifier::Geolocation, 0, ""},
      {"reject:4", RoutingTypeIdentifier::Reject, 4, ""},  // a reject route may name another
      {"regexp:-3", RoutingTypeIdentifier::RegExp, -3, ""},
      {"cidr.1", {}, 0, "decision is not in format <decision-type>:<id>"},
      {"cidr:1:2", {}, 0, "decision is not in format <decision-type>:<id>"},
      {"cidr", {}, 0, "decision is not in format <decision-type>:<id>"},
      {"history:1", {}, 0, "history is not a valid decision type"},
      {"GeoIP:1", {}, 0, "GeoIP is not a valid decision type"},
      {":1", {}, 0, " is not a valid decision type"},
      {" cidr:1", {}, 0, " cidr is not a valid decision type"},
      {"cidr:", {}, 0, " is not a valid decision type ID"},
      {"cidr:x", {}, 0, "x is not a valid decision type ID"},
      {"cidr: 1", {}, 0, " 1 is not a valid decision type ID"},
  };
  for (const auto& c : cases) {
    zelk::cmd::Decision d;
    EXPECT_EQ(failure([&] { d = zelk::cmd::parseDecision(c.text); }), c.error) << c.text;
    // After a refusal d was not assigned, so there is nothing to compare.
    if (!c.error.empty()) continue;
    EXPECT_EQ(d.type, c.type) << c.text;
    EXPECT_EQ(d.id, c.id) << c.text;
  }
}

// Follows "input: " and the whole value, not just the piece that failed: for two pieces of which
// the second is "bare", both are quoted.
const std::string kGeneric =
    " does not follow expected format: ('<header>:\"<regexp>\"[:tag_id~weight(optional)]'";

// A plain route needs a tag after the closing quote, with an optional weight that is 0 when left
// out; a reject route needs the expression to end there and gets tag 0. The tail starts at the
// closing quote, which is why a reject route given X:"a":1 reports "\":1". A quote after a
// backslash does not close, even if that backslash follows another: X:"a\\":3 has no closing
// quote, so its tail is the last character, "3".
TEST(RoutingGrammar, RegExpScanner) {
  struct Entry {
    std::string header, regExp;
    std::int64_t tag, weight;
    // Needed by checkValues, which compares vectors of these entries.
    bool operator==(const Entry&) const = default;
  };
  // The opening character is checked before the tail, yet an empty expression passes that check
  // and fails on its tail. Characters are reported whole, not as bytes: c3 a9 is a single one, and
  // the invalid byte ff appears as the replacement character ef bf bd.
  const ValueCase<Entry> cases[] = {
      {R"(User-Agent:".*curl.*":1)", false, {{"User-Agent", ".*curl.*", 1, 0}}, ""},
      {R"(Method:"GET":1~2,RequestURI:"/test/*":1~3)",
       false,
       {{"Method", "GET", 1, 2}, {"RequestURI", "/test/*", 1, 3}},
       ""},
      // A quote after a backslash belongs to the expression, backslash kept.
      {R"(X:"a\"b":3)", false, {{"X", R"(a\"b)", 3, 0}}, ""},
      {R"(X:"a\\":3)", false, {}, R"(Expected tag after regexp, but got "3")"},
      // The tag is what follows the last ":" of the tail, blanks ignored.
      {R"(X:"a":x: 4 ~ 5 )", false, {{"X", "a", 4, 5}}, ""},
      {"X:\"\xc3\xa9t\xc3\xa9\":1", false, {{"X", "\xc3\xa9t\xc3\xa9", 1, 0}}, ""},
      {R"(User-Agent:".*curl.*")", true, {{"User-Agent", ".*curl.*", 0, 0}}, ""},
      {R"(X:"")", true, {{"X", "", 0, 0}}, ""},
      // Without an ending quote the tail is the last character: the opening quote alone passes.
      {R"(X:")", true, {{"X", "", 0, 0}}, ""},
      // Errors, in the order the scanner meets them.
      {"no-colon", false, {}, "input: no-colon" + kGeneric},
      {R"(X:"a":1,bare)", false, {}, R"(input: X:"a":1,bare)" + kGeneric},
      {"X:.*curl.*:1", false, {}, "Expected RegExp to start with '\"', started with '.'"},
      {"X:'a':1", false, {}, R"(Expected RegExp to start with '"', started with '\'')"},
      {"X:\xc3\xa9", false, {}, "Expected RegExp to start with '\"', started with '\xc3\xa9'"},
      {"X:\xff", false, {}, "Expected RegExp to start with '\"', started with '\xef\xbf\xbd'"},
      {R"(X:"a")", false, {}, R"(Expected tag after regexp, but got "\"")"},
      {"X:", false, {}, R"(Expected tag after regexp, but got "")"},
      {R"(X:")", false, {}, R"(Expected tag after regexp, but got "\"")"},
      {R"(X:"abc)", false, {}, R"(Expected tag after regexp, but got "c")"},
      {"X:\"ab\xc3\xa9", false, {}, "Expected tag after regexp, but got \"\xc3\xa9\""},
      // A comma splits an expression before any quote is looked at.
      {R"(X:"a,b":1)", false, {}, R"(Expected tag after regexp, but got "a")"},
      {R"(X:"a"1)", false, {}, "Expected ':' after regexp, but got '1'"},
      {R"(X:"a"	1)", false, {}, R"(Expected ':' after regexp, but got '\t')"},
      {R"(X:"a":1~2~3)", false, {}, R"(input: X:"a":1~2~3)" + kGeneric},
      {R"(X:"a":1~x)", false, {}, R"(input: X:"a":1~x)" + kGeneric},
      {R"(X:"a":x)", false, {}, R"(input: X:"a":x)" + kGeneric},
      {R"(X:"a":)", false, {}, R"(input: X:"a":)" + kGeneric},
      {R"(X:"a":1)", true, {}, R"(got "\":1" after regexp, expected end of regexp)"},
      {R"(X:"a)", true, {}, R"(got "a" after regexp, expected end of regexp)"},
      {"X:", true, {}, R"(got "" after regexp, expected end of regexp)"},
      {"X:a", true, {}, "Expected RegExp to start with '\"', started with 'a'"},
  };
  checkValues<zelk::ds::RegExpRoute>(cases, zelk::cmd::formatRegExpToTagsCLIInput,
                                     [](const zelk::ds::RegExpTag& e) {
                                       // The ID set by checkValues must reach each entry. An
                                       // ASSERT would not compile here, as it returns without a
                                       // value from a lambda that returns an Entry.
                                       EXPECT_EQ(e.regExpRouteId, 7);
                                       return Entry{e.header, e.regExp, e.tagId, e.weight};
                                     });
}

// On a plain route two parts are name and tag, three are name, geoname ID and tag. On a reject
// route one part is the name and two are name and geoname ID, with the tag left at 0. The weight
// follows "~" in the last part read: "Stockholm:2673730~4" on a reject route gives weight 4. Names
// keep their blanks, while numbers may have blanks around them.
TEST(RoutingGrammar, GeolocationPiecesByPartCount) {
  // For a piece with too few parts, such as the empty one that ends "A:1,". It differs from kTag
  // by one parenthesis after "optional", so the two cannot share a constant.
  const std::string kFewer =
      " does not follow expected format: "
      "Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight(optional,...)";
  // For three parts whose middle one is not a number, as in "City:Stockholm:1".
  const std::string kGeoname =
      " does not follow expected format: "
      "Stockholm:2673730:1,Sweden:2(location_name:geoname_id:tag_id~weight(optional),...)";
  // For a tag that is not a number, whether the piece has two parts or three.
  const std::string kTag =
      " does not follow expected format: "
      "Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight(optional),...)";
  struct Entry {
    std::string name;
    std::int64_t geonameId, tag, weight;
    bool operator==(const Entry&) const = default;
  };
  const ValueCase<Entry> cases[] = {
      {"Stockholm:2673730:1,Helsinki:2", false, {{"Stockholm", 2673730, 1, 0}, {"Helsinki", 0, 2, 0}}, ""},
      {"Europe:1~1,Europe:2~2,Asia:3",
       false,
       {{"Europe", 0, 1, 1}, {"Europe", 0, 2, 2}, {"Asia", 0, 3, 0}},
       ""},
      {" United States : 2 ", false, {{" United States ", 0, 2, 0}}, ""},
      // Four parts and more: the second is the tag, the rest ignored.
      {"A:1:2:3", false, {{"A", 0, 1, 0}}, ""},
      {"Stockholm", false, {}, "input: Stockholm" + kFewer},
      {"City:Stockholm:1", false, {}, "input: City:Stockholm:1" + kGeoname},
      {"Stockholm:x", false, {}, "input: Stockholm:x" + kTag},
      {"Stockholm:2673730:x", false, {}, "input: Stockholm:2673730:x" + kTag},
      {"A:1,", false, {}, "input: A:1," + kFewer},
      {"A:1~2~3",
       false,
       {},
       "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: A:1~2~3"},
      {"Sweden,Norway", true, {{"Sweden", 0, 0, 0}, {"Norway", 0, 0, 0}}, ""},
      {"Stockholm:2673730~4", true, {{"Stockholm", 2673730, 0, 4}}, ""},
      // Three parts and more on a reject route: no geoname ID.
      {"Stockholm:2673730:1", true, {{"Stockholm", 0, 0, 0}}, ""},
      {"Stockholm:x",
       true,
       {},
       "input: Stockholm:x does not follow expected format: Location_name:GeonameID)"},
  };
  checkValues<zelk::ds::GeolocationRoute>(cases, zelk::cmd::formatGeolocationToTagsCLIInput,
                                          [](const zelk::ds::GeolocationTag& e) {
                                            EXPECT_EQ(e.geolocationRouteId, 7);
                                            // The parser leaves the location type at its default
                                            // value; the text typed does not set it.
                                            EXPECT_EQ(e.locationType, zelk::mmdb::GeolocationType{});
                                            return Entry{e.locationName, e.geonameId, e.tagId, e.weight};
                                          });
}

// A number needs a unit unless it is zero: "0" passes and "5" does not. Units add up, so "1m30s"
// is 60 + 30 seconds, or 90'000'000'000 ns. The empty text is an error, not a zero time-out.
TEST(RoutingGrammar, ServiceTimeouts) {
  const struct {
    std::string text;
    std::int64_t ns;
    std::string error;
  } cases[] = {
      {"2s", 2'000'000'000, ""},
      {"500ms", 500'000'000, ""},
      {"1m30s", 90'000'000'000, ""},
      {"0", 0, ""},
      {"5", 0, "wrong format for connect timeout, time: missing unit in duration \"5\""},
      {"", 0, "wrong format for connect timeout, time: invalid duration \"\""},
  };
  for (const auto& c : cases) {
    zelk::ds::Duration d;
    // The second argument names the setting in the message, after "wrong format for".
    EXPECT_EQ(failure([&] { d = zelk::cmd::durationFromFlag(c.text, "connect timeout"); }), c.error)
        << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(d.ns, c.ns) << c.text;
    }
  }
}

}  // namespace
