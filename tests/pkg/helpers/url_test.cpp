#include <gtest/gtest.h>

#include "pkg/helpers/helpers.h"

namespace {

TEST(ParseURL, HostsAndErrors) {
  struct Case {
    const char* in;
    const char* host;
    const char* error;
  };
  const Case cases[] = {
      {"https://cdn.example.com", "cdn.example.com", ""},
      {"https://cdn.example.com:8443/path?q=1", "cdn.example.com", ""},
      {"http://user:pw@edge.example.net/", "edge.example.net", ""},
      {"https://[2001:db8::1]:443/", "2001:db8::1", ""},
      {"example.com", "", ""},
      {"", "", ""},
      {"https://h:abc/", "", "parse \"https://h:abc/\": invalid port \":abc\" after host"},
      {"1.2.3.4:80", "", "parse \"1.2.3.4:80\": first path segment in URL cannot contain colon"},
      {"://x", "", "parse \"://x\": missing protocol scheme"},
      {"http://a%zzb", "", "parse \"http://a%zzb\": invalid URL escape \"%zz\""},
      {"http://a\nb", "", "parse \"http://a\nb\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto u = zelk::helpers::ParseURL(c.in);
    EXPECT_EQ(u.host, c.host) << c.in;
    EXPECT_EQ(u.error, c.error) << c.in;
  }
}

}  // namespace
