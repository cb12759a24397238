// The JSON layer: one writer, one reader, and the field tables from which
// every record's JSON form is derived.
//
// Byte-exact output is an interface of the client (inspect, -j, request
// bodies), so the writer is ours. The reader walks a compact document of our
// own (JsonDocument: one arena, texts viewed in place), because lists of
// thousands of records must decode in tens of milliseconds; nlohmann's value
// type holds the free JSON values that records pass through.
//
// A record is a plain struct declared in its header, with its field table
// and codec compiled once, in its source:
//
//   // tag.h
//   struct Tag {
//     std::int64_t id = 0;
//     std::string name;
//     std::string description;
//     std::optional<Time> createdAt;  // null when absent
//     List<Tag> children;             // null when never set, [] when empty
//   };
//   ZELK_JSON_RECORD(Tag)
//
//   // tag.cpp
//   ZELK_JSON_FIELDS(Tag, field("id", &Tag::id), field("name", &Tag::name),
//                    field("description", &Tag::description, omitEmpty),
//                    field("createdAt", &Tag::createdAt), field("children", &Tag::children))
//
// A record private to one unit (a test's, a request body's) needs only the
// ZELK_JSON_FIELDS after its struct. A block that records splice in with
// embed() keeps its table (ZELK_JSON_TABLE) in an internal header included
// by the embedding records' sources; so does a record whose custom codec
// calls writeFields/readFields, in its own source.
//
//   std::string body = encode(tag);                          // compact
//   std::string shown = encode(tags, Layout::Indent1, Secrets::Mask);
//   auto tags = decode<List<Tag>>(body);                     // throws DecodeError
//
// decode<T>(bytes) takes any bytes (it is the entry point for fuzzing).
// Lists and maps that must tell "never set" (null) from "empty" ([]) use
// List<T> and Map<K, V>; a plain std::vector or std::map writes null when
// empty.
//
// Field options: `omitEmpty` leaves the key out when the value is empty (0,
// false, "", empty list or map, absent optional/box); `secret` marks a value
// that printed forms show as "********" when it is not empty (encode with
// Secrets::Mask); request bodies use Secrets::Keep. `embed(&T::block)` splices
// the fields of a nested block into the record's own object. A field may name
// its own codec: `field<MyCodec>("key", &T::m)`; a type gets a JSON form of its
// own by specialising `Codec<T>` (static write, read and empty).
//
// Generic forms: integers (exact, strict on reading), double, bool,
// std::string, enums (as their numbers), Time, std::optional<T> and Box<T>
// (null when absent), std::vector<T> (null when empty), List<T> and Map<K, V>
// (null only when never set), std::map<K, V> (keys sorted bytewise as texts;
// integer keys written in decimal), Json (a free value, keys sorted) and
// nested records.
//
// Reading: unknown keys are ignored (their values checked for syntax only, so
// they may hold numbers of any size), a key matches a field exactly or else
// without regard to case, null leaves a field untouched (an optional, box,
// list or map becomes absent), integers refuse fractions, exponents, texts and
// out-of-range values. Every failure is a DecodeError whose text names the
// field, e.g. `json: cannot decode number 1.5 into field Agent.id of type
// int64`; a codec's own failure (e.g. "invalid duration <nil>") keeps its text.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pkg/json/time.h"

namespace zelk::ds {

// A free JSON value held by a record (passed through and written back with
// its object keys sorted).
using Json = nlohmann::ordered_json;

namespace detail {
class Parser;
class FieldIndex;
}  // namespace detail

struct JsonMember;

// One node of a parsed document, as the reader walks it. Texts and children
// live in the document (or the parsed text) and are valid while both are.
// Objects keep their members in document order, duplicates included.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object, OutOfRange };

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  // Int holds negative integers, Uint the others; Float anything written
  // with a fraction or an exponent. OutOfRange is a number beyond the range
  // of a 64-bit float, kept as its text (str()) and not counted as a number:
  // a number's range matters only where a codec reads it, which refuses it
  // with the range error (see DecodeError::mismatch), so that a member no
  // field reads may hold any number.
  bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Uint || kind_ == Kind::Float; }

  bool boolValue() const { return v_.b; }
  std::int64_t intValue() const { return v_.i; }
  std::uint64_t uintValue() const { return v_.u; }
  // Any number as a 64-bit float.
  double number() const;
  std::string_view str() const { return {v_.s, size_}; }
  std::span<const JsonValue> items() const { return {v_.a, size_}; }
  std::span<const JsonMember> members() const;
  // The value of the last member named exactly `key`, or nullptr.
  const JsonValue* find(std::string_view key) const;

 private:
  friend class detail::Parser;
  Kind kind_ = Kind::Null;
  std::uint32_t size_ = 0;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
    const char* s;
    const JsonValue* a;
    const JsonMember* o;
  } v_{};
};

struct JsonMember {
  std::string_view key;
  JsonValue value;
};

inline std::span<const JsonMember> JsonValue::members() const {
  return {v_.o, size_};
}

// A parsed JSON text. Invalid UTF-8 is read as U+FFFD; syntax errors throw
// DecodeError ("unexpected end of JSON input" for empty or cut-off text).
// Texts without escapes are views into `text`, which must outlive the
// document.
class JsonDocument {
 public:
  static JsonDocument parse(std::string_view text);
  const JsonValue& root() const;

  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

