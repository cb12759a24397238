#include "pkg/ds/stats.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zelk::ds {
namespace {

TEST(MorvaneStat, AnswerRoundTripKeepsDeclaredOrder) {
  const auto series = decode<std::vector<MorvaneStat>>(
      R"([{"values":[{"value":1.5,"timestamp":"2026-12-15T10:00:00-03:00"},{"value":2}],"flag":"c",)"
      R"("descr":"Requests","name":"client_req","domainId":4,"routerId":0,"agentId":7,"zemGroupId":2,"id":11,)"
      R"("unit":"req"}])");
  EXPECT_EQ(
      encode(series),
      R"([{"id":11,"zemGroupId":2,"agentId":7,"routerId":0,"domainId":4,"name":"client_req",)"
      R"("descr":"Requests","flag":"c","values":[{"value":1.5,"timestamp":"2026-12-15T10:00:00-03:00"},)"
      R"({"value":2,"timestamp":"0001-01-01T00:00:00Z"}]}])");
  EXPECT_EQ(encode(MorvaneStat{}),
            R"({"id":0,"zemGroupId":0,"agentId":0,"routerId":0,"domainId":0,"name":"","descr":"","flag":"",)"
            R"("values":null})");
}

TEST(Stat, AnswerRoundTrip) {
  const auto s = decode<Stat>(
      R"({"name":"cpu","counter":3,"data":{"user":12.5,"idle":80,"cores":[1,2]},"Signature":"sig","x":1})");
  // The free value is written back with its keys sorted; an unset time is
  // the zero time.
  EXPECT_EQ(encode(s), R"({"name":"cpu","counter":3,"data":{"cores":[1,2],"idle":80,"user":12.5},)"
                       R"("createdAt":"0001-01-01T00:00:00Z","Signature":"sig"})");
}

TEST(combined, MetricsOutputSortsNamesAsTexts) {
  std::map<std::string, combined> out;
  out["10"].cpu = decode<Json>(R"({"user":1})");
  out["2"].net = decode<Json>(R"([1,2])");
  EXPECT_EQ(encode(out),
            R"({"10":{"CPU":{"user":1},"Mem":null,"Net":null},"2":{"CPU":null,"Mem":null,"Net":[1,2]}})");
}

TEST(StatFlagText, OneLetterFlags) {
  struct Case {
    std::string flag;
    std::string_view text;
  };
  for (const Case& c : std::vector<Case>{{"g", "Gauge"},
                                         {"q", "Boolean"},
                                         {"b", "Bitmap"},
                                         {"c", "Counter"},
                                         {"G", "Unknown"},
                                         {"x", "Unknown"},
                                         {"", "Unknown"},
                                         {"gauge", "Unknown"},
                                         {"gg", "Unknown"}}) {
    EXPECT_EQ(StatFlagText(c.flag), c.text) << c.flag;
  }
}

}  // namespace
}  // namespace zelk::ds
