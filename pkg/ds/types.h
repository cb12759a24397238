// Small value types that the records use as field types, with their JSON
// and storage forms. (Duration and Time themselves are part of the JSON
// layer, pkg/json.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/json/json.h"

namespace zelk::ds {

// ---- storage values -----------------------------------------------------------

// A value as the database hands it over: NULL, an integer, a float, a
// boolean, a text, or a byte text.
using DbBytes = std::vector<std::uint8_t>;
using DbValue = std::variant<std::monostate, std::int64_t, double, bool, std::string, DbBytes>;

// The plain "%v" text of a stored value: NULL as <nil>, byte texts as their
// numbers in brackets ([104 105]).
std::string dbValueText(const DbValue& v);

// A stored value that a type cannot take.
struct ScanError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Duration from storage: an integer is nanoseconds, a float nanoseconds
// with the fraction cut, a text or byte text duration text (its parser's
// std::invalid_argument passed on); anything else, NULL included, throws
// ScanError "invalid duration %v".
Duration scanDuration(const DbValue& v);

namespace detail {
// The JSON text held by a stored text or byte text; NULL gives `nullText`
// when given, anything else throws ScanError.
std::string_view storedJson(const DbValue& v, const char* nullText);
}  // namespace detail

// ---- maps and lists that are never written as null --------------------------

// A map written as {} when absent. `kNullScansEmpty` says whether a stored
// NULL reads as an empty map (else it fails).
template <class K, class V, bool kNullScansEmpty>
struct MapForm : Map<K, V> {
  using Map<K, V>::Map;
  MapForm() = default;

  static MapForm present() {
    MapForm m;
    m.null = false;
    return m;
  }

  // Storage value: nothing (NULL) when absent, else the JSON text.
  std::optional<std::string> value() const {
    if (this->isNull()) return std::nullopt;
    return encode(*this);
  }
  // Reads a stored JSON text into a fresh map; decoding errors are passed on
  // with what was read so far kept.
  void scan(const DbValue& v) {
    const std::string_view text = detail::storedJson(v, kNullScansEmpty ? "{}" : nullptr);
    this->clear();
    this->null = false;
    const JsonDocument doc = JsonDocument::parse(text);
    if (doc.root().isNull()) return;
    Codec<Map<K, V>>::read(doc.root(), *this);
  }
};

// A list written as [] when absent; a stored NULL fails.
template <class T>
struct ListForm : List<T> {
  using List<T>::List;
  ListForm() = default;

  static ListForm present() {
    ListForm l;
    l.null = false;
    return l;
  }

  std::optional<std::string> value() const {
    if (this->isNull()) return std::nullopt;
    return encode(*this);
  }
  void scan(const DbValue& v) {
    const std::string_view text = detail::storedJson(v, nullptr);
    this->clear();
    this->null = false;
    const JsonDocument doc = JsonDocument::parse(text);
    if (doc.root().isNull()) return;
    Codec<List<T>>::read(doc.root(), *this);
  }
};

template <class K, class V, bool B>
struct Codec<MapForm<K, V, B>> {
  static constexpr std::string_view name = "object";
  static void write(JsonWriter& w, const MapForm<K, V, B>& m) { detail::writeObject(w, m); }
  static void read(const JsonValue& j, MapForm<K, V, B>& out) { Codec<Map<K, V>>::read(j, out); }
  static bool empty(const MapForm<K, V, B>& m) { return m.empty(); }
};

template <class T>
struct Codec<ListForm<T>> {
  static constexpr std::string_view name = "array";
  static void write(JsonWriter& w, const ListForm<T>& v) { detail::writeArray(w, v); }
  static void read(const JsonValue& j, ListForm<T>& out) { Codec<List<T>>::read(j, out); }
  static bool empty(const ListForm<T>& v) { return v.empty(); }
};

// Header maps of routing rules, health checks, reject routes, invalidations.
using MapStringString = MapForm<std::string, std::string, true>;
// Integer-keyed texts (an invalidation's monitoring reasons); keys travel
// as decimal texts and a key that is none fails the decoding.
using MapIntString = MapForm<std::int64_t, std::string, false>;

// Lists of records defined with their families; include tag.h or the
// domain record's header where these are used.
struct Tag;
struct Domain;
using TagSet = ListForm<List<Tag>>;           // a ZEM group's tag sets
using DomainInvalidation = ListForm<Domain>;  // an invalidation's domains
using TagInvalidation = ListForm<List<Tag>>;  // an invalidation's tag sequences

// ---- component kinds and file-version keys ------------------------------------

// The kind of component a configuration is for: "agent" or "router".
using ComponentType = std::string;
inline constexpr std::array<std::string_view, 2> ValidComponentTypes = {"agent", "router"};
// Exactly one of ValidComponentTypes (letter case counts).
bool ValidComponentType(std::string_view t);

// One version of one file; it never travels, it keys sets of file lists.
struct UniqID {
  std::int64_t fileId = 0;
  std::int64_t version = 0;
  auto operator<=>(const UniqID&) const = default;
};

}  // namespace zelk::ds
