/*
 * Checks how geolocation records pass through JSON and how their type codes turn into words,
 * including codes outside the known range.
 */
#include "pkg/mmdb/mmdb.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zelk::mmdb {
namespace {

TEST(GeolocationData, AnswerRoundTrip) {
  // The first record carries a "population" key that the type does not keep; the second lacks the
  // city and subdivision keys.
  const auto places = ds::decode<ds::List<GeolocationData>>(
      R"([{"city":"Frankfurt am Main","country":"Germany","continent":"Europe","geonameId":2925533,)"
      R"("subdivisionName":"Hesse","subdivisionIsoCode":"HE","type":1,"population":750000},)"
      R"({"country":"Germany","continent":"Europe","geonameId":2921044,"type":3}])");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].type, GeolocationType::Country);
  // Unknown keys are gone after the round trip, and absent texts come back as empty strings rather
  // than being left out.
  EXPECT_EQ(ds::encode(places),
            R"([{"city":"Frankfurt am Main","country":"Germany","continent":"Europe","geonameId":2925533,)"
            R"("subdivisionName":"Hesse","subdivisionIsoCode":"HE","type":1},)"
            R"({"city":"","country":"Germany","continent":"Europe","geonameId":2921044,)"
            R"("subdivisionName":"","subdivisionIsoCode":"","type":3}])");
}

TEST(GeolocationType, Texts) {
  // Codes 0 and 5 lie just outside the range 1 to 4 and must read "Unknown".
  const std::pair<std::int64_t, const char*> cases[] = {{1, "City"},      {2, "Subdivision"}, {3, "Country"},
                                                        {4, "Continent"}, {0, "Unknown"},     {5, "Unknown"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(toString(static_cast<GeolocationType>(n)), text) << n;
    EXPECT_EQ(fmt::format("{}", static_cast<GeolocationType>(n)), text) << n;
  }
}

}  // namespace
}  // namespace zelk::mmdb
