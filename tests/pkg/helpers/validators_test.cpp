#include <gtest/gtest.h>

#include <string>

#include "pkg/helpers/helpers.h"

namespace {

using namespace zelk::helpers;

struct Pair {
  std::string pattern, name;
  bool want;
};

TEST(ValidFQDNMatch, WildcardCoversExactlyOneLeftmostLabel) {
  Pair cases[] = {
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.example.com", "a.b.example.com", false},
      {"*.example.com", "*.example.com", true},
      {"*.Example.COM", "WWW.example.com", true},
      {"www.example.com", "www.example.com", true},
      {"WWW.Example.Com", "www.example.com", true},
      {"www.example.com", "mail.example.com", false},
      {"www.example.com", "www.example.org", false},
      // Only a whole "*" label is a wildcard.
      {"w*.example.com", "www.example.com", false},
      {"*.*.com", "a.b.com", false},
      {"www.*.com", "www.example.com", false},
      // The name must be a host name unless both texts are equal.
      {"*.example.com", "a_b.example.com", false},
      {"*.example.com", "-a.example.com", false},
      {"192.168.0.1", "192.168.0.1", true},
      {"a_b.example.com", "a_b.example.com", true},
      {"A_b.example.com", "a_b.example.com", false},
      {"example.com.", "example.com", false},
      {"", "", false},
      {"", "example.com", false},
      {"example.com", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidFQDNMatch(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
  }
}

TEST(IsWildcardFQDN, StarDotAndAHostOfTwoLabels) {
  struct {
    std::string text;
    bool want;
  } cases[] = {
      {"*.example.com", true},
      {"*.a-b.example.com", true},
      {"*.com", false},
      {"*.*.example.com", false},
      {"*.exa*mple.com", false},
      {"*.example.com.", false},
      {"*.-example.com", false},
      {"*..com", false},
      {"www.example.com", false},
      {"*.", false},
      {"*", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWildcardFQDN(c.text), c.want) << c.text;
}

// A name of exactly `length` characters made of 63-character labels.
std::string nameOfLength(std::size_t length) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '.';
    name += std::string(std::min<std::size_t>(63, length - name.size()), 'a');
  }
  return name;
}

TEST(IsSafeSNI, LengthsLabelsAndWildcard) {
  ASSERT_EQ(nameOfLength(253).size(), 253u);
  struct {
    std::string text;
    bool want;
  } cases[] = {
      {nameOfLength(253), true},
      {nameOfLength(253) + ".", true},
      {nameOfLength(254), false},
      {"example.com", true},
      {"example.com.", true},
      {"example.com..", false},
      {"localhost", true},
      {"under_score.example.com", true},
      {"_a_.example.com", true},
      {"a-b.example.com", true},
      {"-ab.example.com", false},
      {"ab-.example.com", false},
      {std::string(63, 'a').append(".com"), true},
      {std::string(64, 'a').append(".com"), false},
      {"*.example.com", true},
      {"*.com", false},
      {"*", false},
      {"a.*.com", false},
      {"**.example.com", false},
      {"exa mple.com", false},
      {"a..b", false},
      {".", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeSNI(c.text), c.want) << c.text;
}

TEST(ValidFilePath, AbsoluteSegmentsOfWordCharactersDotsAndHyphens) {
  struct {
    std::string path;
    bool want;
  } cases[] = {
      {"/etc/ssl/cert.pem", true},
      {"/etc/ssl/", true},
      {"/a", true},
      {"/a-b_c.d/E9", true},
      {"/..", true},
      {"/", false},
      {"//", false},
      {"/a//b", false},
      {"/a//", false},
      {"etc/ssl", false},
      {"/etc/my certs", false},
      {"/etc/ssl*", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidFilePath(c.path), c.want) << c.path;
}

}  // namespace
