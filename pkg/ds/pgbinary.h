// PostgreSQL's binary form of composite values (type record), read into
// records by way of their JSON form. A query in binary result format hands
// a composite column over as such a row: a field count, then per field its
// type OID, its length (-1 for NULL) and its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "pkg/json/json.h"

namespace zelk::ds {

inline constexpr std::uint32_t kRecordOID = 2249;

// Decodes a binary composite value into the JSON object `out`: names[i]
// names the value of field i, converted by the type the row carries for it
// (NULL as null; booleans, integers, texts, JSON, timestamps as RFC 3339
// texts, arrays and nested records as arrays). Fields past the names are
// framed but not converted; names past the fields stay unset. Every length
// is checked against the bytes left, so any input gives a value or an
// error, never a read past its end: this is the entry point for fuzzing.
// Empty on success, else the reason ("binary record: ...").
std::string decodeBinaryRecord(std::span<const std::uint8_t> row, std::span<const std::string> names,
                               Json& out);

// The names by which a row's fields reach a record's fields: "Skip-0",
// "Skip-1", ... for the `skip` leading fields, then the JSON key of each of
// T's fields in declared order (embedded blocks take no position).
template <Record T>
std::vector<std::string> binaryFieldNames(std::size_t skip) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < skip; ++i) names.push_back(fmt::format("Skip-{}", i));
  for (std::string_view key : recordKeys<T>()) names.emplace_back(key);
  return names;
}

// Reads a binary composite row into `out`: the first `skip` fields are
// dropped, the following ones land in T's fields in declared order, through
// the record's JSON decoding (so a field's value must suit the field's
// JSON form). On failure `out` keeps what was filled and the reason is
// returned; empty on success.
template <class T>
std::string scanBinaryToStruct(std::span<const std::uint8_t> row, std::size_t skip, T& out) {
  static_assert(!std::is_pointer_v<T>, "target should not be a pointer");
  static_assert(Record<T>, "target has to be a struct");
  const std::vector<std::string> names = binaryFieldNames<T>(skip);
  Json fields;
  if (std::string err = decodeBinaryRecord(row, names, fields); !err.empty()) return err;
  try {
    decodeInto(encode(fields), out);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return {};
}

}  // namespace zelk::ds