 private:
  struct Impl;
  explicit JsonDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A parsed node as a free value; a number out of range in it fails with
// its range error.
Json toFree(const JsonValue& v);

namespace detail {
// The byte lengths of a set of keys, so that most keys are refused before
// any comparison. Folding ASCII text keeps its length, so when the set and
// the key are ASCII only, the key can equal (exactly or folded) only keys
// of its own length.
class KeyLengths {
 public:
  void add(std::string_view key);
  // Whether `key` can match only keys of its own length.
  bool sameLengthOnly(std::string_view key) const;
  // Whether a key of `n` bytes may be in the set (the last bit stands for
  // that many bytes or more).
  bool has(std::size_t n) const { return (bits_ >> (n < 63 ? n : 63)) & 1; }

 private:
  std::uint64_t bits_ = 0;
  bool ascii_ = true;
};
}  // namespace detail

// The members of a list element's object that a decoder keeps, given as
// key paths: "name" keeps the member name whole, "config.host" keeps the
// member config with only its member host (in every object of it, if it is
// an array). A key matches as a field table matches keys: exactly, or else
// without regard to ASCII case.
class KeyFilter {
 public:
  KeyFilter() = default;
  explicit KeyFilter(const std::vector<std::string>& paths);
  ~KeyFilter();
  KeyFilter(KeyFilter&&) noexcept;
  KeyFilter& operator=(KeyFilter&&) noexcept;

  // Whether the member `key` is kept; `inner` is then the filter of its own
  // members, or nullptr when it is kept whole.
  bool keeps(std::string_view key, const KeyFilter*& inner) const;

 private:
  struct Entry;
  std::vector<Entry> entries_;
  detail::KeyLengths lengths_;  // of the entries
};

namespace detail {
// Takes the elements of a document whose root is an array one at a time.
class ElementSink {
 public:
  // The root is an array of about `expected` elements (a guess; 0: empty).
  virtual void begin(std::size_t expected) = 0;
  // The next element; its nodes are valid during the call only.
  virtual void element(const JsonValue& v) = 0;
  // The root is not an array.
  virtual void whole(const JsonValue& root) = 0;

 protected:
  ~ElementSink() = default;
};
// Parses `text` as JsonDocument::parse does, handing a root array's elements
// to `sink` one by one as they are read and dropping each afterwards, so that
// a long list never stands as a whole tree. A failure of the sink is thrown
// once the rest of the text has proved well-formed: a syntax error wins, as
// it does when the whole tree is parsed first.
void parseElements(std::string_view text, ElementSink& sink);

// Reads the elements of a root array from a text that arrives in pieces,
// holding only the piece being read and the element it ends in, never the
// text whole. The outcome is the one parseElements gives over the whole
// text: the same elements, and the same failure (a syntax error wins over a
// failure of the sink, offsets count in the whole text, invalid UTF-8 is
// read as U+FFFD). A text that is no array is kept whole and parsed at the
// end. With a key filter and the table of the elements' records, the
// members of an element's object that the filter does not keep are left out
// of the element: those of no field are read over (their syntax still
// checked), those of a field are checked against its codec without being
// read, and one that its codec would refuse is kept, so that decoding the
// element fails where and as decoding it whole does.
class PieceStream {
 public:
  // `partial`: the partialKeys of the elements' codec.
  explicit PieceStream(const KeyFilter* keep = nullptr, const FieldIndex* fields = nullptr,
                       std::span<const std::string_view> partial = {});
  ~PieceStream();
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;

  // The next piece; `announced` is the whole text's length if known, else
  // 0. Failures are held until finish.
  void feed(std::string_view piece, ElementSink& sink, std::size_t announced);
  // After the last piece; throws the failure, if any, as DecodeError (or
  // the sink's own exception).
  void finish(ElementSink& sink);
  // The whole text, when it was kept: it is no array.
  std::optional<std::string_view> kept() const;
  // Whether an array failed on its syntax (not in an element's decoding).
  bool syntaxFailed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
}  // namespace detail

enum class Layout { Compact, Indent1, Indent2 };
enum class Secrets { Keep, Mask };

// What a printed form shows in place of a secret that is not empty.
inline constexpr std::string_view kSecretMask = "********";
// The masked text of a secret for table cells and messages.
std::string maskSecret(std::string_view value);

// Floating-point numbers in their shortest round-trip digits.
// JSON form: exponent only below 1e-6 or from 1e21 up (1e-7, 1e+21), else
// plain decimal without a fraction for integral values (12, 0.5).
std::string formatFloatJSON(double v);
// "%v"/"%g" form: exponent when the decimal exponent is below -4 or at least
// 6, with at least two exponent digits (1e+06, 5e-05, 123456, 0.0001).
std::string formatFloatG(double v);

// ---------------------------------------------------------------------------
// Errors

class DecodeError : public std::exception {
 public:
  // A failure whose text is kept as given (codec errors, syntax errors).
  explicit DecodeError(std::string message);
  // A value of the wrong JSON kind or range; the field path is added as the
  // error travels up through the records. A number out of range fails with
  // its range error ("invalid JSON: number 1e400 out of range"), whatever
  // was wanted.
  static DecodeError mismatch(const JsonValue& got, std::string_view wantType);
  // The same with the offending input described in words (e.g. `key "x"`).
  static DecodeError mismatch(std::string gotDescription, std::string_view wantType);

  const char* what() const noexcept override;
  // Called by the record reader while unwinding: prepends `key` to the path
  // and remembers the outermost record's name.
  void addField(std::string_view key, std::string_view recordName);

