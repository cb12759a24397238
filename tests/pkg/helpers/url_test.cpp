#include <gtest/gtest.h>

#include <utility>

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

TEST(RedactURL, OnlyThePasswordIsHidden) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u:secretpw@127.0.0.1:1/api/v1/tags", "http://u:***@127.0.0.1:1/api/v1/tags"},
      {"ftp://u:pw@proxy", "ftp://u:***@proxy"},
      {"http://u:@h", "http://u:***@h"},
      {"http://:pw@h", "http://:***@h"},
      // The host follows the last "@" of the authority; the password runs from the first ":".
      {"http://u:p@ss:w@h:8002", "http://u:***@h:8002"},
      {"http://u:pw@h?next=http://v:x@y", "http://u:***@h?next=http://v:x@y"},
      {"http://u@h:8002", "http://u@h:8002"},
      {"http://h:8002/a:b@c", "http://h:8002/a:b@c"},
      {"https://h#u:p@x", "https://h#u:p@x"},
      {"u:pw@h:8002", "u:pw@h:8002"},
      {"a b://u:pw@h", "a b://u:pw@h"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(zelk::helpers::RedactURL(in), want) << in;
  EXPECT_EQ(zelk::helpers::ParseURL("http://u:secretpw@h:x/").error,
            "parse \"http://u:***@h:x/\": invalid port \":x\" after host");
}

}  // namespace
