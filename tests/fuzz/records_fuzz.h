// The round trip of the records target, instantiated for a share of the
// record types in each of the units of records/, so that no single
// unit compiles them all.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

namespace records_fuzz {

using zelk::ds::decode;
using zelk::ds::DecodeError;
using zelk::ds::encode;
using zelk::ds::Layout;
using zelk::ds::List;
using zelk::ds::Secrets;

// Decodes our own text; a failure is a finding.
template <class T>
T decodeOwn(const std::string& text) {
  try {
    return decode<T>(text);
  } catch (const DecodeError& e) {
    fuzz::fail(std::string("the encoded form does not decode: ") + e.what() + "\n" + text);
  }
}

// A list read with a key filter, as a listing reads it, succeeds or fails
// as decoding it whole does (`failure`), with the same text.
template <class L>
void filteredAgrees(std::string_view body, const std::optional<std::string>& failure) {
  using E = typename L::value_type;
  if constexpr (zelk::ds::Record<E>) {
    // The first key whole, and the ID and name of every other member, so
    // that nested records are read in part too (a certificate's among them).
    static const zelk::ds::KeyFilter keep = [] {
      std::vector<std::string> paths;
      const auto keys = zelk::ds::recordKeys<E>();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i == 0) {
          paths.emplace_back(keys[i]);
        } else {
          paths.push_back(std::string(keys[i]) + ".id");
          paths.push_back(std::string(keys[i]) + ".name");
        }
      }
      return zelk::ds::KeyFilter(paths);
    }();
    zelk::ds::ListReader<L> reader(&keep);
    reader.feed(body, body.size());
    std::optional<std::string> got;
    try {
      (void)reader.finish();
    } catch (const DecodeError& e) {
      got = e.what();
    }
    if (got != failure)
      fuzz::fail("a key filter changes the outcome: " + got.value_or("success") + " against " +
                 failure.value_or("success"));
  }
}

// The first encoding may differ from the second where absent and empty
// parts are told apart on reading only (an absent key keeps no details, an
// empty object makes empty ones); from then on the text is fixed.
template <class T>
void roundTrip(std::string_view body) {
  T first;
  std::optional<std::string> failure;
  try {
    first = decode<T>(body);
  } catch (const DecodeError& e) {
    failure = e.what();
  }
  if constexpr (zelk::ds::detail::IsList<T>::value) filteredAgrees<T>(body, failure);
  if (failure) return;
  for (Layout layout : {Layout::Compact, Layout::Indent1, Layout::Indent2}) {
    const std::string once = encode(decodeOwn<T>(encode(first, layout)), layout);
    const std::string twice = encode(decodeOwn<T>(once), layout);
    if (once != twice) fuzz::fail("encoding is not stable:\n" + once + "\n" + twice);
    // The printed form with secrets masked must be JSON as well.
    (void)zelk::ds::parseJson(encode(first, layout, Secrets::Mask));
  }
}

// One record type: its round trip alone and as a list.
struct Entry {
  void (*one)(std::string_view);
  void (*list)(std::string_view);
};

template <class... T>
constexpr std::array<Entry, sizeof...(T)> entries() {
  return {Entry{&roundTrip<T>, &roundTrip<List<T>>}...};
}

// The shares in the order in which the first byte of an input counts the
// types; inputs of the corpus depend on that order.
std::span<const Entry> fleetRecords();
std::span<const Entry> debugRecords();
std::span<const Entry> identityRecords();
std::span<const Entry> routingRecords();

}  // namespace records_fuzz