 private:
  DecodeError() = default;
  bool typed_ = false;
  std::string got_, want_, path_, record_;
  std::string message_;
  void compose();
};

// ---------------------------------------------------------------------------
// Writer

class JsonWriter {
 public:
  explicit JsonWriter(Layout layout = Layout::Compact, Secrets secrets = Secrets::Keep);
  // Streams to `sink` in chunks instead of holding the whole text; call
  // flush() at the end.
  JsonWriter(std::ostream& sink, Layout layout, Secrets secrets = Secrets::Keep);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);

  void null();
  void value(bool b);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(double d);  // non-finite numbers have no JSON form: written as null
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) void value(I v) {
    if constexpr (std::is_signed_v<I>)
      writeInt(static_cast<std::int64_t>(v));
    else
      writeUint(static_cast<std::uint64_t>(v));
  }

  bool maskSecrets() const { return mask_; }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  // Writes what is held to the sink, if there is one.
  void flush();

 private:
  void maybeFlush() {
    if (sink_ && out_.size() >= kChunk) flush();
  }
  static constexpr std::size_t kChunk = 64 * 1024;
  std::ostream* sink_ = nullptr;
  void beforeValue();
  void newline();
  void writeInt(std::int64_t v);
  void writeUint(std::uint64_t v);

  std::string out_;
  int indent_;  // blanks per level, 0 for compact
  bool mask_;
  bool afterKey_ = false;
  // One entry per open container: whether it holds no element yet.
  std::vector<bool> empty_;
};

// The plain "%v" text of a free value: null as <nil>, numbers in the "%g"
// form, texts bare, arrays as [a b], objects as map[k:v ...] with sorted keys.
std::string valueText(const JsonValue& v);

// Appends `s` as a quoted JSON string: <, >, & as \u003c \u003e \u0026,
// U+2028/U+2029 escaped, control characters as \n \r \t or \u00XX, invalid
// UTF-8 bytes as \ufffd.
void appendQuoted(std::string& out, std::string_view s);

// `json` with DEL and the C1 controls (U+007F-U+009F) in its strings written
// as \u007f ... \u009f: it decodes to the same values, and a terminal that
// takes those characters for controls (C1 decoded from UTF-8: U+009B is CSI)
// shows them instead of obeying them. Outside its strings a JSON text is
// ASCII without DEL, and the byte C2 only ever starts a two-byte sequence,
// so the text is rewritten whole, without being parsed. A text without them
// is returned as it came.
std::string escapeC1Controls(std::string json);

// ---------------------------------------------------------------------------
// Containers with a JSON null of their own

// A list that remembers whether it was ever set: an empty List is written as
// null until it is made present (decoded from [] or set with present()).
template <class T>
struct List : std::vector<T> {
  using std::vector<T>::vector;
  List() = default;
  List(std::vector<T> v) : std::vector<T>(std::move(v)), null(false) {}

  bool null = true;  // only looked at while the list is empty

  static List present() {
    List l;
    l.null = false;
    return l;
  }
  bool isNull() const { return null && this->empty(); }
};

// A map that remembers whether it was ever set, like List.
template <class K, class V>
struct Map : std::map<K, V> {
  using std::map<K, V>::map;
  Map() = default;

  bool null = true;

  static Map present() {
    Map m;
    m.null = false;
    return m;
  }
  bool isNull() const { return null && this->empty(); }
};

// A copyable owning pointer for records held by reference (null when absent);
// unlike std::optional it may hold a type that is not complete yet, so
// records can nest themselves.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------
// Codecs: one per type, found by specialisation.
//   static void write(JsonWriter&, const T&);
//   static void read(const JsonValue&, T&);   // throws DecodeError
//   static bool empty(const T&);              // for omitEmpty and secrets
//   static constexpr std::string_view name;   // type name in messages

template <class T>
struct Codec;

namespace detail {
// Whether reading `j` through the codec K would succeed, without keeping
// what it reads: a codec may say so itself (static accepts), else the value
// is read into a scratch member.
template <class M, class K = Codec<M>>
bool accepts(const JsonValue& j) {
  if constexpr (requires { K::accepts(j); }) {
    return K::accepts(j);
  } else {
    M scratch{};
    try {
      K::read(j, scratch);
    } catch (...) {
      return false;
    }
    return true;
  }
}

// The keys of the members that a codec of its own over a record reads
// beyond the record's table, or which steer that reading (K::partial,
// through optionals, boxes and lists): a listing keeps them whole until
// K::accepts has passed on what it kept, and only then leaves out those it
// does not show.
template <class K>
constexpr std::span<const std::string_view> partialKeys() {
  if constexpr (requires { K::partial; })
    return K::partial;
  else
    return {};
}

// The kinds of JSON value, told by their first character, that a codec takes
// whatever they hold (static takes), numbers out of range apart, so that a
// listing may step over them unread, checking only the range of their
// numbers.
enum Takes : std::uint8_t {
  kTakesNull = 1,
  kTakesBool = 2,
  kTakesNumber = 4,
  kTakesText = 8,
  kTakesContainer = 16,
  kTakesAll = 31,
};
template <class K>
constexpr std::uint8_t takes() {
  if constexpr (requires { K::takes; })
    return K::takes;
  else
    return 0;
}
// The kind bit of the value that starts with `c`.
constexpr std::uint8_t takesKindOf(char c) {
  switch (c) {
    case '"':
      return kTakesText;
    case 'n':
      return kTakesNull;
    case 't':
    case 'f':
      return kTakesBool;
    case '{':
    case '[':
      return kTakesContainer;
    default:
      return kTakesNumber;
  }
}

// The field table of the records the codec K reads objects into (through
// optionals, boxes and lists), or nullptr for any other codec.
template <class K>
const FieldIndex* recordFields() {
  if constexpr (requires { K::fields(); })
    return K::fields();
  else
    return nullptr;
}

void writeFree(JsonWriter& w, const Json& v);
std::int64_t parseIntKey(std::string_view key, std::string_view name);
bool isIntKey(std::string_view key);

template <class I>
constexpr std::string_view intName() {
  if constexpr (std::is_same_v<I, char>) return "int8";
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1:
        return "int8";
      case 2:
        return "int16";
      case 4:
        return "int32";
      default:
        return "int64";
    }
  } else {
    switch (sizeof(I)) {
      case 1:
        return "uint8";
      case 2:
        return "uint16";
      case 4:
        return "uint32";
      default:
        return "uint64";
    }
  }
}

