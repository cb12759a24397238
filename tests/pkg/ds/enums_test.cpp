/*
 * Checks how enums and state codes turn into text and JSON, and how words turn back into enums.
 * One table runs the value-to-text functions through plain function pointers, mixing named values
 * with unnamed ones, which must give a fallback and not fail. The word parsers differ in
 * strictness: SubdecisionTextToType trims and folds case, while ConvertMorvaneState wants the
 * exact text, so the rules of one do not carry over to the other.
 */
#include "pkg/ds/enums.h"
#include "pkg/json/json.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zelk::ds {
namespace {

// Casts without a check, so a test can build values that the named constants may not cover, such
// as NodeState 42.
template <class E>
E as(std::int64_t v) {
  return static_cast<E>(v);
}

TEST(EnumTexts, EveryValueAndFallback) {
  struct Case {
    // A captureless lambda converts to this pointer only if it returns exactly std::string_view,
    // so each function in the table has to return that type.
    std::string_view (*text)(std::int64_t);
    std::int64_t v;
    const char* want;
  };
  // Fallbacks are not uniform: some are "Unknown", others "unknown". Zero is not always one, since
  // RollingUpgradeStatus 0 is "pending". A gap inside a range counts too: AcmeRevocationReason
  // names 6 and 8 but gives "Unknown" for 7.
  const Case cases[] = {
      {[](std::int64_t v) { return NodeStateText(v); }, 1, "Running"},
      {[](std::int64_t v) { return NodeStateText(v); }, 4, "ReadOnly"},
      {[](std::int64_t v) { return NodeStateText(v); }, 5, "Locked"},
      {[](std::int64_t v) { return NodeStateText(v); }, 0, "Unknown"},
      {[](std::int64_t v) { return NodeStateText(v); }, 7, "Unknown"},
      {[](std::int64_t v) { return AccountTypeText(v); }, 3, "IDP User"},
      {[](std::int64_t v) { return AccountTypeText(v); }, 0, "Unknown"},
      {[](std::int64_t v) { return InvalidationStateText(v); }, 5, "Monitoring"},
      {[](std::int64_t v) { return InvalidationStateText(v); }, 6, "Unknown"},
      {[](std::int64_t v) { return SeverityText(v); }, 2, "Warning"},
      {[](std::int64_t v) { return SeverityText(v); }, -1, "Unknown"},
      {[](std::int64_t v) { return toString(as<SessionKind>(v)); }, 3, "Intermediate Login"},
      {[](std::int64_t v) { return toString(as<SessionKind>(v)); }, 0, "Unknown"},
      {[](std::int64_t v) { return toString(as<MorvaneState>(v)); }, 5, "Died, restarting"},
      {[](std::int64_t v) { return toString(as<MorvaneState>(v)); }, 0, "Unknown"},
      {[](std::int64_t v) { return toString(as<DeployStatus>(v)); }, 3, "fail"},
      {[](std::int64_t v) { return toString(as<DeployStatus>(v)); }, 0, "unknown"},
      {[](std::int64_t v) { return toString(as<DeployMethod>(v)); }, 5, "tag-all"},
      {[](std::int64_t v) { return toString(as<DeployMethod>(v)); }, 0, "unknown"},
      {[](std::int64_t v) { return toString(as<RollingUpgradeStatus>(v)); }, 0, "pending"},
      {[](std::int64_t v) { return toString(as<RollingUpgradeStatus>(v)); }, 4, "aborted"},
      {[](std::int64_t v) { return toString(as<RollingUpgradeStatus>(v)); }, 5, "unknown"},
      {[](std::int64_t v) { return toString(as<ZGRollingUpgradeStatus>(v)); }, 0, "none"},
      {[](std::int64_t v) { return toString(as<ZGRollingUpgradeStatus>(v)); }, 3, "applied"},
      {[](std::int64_t v) { return toString(as<ZGRollingUpgradeStatus>(v)); }, -1, "unknown"},
      {[](std::int64_t v) { return toString(as<Subdecision>(v)); }, 4, "N/A"},
      {[](std::int64_t v) { return toString(as<Subdecision>(v)); }, 6, "Unknown"},
      {[](std::int64_t v) { return Type(as<RoutingTypeIdentifier>(v)); }, 3, "GeoIP"},
      {[](std::int64_t v) { return Type(as<RoutingTypeIdentifier>(v)); }, 13, "Score"},
      {[](std::int64_t v) { return Type(as<RoutingTypeIdentifier>(v)); }, 0, "unknown"},
      {[](std::int64_t v) { return Type(as<RoutingTypeIdentifier>(v)); }, 14, "unknown"},
      {[](std::int64_t v) { return toString(as<AcmeState>(v)); }, 1, "Prepare check"},
      {[](std::int64_t v) { return toString(as<AcmeState>(v)); }, 7, "Unknown"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 0, "unspecified"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 6, "certificateHold"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 7, "Unknown"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 8, "removeFromCRL"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 10, "aACompromise"},
      {[](std::int64_t v) { return toString(as<AcmeRevocationReason>(v)); }, 11, "Unknown"},
      {[](std::int64_t v) { return toString(as<CertificateLocation>(v)); }, 3, "ACME-DB"},
      {[](std::int64_t v) { return toString(as<CertificateLocation>(v)); }, 4, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(c.v), c.want) << c.want << " " << c.v;
}

TEST(EnumTexts, FormattedOutputUsesTheText) {
  EXPECT_EQ(fmt::format("ACME ({})", AcmeState::Obtained), "ACME (Obtained)");
  EXPECT_EQ(fmt::format("{}", TokenType::Private), "private");
  // TokenType 4 formats as empty text instead of a fallback word; the brackets make that visible.
  EXPECT_EQ(fmt::format("[{}]", static_cast<TokenType>(4)), "[]");
  EXPECT_EQ(tokens::toString(TokenType::Unknown), "unknown");
}

// A number is written as it stands, 42 included. Reading has a limit: 256 throws instead of
// wrapping to 0, as an eight-bit cast would.
TEST(EnumJson, IntegersTravelAsNumbers) {
  EXPECT_EQ(encode(std::vector<NodeState>{NodeState::Down, as<NodeState>(42)}), "[3,42]");
  EXPECT_EQ(decode<TokenType>("3"), TokenType::Private);
  EXPECT_THROW(decode<TokenType>("256"), DecodeError);
}

// Matching ignores case and surrounding blanks, yet the error quotes the input untrimmed: of the
// two spaces after its colon, one comes from the argument.
TEST(SubdecisionTextToType, ReadsWordsAndRefusesOthers) {
  EXPECT_EQ(SubdecisionTextToType(" Weight "), Subdecision::Weight);
  EXPECT_EQ(SubdecisionTextToType("N/A"), Subdecision::NA);
  EXPECT_EQ(SubdecisionTextToType("HEALTHY"), Subdecision::Healthy);
  EXPECT_EQ(SubdecisionTextToType("score\n"), Subdecision::Score);
  try {
    SubdecisionTextToType(" least-utilized");
    // Reached only if nothing was thrown. ADD_FAILURE records the failure without throwing, so the
    // catch below cannot swallow it.
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Subdecision type:  least-utilized, is not a valid subdecision type");
  }
}

TEST(RoutingTypes, ValidWithAndWithoutIDs) {
  struct Case {
    const char* text;
    bool withIDs;
    bool want;
  };
  // With IDs, a word may stand alone or be followed by a colon, even with nothing after it, so
  // "tags:" passes while "tagsx" and "tags 3" fail. The flag does more than permit a suffix: plain
  // "tags" fails without it and "history" fails with it.
  const Case cases[] = {
      {"Tags:3", true, true},        {"tags:", true, true},    {"CIDR", true, true},
      {"geolocation:x", true, true}, {"history", true, false}, {"tagsx", true, false},
      {"tags 3", true, false},       {"GeoIP", false, true},   {"leastutilized", false, true},
      {"tags:3", false, false},      {"tags", false, false},   {" history", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidRoutingType(c.text, c.withIDs), c.want) << c.text << c.withIDs;
  EXPECT_TRUE(ValidRoutingPluginType("GRPC"));
  EXPECT_FALSE(ValidRoutingPluginType("http"));
  const auto ids = GetRoutingTypeToIdentifier();
  // Agrees with the text table above, where 13 is "Score" while 0 and 14 are "unknown".
  EXPECT_EQ(ids.size(), 13u);
  EXPECT_EQ(ids.at("geoip"), RoutingTypeIdentifier::GeoIP);
  EXPECT_EQ(ids.at("regexp"), RoutingTypeIdentifier::RegExp);
  EXPECT_EQ(ids.at("leastutilized"), RoutingTypeIdentifier::LeastUtilized);
}

// The accepted text for Died has brackets, but toString gives "Died, restarting", so the output of
// toString cannot be fed back here.
TEST(ConvertMorvaneState, ExactTexts) {
  EXPECT_EQ(ConvertMorvaneState("running"), MorvaneState::Running);
  EXPECT_EQ(ConvertMorvaneState("died, (restarting)"), MorvaneState::Died);
  EXPECT_EQ(ConvertMorvaneState("Running"), MorvaneState::Unknown);
  EXPECT_EQ(ConvertMorvaneState("Died, restarting"), MorvaneState::Unknown);
}

}  // namespace
}  // namespace zelk::ds