// Whether readInteger would take the value.
template <class I>
bool acceptsInteger(const JsonValue& j) {
  constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<I>::min());
  constexpr auto hi = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
  switch (j.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Uint:
      return j.uintValue() <= hi;
    case JsonValue::Kind::Int:
      return j.intValue() >= lo && (j.intValue() < 0 || static_cast<std::uint64_t>(j.intValue()) <= hi);
    default:
      return false;
  }
}

template <class I>
void readInteger(const JsonValue& j, I& out, std::string_view name) {
  if (!acceptsInteger<I>(j)) throw DecodeError::mismatch(j, name);
  if (j.kind() == JsonValue::Kind::Uint)
    out = static_cast<I>(j.uintValue());
  else if (j.kind() == JsonValue::Kind::Int)
    out = static_cast<I>(j.intValue());
}
}  // namespace detail

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
  static constexpr std::string_view name = detail::intName<I>();
  static void write(JsonWriter& w, I v) { w.value(v); }
  static void read(const JsonValue& j, I& out) { detail::readInteger(j, out, name); }
  static bool accepts(const JsonValue& j) { return detail::acceptsInteger<I>(j); }
  static constexpr std::uint8_t takes = detail::kTakesNull;
  static bool empty(I v) { return v == 0; }
};

// Enumerations travel as their numbers.
template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  using U = std::underlying_type_t<E>;
  static constexpr std::string_view name = detail::intName<U>();
  static void write(JsonWriter& w, E v) { w.value(static_cast<U>(v)); }
  static void read(const JsonValue& j, E& out) {
    U u = static_cast<U>(out);
    detail::readInteger(j, u, name);
    out = static_cast<E>(u);
  }
  static bool accepts(const JsonValue& j) { return detail::acceptsInteger<U>(j); }
  static constexpr std::uint8_t takes = detail::kTakesNull;
  static bool empty(E v) { return static_cast<U>(v) == 0; }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view name = "bool";
  static void write(JsonWriter& w, bool v) { w.value(v); }
  static void read(const JsonValue& j, bool& out);
  static constexpr std::uint8_t takes = detail::kTakesNull | detail::kTakesBool;
  static bool empty(bool v) { return !v; }
};

template <>
struct Codec<double> {
  static constexpr std::string_view name = "float64";
  static void write(JsonWriter& w, double v) { w.value(v); }
  static void read(const JsonValue& j, double& out);
  static constexpr std::uint8_t takes = detail::kTakesNull | detail::kTakesNumber;
  static bool empty(double v) { return v == 0; }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view name = "string";
  static void write(JsonWriter& w, const std::string& v) { w.value(v); }
  static void read(const JsonValue& j, std::string& out);
  static bool accepts(const JsonValue& j) { return j.isNull() || j.isString(); }
  static constexpr std::uint8_t takes = detail::kTakesNull | detail::kTakesText;
  static bool empty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<Time> {
  static constexpr std::string_view name = "time";
  static void write(JsonWriter& w, const Time& v) { w.value(v.toString()); }
  static void read(const JsonValue& j, Time& out);
  static bool accepts(const JsonValue& j);
  static constexpr std::uint8_t takes = detail::kTakesNull;
  static bool empty(const Time&) { return false; }  // an always-present time is never left out
};

template <>
struct Codec<Duration> {
  static constexpr std::string_view name = "duration";
  static void write(JsonWriter& w, const Duration& v) { w.value(v.toString()); }
  // A number is nanoseconds (fraction cut), a text is duration text, any
  // other value (null included) fails with "invalid duration %v".
  static void read(const JsonValue& j, Duration& out);
  static bool empty(const Duration& v) { return v.ns == 0; }
};

namespace detail {
// Whether no number in the value is out of range.
bool inRange(const JsonValue& j);
}  // namespace detail

// A free JSON value: written back with its object keys sorted. It takes any
// value but one that holds a number out of range.
template <>
struct Codec<Json> {
  static constexpr std::string_view name = "value";
  static void write(JsonWriter& w, const Json& v) { detail::writeFree(w, v); }
  static void read(const JsonValue& j, Json& out);
  static bool accepts(const JsonValue& j) { return detail::inRange(j); }
  static constexpr std::uint8_t takes = detail::kTakesAll;
  static bool empty(const Json& v);
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::string_view name = Codec<T>::name;
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
  static void read(const JsonValue& j, std::optional<T>& out) {
    if (j.isNull()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    Codec<T>::read(j, *out);
  }
  static bool accepts(const JsonValue& j) { return j.isNull() || detail::accepts<T>(j); }
  static const detail::FieldIndex* fields() { return detail::recordFields<Codec<T>>(); }
  static constexpr std::span<const std::string_view> partial = detail::partialKeys<Codec<T>>();
  static constexpr std::uint8_t takes = detail::kTakesNull | detail::takes<Codec<T>>();
  static bool empty(const std::optional<T>& v) { return !v; }
};

template <class T>
struct Codec<Box<T>> {
  static constexpr std::string_view name = Codec<T>::name;
  static void write(JsonWriter& w, const Box<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
  static void read(const JsonValue& j, Box<T>& out) {
    if (j.isNull()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    Codec<T>::read(j, *out);
  }
  static bool accepts(const JsonValue& j) { return j.isNull() || detail::accepts<T>(j); }
  static const detail::FieldIndex* fields() { return detail::recordFields<Codec<T>>(); }
  static constexpr std::span<const std::string_view> partial = detail::partialKeys<Codec<T>>();
  static constexpr std::uint8_t takes = detail::kTakesNull | detail::takes<Codec<T>>();
  static bool empty(const Box<T>& v) { return !v; }
};

namespace detail {
template <class Vec>
void writeArray(JsonWriter& w, const Vec& v) {
  using T = typename Vec::value_type;
  w.beginArray();
  for (const auto& e : v) Codec<T>::write(w, e);
  w.endArray();
}

template <class Vec>
void readArray(const JsonValue& j, Vec& out, std::string_view name) {
  using T = typename Vec::value_type;
  if (!j.isArray()) throw DecodeError::mismatch(j, name);
  const auto arr = j.items();
  out.clear();
  out.resize(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i) Codec<T>::read(arr[i], out[i]);
}

template <class Vec>
bool acceptsArray(const JsonValue& j) {
  if (j.isNull()) return true;
  if (!j.isArray()) return false;
  for (const JsonValue& e : j.items())
    if (!accepts<typename Vec::value_type>(e)) return false;
  return true;
}

template <class M>
void writeObject(JsonWriter& w, const M& m) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  w.beginObject();
  if constexpr (std::is_same_v<K, std::string>) {
    // std::string orders bytewise already.
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<V>::write(w, v);
    }
  } else {
    // Keys travel as texts and are sorted as texts: "10" before "2".
    std::vector<std::pair<std::string, const V*>> entries;
    entries.reserve(m.size());
    for (const auto& [k, v] : m) entries.emplace_back(std::to_string(k), &v);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, v] : entries) {
      w.key(k);
      Codec<V>::write(w, *v);
    }
  }
  w.endObject();
}

template <class M>
void readObject(const JsonValue& j, M& out, std::string_view name) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  if (!j.isObject()) throw DecodeError::mismatch(j, name);
  // Entries already held are kept, as a decode into a filled map merges.
  for (const auto& [k, v] : j.members()) {
    if constexpr (std::is_same_v<K, std::string>) {
      Codec<V>::read(v, out[std::string(k)]);
    } else {
      Codec<V>::read(v, out[static_cast<K>(parseIntKey(k, intName<K>()))]);
    }
  }
}

template <class M>
bool acceptsObject(const JsonValue& j) {
  if (j.isNull()) return true;
  if (!j.isObject()) return false;
  for (const auto& [k, v] : j.members()) {
    if constexpr (!std::is_same_v<typename M::key_type, std::string>) {
      if (!isIntKey(k)) return false;
    }
    if (!accepts<typename M::mapped_type>(v)) return false;
  }
  return true;
}
}  // namespace detail

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static constexpr std::string_view name = "array";
  // A plain vector cannot tell "never set" from "empty": both are null.
  static void write(JsonWriter& w, const std::vector<T, A>& v) {
    if (v.empty())
      w.null();
    else
      detail::writeArray(w, v);
  }
  static void read(const JsonValue& j, std::vector<T, A>& out) {
    if (j.isNull()) {
      out.clear();
      return;
    }
    detail::readArray(j, out, name);
  }
  static bool accepts(const JsonValue& j) { return detail::acceptsArray<std::vector<T, A>>(j); }
  static const detail::FieldIndex* fields() { return detail::recordFields<Codec<T>>(); }
  static constexpr std::span<const std::string_view> partial = detail::partialKeys<Codec<T>>();
  static bool empty(const std::vector<T, A>& v) { return v.empty(); }
};

template <class T>
struct Codec<List<T>> {
  static constexpr std::string_view name = "array";
  static void write(JsonWriter& w, const List<T>& v) {
    if (v.isNull())
      w.null();
    else
      detail::writeArray(w, v);
  }
  static void read(const JsonValue& j, List<T>& out) {
    if (j.isNull()) {
      out.clear();
      out.null = true;
      return;
    }
    detail::readArray(j, out, name);
    out.null = false;
  }
  static bool accepts(const JsonValue& j) { return detail::acceptsArray<List<T>>(j); }
  static const detail::FieldIndex* fields() { return detail::recordFields<Codec<T>>(); }
  static constexpr std::span<const std::string_view> partial = detail::partialKeys<Codec<T>>();
  static bool empty(const List<T>& v) { return v.empty(); }
};

template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  static constexpr std::string_view name = "object";
  static void write(JsonWriter& w, const std::map<K, V, C, A>& m) {
    if (m.empty())
      w.null();
    else
      detail::writeObject(w, m);
  }
  static void read(const JsonValue& j, std::map<K, V, C, A>& out) {
    if (j.isNull()) {
      out.clear();
      return;
    }
    detail::readObject(j, out, name);
  }
  static bool accepts(const JsonValue& j) { return detail::acceptsObject<std::map<K, V, C, A>>(j); }
  static bool empty(const std::map<K, V, C, A>& m) { return m.empty(); }
};

template <class K, class V>
struct Codec<Map<K, V>> {
  static constexpr std::string_view name = "object";
  static void write(JsonWriter& w, const Map<K, V>& m) {
    if (m.isNull())
      w.null();
    else
      detail::writeObject(w, m);
  }
  static void read(const JsonValue& j, Map<K, V>& out) {
    if (j.isNull()) {
      out.clear();
      out.null = true;
      return;
    }
    out.null = false;
    detail::readObject(j, out, name);
  }
  static bool accepts(const JsonValue& j) { return detail::acceptsObject<Map<K, V>>(j); }
  static bool empty(const Map<K, V>& m) { return m.empty(); }
};

// ---------------------------------------------------------------------------
// Field tables

inline constexpr unsigned omitEmpty = 1u;
inline constexpr unsigned secret = 2u;

template <class C, class M, class K>
struct FieldDef {
  using Class = C;
  using Member = M;
  using CodecType = K;
  std::string_view key;
  M C::*member;
  unsigned flags;
};

template <class C, class M>
struct EmbedDef {
  using Class = C;
  using Member = M;
  M C::*member;
};

// One field: JSON key, member, options (omitEmpty | secret), and optionally
// a codec of its own in place of Codec<M>.
template <class K = void, class C, class M>
constexpr auto field(std::string_view key, M C::*member, unsigned flags = 0) {
  using Use = std::conditional_t<std::is_void_v<K>, Codec<M>, K>;
  return FieldDef<C, M, Use>{key, member, flags};
}

// A nested block whose fields appear at the record's own level; the
// record's own fields win over a block's fields of the same key.
template <class C, class M>
constexpr auto embed(M C::*member) {
  return EmbedDef<C, M>{member};
}

namespace fieldtable {
using ::zelk::ds::embed;
using ::zelk::ds::field;
using ::zelk::ds::omitEmpty;
using ::zelk::ds::secret;
}  // namespace fieldtable

// In a record's header, after the struct and in its namespace: declares the
// record's codec, compiled once in the record's source, and its name (used
// in decoding messages). Codec<Type>, and with it lists, optionals, maps,
// encode, decode and ListReader, then work in any unit with the header.
#define ZELK_JSON_RECORD(Type)                                            \
  void zelkJsonWrite(::zelk::ds::JsonWriter& w, const Type& v);           \
  void zelkJsonRead(const ::zelk::ds::JsonValue& j, Type& v);             \
  const ::zelk::ds::detail::FieldIndex& zelkJsonIndex(const Type*);       \
  std::span<const std::string_view> zelkJsonKeys(const Type*);            \
  [[maybe_unused]] constexpr std::string_view zelkJsonName(const Type*) { \
    return #Type;                                                         \
  }

// The field table of `Type` alone: for blocks that other records embed
// (kept in an internal header that only the embedding records' sources
// include) and for records whose custom codec calls writeFields/readFields.
#define ZELK_JSON_TABLE(Type, ...)                                             \
  [[maybe_unused]] constexpr auto zelkJsonFields(const Type*) {                \
    using namespace ::zelk::ds::fieldtable;                                    \
    return std::make_tuple(__VA_ARGS__);                                       \
  }                                                                            \
  [[maybe_unused]] constexpr std::string_view zelkJsonTableName(const Type*) { \
    return #Type;                                                              \
  }

// The codec of `Type` from its table, which must be in view.
#define ZELK_JSON_CODEC(Type)                                                         \
  [[maybe_unused]] void zelkJsonWrite(::zelk::ds::JsonWriter& w, const Type& v) {     \
    ::zelk::ds::detail::writeRecord(w, v);                                            \
  }                                                                                   \
  [[maybe_unused]] void zelkJsonRead(const ::zelk::ds::JsonValue& j, Type& v) {       \
    ::zelk::ds::readFields(j, v);                                                     \
  }                                                                                   \
  [[maybe_unused]] const ::zelk::ds::detail::FieldIndex& zelkJsonIndex(const Type*) { \
    return ::zelk::ds::detail::fieldIndex<Type>();                                    \
  }                                                                                   \
  [[maybe_unused]] std::span<const std::string_view> zelkJsonKeys(const Type*) {      \
    return ::zelk::ds::detail::tableKeys<Type>();                                     \
  }

// In the record's source, in its namespace: the table and the codec. On its
// own (no ZELK_JSON_RECORD) it makes a record private to one unit, such as
// a test's or a request body's.
#define ZELK_JSON_FIELDS(Type, ...)  \
  ZELK_JSON_TABLE(Type, __VA_ARGS__) \
  ZELK_JSON_CODEC(Type)

// A type with a JSON codec from a field table, declared or local.
template <class T>
concept Record = requires(JsonWriter& w, const JsonValue& j, T& rec) {
  zelkJsonWrite(w, std::as_const(rec));
  zelkJsonRead(j, rec);
  zelkJsonIndex(&std::as_const(rec));
};

// A type whose field table is in view.
template <class T>
concept Tabled = requires(const T* p) {
  zelkJsonFields(p);
};

template <class T>
constexpr std::string_view recordName() {
  if constexpr (requires(const T* p) { zelkJsonName(p); })
    return zelkJsonName(static_cast<const T*>(nullptr));
  else
    return zelkJsonTableName(static_cast<const T*>(nullptr));
}

// A record's own JSON keys in declared order (embedded blocks left out).
template <Record T>
std::span<const std::string_view> recordKeys() {
  return zelkJsonKeys(static_cast<const T*>(nullptr));
}

template <Tabled T>
inline constexpr auto fieldsOf = zelkJsonFields(static_cast<const T*>(nullptr));

namespace detail {
using ReadFn = void (*)(const JsonValue&, void*);
struct FieldEntry {
  std::string_view key;
  std::size_t offset;  // of the member within the record
  ReadFn read;
  // Whether `read` would succeed on the value; for the members a listing
  // reads over, which must fail it as they fail the whole record.
  bool (*check)(const JsonValue&);
  // The table of the records the member's objects are read as, or nullptr
  // (asked for only when needed: a record may nest itself).
  const FieldIndex* (*inner)();
  int depth;  // 0 for the record's own fields, deeper for embedded blocks
  // The members its codec reads beyond the inner table (partialKeys).
  std::span<const std::string_view> partial;
  // The kinds of value the codec takes whatever they hold (Takes).
  std::uint8_t takes;
};
// a == b for the short texts that keys are, without a call: two loads
// that overlap where the length is not a multiple of theirs.
inline bool sameKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto same = [&]<class W>(W) {
    W p, q, r, t;
    std::memcpy(&p, x, sizeof p);
    std::memcpy(&q, y, sizeof q);
    std::memcpy(&r, x + n - sizeof r, sizeof r);
    std::memcpy(&t, y + n - sizeof t, sizeof t);
    return ((p ^ q) | (r ^ t)) == 0;
  };
  if (n >= 8) return n <= 16 ? same(std::uint64_t{}) : std::memcmp(x, y, n) == 0;
  if (n >= 4) return same(std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// Lookup over a record's flattened fields: exact key first, then without
// regard to ASCII case in declared order.
class FieldIndex {
 public:
  explicit FieldIndex(std::vector<FieldEntry> entries);
  const FieldEntry* find(std::string_view key) const;
  // The same, trying first the fields declared after the last one found
  // (`next`, updated): answers list their keys in the declared order, and a
  // listing's records keep some of them in that order, so that most keys are
  // found with a few comparisons of their lengths.
  const FieldEntry* find(std::string_view key, std::size_t& next) const {
    if (next < declared_.size() && sameKey(declared_[next].key, key)) return &declared_[next++];
    return findAfter(key, next);
  }
  // The fields in declared order, each key once.
  std::span<const FieldEntry> entries() const { return declared_; }

 private:
  // find() once the field at `next` is not the one.
  const FieldEntry* findAfter(std::string_view key, std::size_t& next) const;

  std::vector<FieldEntry> declared_;
  KeyLengths lengths_;  // of the declared keys
};

template <class M, class K>
void readMember(const JsonValue& j, void* p) {
  K::read(j, *static_cast<M*>(p));
}

template <class T>
void collectFields(std::vector<FieldEntry>& out, std::size_t base, int depth) {
  const T probe{};
  const auto* origin = reinterpret_cast<const char*>(&probe);
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& def) {
              using D = std::decay_t<decltype(def)>;
              const auto at =
                  static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*(def.member))) - origin);
              if constexpr (requires { def.key; }) {
                using M = typename D::Member;
                using K = typename D::CodecType;
                out.push_back({def.key, base + at, &readMember<M, K>, &accepts<M, K>, &recordFields<K>, depth,
                               partialKeys<K>(), takes<K>()});
              } else {
                collectFields<typename D::Member>(out, base + at, depth + 1);
              }
            }(f),
            ...);
      },
      fieldsOf<T>);
}

template <class T>
const FieldIndex& fieldIndex() {
  static const FieldIndex index = [] {
    std::vector<FieldEntry> entries;
    collectFields<T>(entries, 0, 0);
    return FieldIndex(std::move(entries));
  }();
  return index;
}

template <class T, class D>
void writeOne(JsonWriter& w, const T& rec, const D& def) {
  if constexpr (requires { def.key; }) {
    using K = typename D::CodecType;
    const auto& m = rec.*(def.member);
    if ((def.flags & omitEmpty) && K::empty(m)) return;
    w.key(def.key);
    if ((def.flags & secret) && w.maskSecrets() && !K::empty(m))
      w.value(kSecretMask);
    else
      K::write(w, m);
  } else {
    std::apply([&](const auto&... f) { (writeOne(w, rec.*(def.member), f), ...); },
               fieldsOf<typename D::Member>);
  }
}
}  // namespace detail

// The members of a record, without the braces: for custom codecs that add
// keys of their own around the table's.
template <Tabled T>
void writeFields(JsonWriter& w, const T& rec) {
  std::apply([&](const auto&... f) { (detail::writeOne(w, rec, f), ...); }, fieldsOf<T>);
}

// Reads the table's fields of `rec` from the object `j` (null changes
// nothing); keys the table does not know are ignored.
template <Tabled T>
void readFields(const JsonValue& j, T& rec) {
  if (j.isNull()) return;
  if (!j.isObject()) throw DecodeError::mismatch(j, recordName<T>());
  const detail::FieldIndex& index = detail::fieldIndex<T>();
  char* base = reinterpret_cast<char*>(&rec);
  std::size_t next = 0;
  for (const auto& [k, v] : j.members()) {
    const detail::FieldEntry* e = index.find(k, next);
    if (!e) continue;
    try {
      e->read(v, base + e->offset);
    } catch (DecodeError& err) {
      err.addField(e->key, recordName<T>());
      throw;
    }
  }
}

namespace detail {
template <class T>
void writeRecord(JsonWriter& w, const T& rec) {
  w.beginObject();
  writeFields(w, rec);
  w.endObject();
}

template <class T>
std::span<const std::string_view> tableKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    std::apply(
        [&](const auto&... f) {
          (
              [&](const auto& def) {
                if constexpr (requires { def.key; }) out.push_back(def.key);
              }(f),
              ...);
        },
        fieldsOf<T>);
    return out;
  }();
  return keys;
}
}  // namespace detail

namespace detail {
// Whether readFields would read `j` into a record of the table without a failure.
bool acceptsFields(const JsonValue& j, const FieldIndex& index);
}  // namespace detail

template <Record T>
struct Codec<T> {
  static constexpr std::string_view name = recordName<T>();
  static void write(JsonWriter& w, const T& v) { zelkJsonWrite(w, v); }
  static void read(const JsonValue& j, T& out) { zelkJsonRead(j, out); }
  static bool accepts(const JsonValue& j) { return detail::acceptsFields(j, *fields()); }
  static const detail::FieldIndex* fields() { return &zelkJsonIndex(static_cast<const T*>(nullptr)); }
  static bool empty(const T&) { return false; }  // a nested record is always written
};

// ---------------------------------------------------------------------------
// Entry points

// Parses JSON text into a free value; throws DecodeError.
Json parseJson(std::string_view text);

template <class T>
void fromJson(const JsonValue& j, T& out) {
  Codec<T>::read(j, out);
}

// Decodes `text` into `out`, keeping what the text does not set.
template <class T>
void decodeInto(std::string_view text, T& out) {
  const JsonDocument doc = JsonDocument::parse(text);
  fromJson(doc.root(), out);
}

namespace detail {
// Asks that a large block of fresh memory be backed by huge pages where the
// system offers them (a hint; nothing else changes).
void adviseHugePages(const void* p, std::size_t bytes);

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::bool_constant<!std::is_same_v<T, bool>> {};
template <class T>
struct IsList<List<T>> : std::true_type {};

// Fills a list with the elements as the parser reads them: the same result
// as Codec<L>::read over the whole tree, without the tree.
template <class L>
struct ListSink final : ElementSink {
  using T = typename L::value_type;
  L& out;
  explicit ListSink(L& o) : out(o) {}
  void begin(std::size_t expected) override {
    out.clear();
    if constexpr (std::is_same_v<L, List<T>>) out.null = false;
    // Room for a few more than guessed; room never used is never touched,
    // and a guess too large for memory leaves the list to grow as it goes.
    try {
      out.reserve(expected + expected / 8);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // A long list's records fill one block of fresh memory: in huge pages
    // the system fills it in a few steps, not one per small page.
    adviseHugePages(out.data(), out.capacity() * sizeof(T));
  }
  void element(const JsonValue& v) override { Codec<T>::read(v, out.emplace_back()); }
  void whole(const JsonValue& root) override { Codec<L>::read(root, out); }
};
}  // namespace detail

// Decodes a list while its text arrives, piece by piece, without holding
// the text: decoding keeps pace with the transfer, and memory holds the
// records, not the body. The outcome is decode<L>() of the whole text, the
// same failure included. With a key filter, an element's members that the
// filter does not keep are not decoded (a listing that shows a few fields),
// but still fail the list as they fail decode<L>(); a filter over elements
// that are no records of a field table decodes them whole.
template <class L>
class ListReader {
 public:
  explicit ListReader(const KeyFilter* keep = nullptr)
      : stream_(keep, detail::recordFields<Codec<typename L::value_type>>(),
                detail::partialKeys<Codec<typename L::value_type>>()) {}
  // The next piece; `announced`: the length of the whole text when known, else 0.
  void feed(std::string_view piece, std::size_t announced = 0) { stream_.feed(piece, sink_, announced); }
  // The list; throws DecodeError as decode<L>() would.
  L finish() {
    stream_.finish(sink_);
    return std::move(out_);
  }
  // For the mapping of a failure: the whole text when it was kept (it is
  // no array), and whether an array failed on its syntax.
  std::optional<std::string_view> kept() const { return stream_.kept(); }
  bool syntaxFailed() const { return stream_.syntaxFailed(); }

 private:
  L out_{};
  detail::ListSink<L> sink_{out_};
  detail::PieceStream stream_;
};

// Decodes any record, list or value from bytes; throws DecodeError. A list
// is filled element by element, without the whole tree.
template <class T>
T decode(std::string_view text) {
  T out{};
  if constexpr (detail::IsList<T>::value) {
    detail::ListSink<T> sink(out);
    detail::parseElements(text, sink);
  } else {
    decodeInto(text, out);
  }
  return out;
}

template <class T>
void toJson(JsonWriter& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
std::string encode(const T& v, Layout layout = Layout::Compact, Secrets secrets = Secrets::Keep) {
  JsonWriter w(layout, secrets);
  Codec<T>::write(w, v);
  return w.take();
}

// The type name used in messages: a record's name, or the layer's name of
// a value type ("string", "int64", "bool", ...).
template <class T>
constexpr std::string_view typeName() {
  return Codec<T>::name;
}

}  // namespace zelk::ds
