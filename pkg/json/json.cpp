#include "pkg/json/json.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <ostream>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/mman.h>

#include "lib/cmdline/cmdline.h"
#include "pkg/helpers/fold.h"

namespace zelk::ds {

namespace {

// ---- UTF-8 ---------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at p (n bytes available), or 0
// when the byte at p does not start one.
std::size_t utf8Len(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Bytes that the quoting loop must look at; everything else is copied.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

// Whether any of the eight bytes at p is a control character, non-ASCII,
// or one of " \\ < > &.
bool hasSpecialByte(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto zeroByte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  std::uint64_t hit = w & kHigh;           // >= 0x80
  hit |= (w - 0x20 * kOnes) & ~w & kHigh;  // < 0x20
  hit |= zeroByte(w ^ ('"' * kOnes));
  hit |= zeroByte(w ^ ('\\' * kOnes));
  hit |= zeroByte(w ^ ('<' * kOnes));
  hit |= zeroByte(w ^ ('>' * kOnes));
  hit |= zeroByte(w ^ ('&' * kOnes));
  return hit != 0;
}

// Where among the eight bytes at p the plain run of a JSON text ends (at a
// quote, a backslash or a control character): the byte index, or 8. Only
// the lowest marked byte is exact, which is the one wanted.
unsigned stringStop(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto zeroByte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  std::uint64_t hit = (w - 0x20 * kOnes) & ~w & kHigh;  // < 0x20
  hit |= zeroByte(w ^ ('"' * kOnes));
  hit |= zeroByte(w ^ ('\\' * kOnes));
  if constexpr (std::endian::native != std::endian::little) {
    for (unsigned i = 0; i < 8; ++i)
      if (p[i] == '"' || p[i] == '\\' || static_cast<unsigned char>(p[i]) < 0x20) return i;
    return 8;
  }
  return hit ? static_cast<unsigned>(std::countr_zero(hit)) / 8 : 8;
}

// Past the plain run of a JSON text that starts at p: at its first quote,
// backslash or control character, or near `end` (fewer than eight bytes
// left), whichever comes first. Sixteen bytes at a time where the processor
// has the instructions, eight otherwise.
const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    if (const int mask = _mm_movemask_epi8(hit)) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const unsigned stop = stringStop(p);
    p += stop;
    if (stop < 8) break;
  }
  return p;
}

// Whether `s` is written without any escape (the common case, copied whole).
bool plainText(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i + 8 <= s.size() && !hasSpecialByte(p + i)) i += 8;
  while (i < s.size() && !kSpecial[p[i]]) ++i;
  return i == s.size();
}

bool isAsciiOnly(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= s.size(); i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) return false;
  }
#endif
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Whole text is well-formed UTF-8.
bool validUtf8(std::string_view s) {
  if (isAsciiOnly(s)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8Len(p + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Every byte that starts no well-formed sequence becomes U+FFFD.
std::string replaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8Len(p + i, s.size() - i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  return out;
}

// ---- floating point ------------------------------------------------------

// Shortest round-trip digits of |v| (no leading or trailing zeros) and the
// decimal exponent of the first digit: v = 0.d1d2... * 10^(exp+1).
struct Digits {
  char d[32];
  int n = 0;
  int exp = 0;
};

Digits shortestDigits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  out.exp = e;
  return out;
}

void appendExponentForm(std::string& s, const Digits& g, int minExpDigits) {
  s += g.d[0];
  if (g.n > 1) {
    s += '.';
    s.append(g.d + 1, g.n - 1);
  }
  s += 'e';
  s += g.exp < 0 ? '-' : '+';
  const std::string e = std::to_string(std::abs(g.exp));
  if (static_cast<int>(e.size()) < minExpDigits) s.append(minExpDigits - e.size(), '0');
  s += e;
}

void appendPlainForm(std::string& s, const Digits& g) {
  const int dp = g.exp + 1;  // digits before the point
  if (dp <= 0) {
    s += "0.";
    s.append(-dp, '0');
    s.append(g.d, g.n);
  } else if (dp >= g.n) {
    s.append(g.d, g.n);
    s.append(dp - g.n, '0');
  } else {
    s.append(g.d, dp);
    s += '.';
    s.append(g.d + dp, g.n - dp);
  }
}

// ---- plain "%v" text of a parsed value ------------------------------------

void appendValueText(std::string& s, const JsonValue& root) {
  // The containers being written, innermost last, on a stack of their own
  // rather than by recursion, however deep the value nests.
  struct Open {
    std::span<const JsonValue> items;                                    // arrays
    std::vector<std::pair<std::string_view, const JsonValue*>> members;  // objects
    bool object;
    std::size_t next = 0;
  };
  std::vector<Open> open;
  const JsonValue* v = &root;
  for (;;) {
    switch (v->kind()) {
      case JsonValue::Kind::Null:
        s += "<nil>";
        break;
      case JsonValue::Kind::Bool:
        s += v->boolValue() ? "true" : "false";
        break;
      case JsonValue::Kind::Int:
      case JsonValue::Kind::Uint:
      case JsonValue::Kind::Float:
        s += formatFloatG(v->number());
        break;
      case JsonValue::Kind::String:
      case JsonValue::Kind::OutOfRange:  // as written
        s += v->str();
        break;
      case JsonValue::Kind::Array:
        s += '[';
        open.push_back({v->items(), {}, false});
        break;
      case JsonValue::Kind::Object: {
        // One entry per key, the last one written winning, sorted by key.
        std::map<std::string_view, const JsonValue*> items;
        for (const auto& m : v->members()) items[m.key] = &m.value;
        s += "map[";
        open.push_back({{}, {items.begin(), items.end()}, true});
        break;
      }
    }
    // The next value to write, past the containers written whole.
    v = nullptr;
    while (!v && !open.empty()) {
      Open& o = open.back();
      if (o.next == (o.object ? o.members.size() : o.items.size())) {
        s += ']';
        open.pop_back();
        continue;
      }
      if (o.next > 0) s += ' ';
      if (o.object) {
        s += o.members[o.next].first;
        s += ':';
        v = o.members[o.next].second;
      } else {
        v = &o.items[o.next];
      }
      ++o.next;
    }
    if (!v) return;
  }
}

std::string describe(const JsonValue& j) {
  switch (j.kind()) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return "bool";
    case JsonValue::Kind::String:
      return "string";
    case JsonValue::Kind::Array:
      return "array";
    case JsonValue::Kind::Object:
      return "object";
    case JsonValue::Kind::Int:
      return "number " + std::to_string(j.intValue());
    case JsonValue::Kind::Uint:
      return "number " + std::to_string(j.uintValue());
    case JsonValue::Kind::Float: {
      std::string t = formatFloatJSON(j.number());
      if (t.find_first_of(".e") == std::string::npos) t += ".0";
      return "number " + t;
    }
    case JsonValue::Kind::OutOfRange:
      return "number " + std::string(j.str());
  }
  return "value";
}

}  // namespace

// ---- small public helpers ---------------------------------------------------

std::string maskSecret(std::string_view value) {
  return value.empty() ? std::string() : std::string(kSecretMask);
}

std::string formatFloatJSON(double v) {
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  const Digits g = shortestDigits(v);
  std::string s;
  if (v < 0) s += '-';
  const double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21)
    appendExponentForm(s, g, 1);
  else
    appendPlainForm(s, g);
  return s;
}

std::string formatFloatG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  const Digits g = shortestDigits(v);
  std::string s;
  if (v < 0) s += '-';
  if (g.exp < -4 || g.exp >= 6)
    appendExponentForm(s, g, 2);
  else
    appendPlainForm(s, g);
  return s;
}

std::string valueText(const JsonValue& v) {
  std::string s;
  appendValueText(s, v);
  return s;
}

// ---- DecodeError -----------------------------------------------------------

DecodeError::DecodeError(std::string message) : message_(std::move(message)) {}

DecodeError DecodeError::mismatch(const JsonValue& got, std::string_view wantType) {
  if (got.kind() == JsonValue::Kind::OutOfRange)
    return DecodeError(fmt::format("invalid JSON: number {} out of range", got.str()));
  return mismatch(describe(got), wantType);
}

DecodeError DecodeError::mismatch(std::string gotDescription, std::string_view wantType) {
  DecodeError e;
  e.typed_ = true;
  e.got_ = std::move(gotDescription);
  e.want_ = wantType;
  e.compose();
  return e;
}

const char* DecodeError::what() const noexcept {
  return message_.c_str();
}

void DecodeError::addField(std::string_view key, std::string_view recordName) {
  if (!typed_) return;
  path_ = path_.empty() ? std::string(key) : std::string(key) + "." + path_;
  record_ = recordName;
  compose();
}

void DecodeError::compose() {
  if (path_.empty())
    message_ = fmt::format("json: cannot decode {} into value of type {}", got_, want_);
  else
    message_ = fmt::format("json: cannot decode {} into field {}.{} of type {}", got_, record_, path_, want_);
}

// ---- JsonWriter ------------------------------------------------------------

JsonWriter::JsonWriter(Layout layout, Secrets secrets)
    : indent_(layout == Layout::Compact   ? 0
              : layout == Layout::Indent1 ? 1
                                          : 2),
      mask_(secrets == Secrets::Mask) {
  out_.reserve(256);
}

JsonWriter::JsonWriter(std::ostream& sink, Layout layout, Secrets secrets) : JsonWriter(layout, secrets) {
  sink_ = &sink;
  out_.reserve(kChunk + 4096);
}

void JsonWriter::flush() {
  if (!sink_) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(indent_) * empty_.size(), ' ');
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (indent_) newline();
}

void JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  empty_.push_back(true);
}

void JsonWriter::endObject() {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty && indent_) newline();
  out_ += '}';
  maybeFlush();
}

void JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  empty_.push_back(true);
}

void JsonWriter::endArray() {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty && indent_) newline();
  out_ += ']';
  maybeFlush();
}

void JsonWriter::key(std::string_view k) {
  const bool first = empty_.back();
  empty_.back() = false;
  afterKey_ = true;
  if (!plainText(k)) {
    if (!first) out_ += ',';
    if (indent_) newline();
    appendQuoted(out_, k);
    out_ += indent_ ? ": " : ":";
    return;
  }
  // Separator, line break and indent, key and colon in one piece: the
  // writer spends most of its time here.
  const std::size_t pad = indent_ ? static_cast<std::size_t>(indent_) * empty_.size() : 0;
  const std::size_t at = out_.size();
  out_.resize(at + (first ? 0 : 1) + (indent_ ? 1 + pad : 0) + k.size() + (indent_ ? 4 : 3));
  char* d = out_.data() + at;
  if (!first) *d++ = ',';
  if (indent_) {
    *d++ = '\n';
    std::memset(d, ' ', pad);
    d += pad;
  }
  *d++ = '"';
  std::memcpy(d, k.data(), k.size());
  d += k.size();
  *d++ = '"';
  *d++ = ':';
  if (indent_) *d = ' ';
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::value(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
  maybeFlush();
}

void JsonWriter::value(double d) {
  beforeValue();
  if (!std::isfinite(d))
    out_ += "null";
  else
    out_ += formatFloatJSON(d);
}

void JsonWriter::writeInt(std::int64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::writeUint(std::uint64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

namespace {

// A character below U+0100 as \u00XX.
void appendU00(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  if (plainText(s)) {
    const std::size_t at = out.size();
    out.resize(at + s.size() + 2);
    char* d = out.data() + at;
    d[0] = '"';
    std::memcpy(d + 1, s.data(), s.size());
    d[s.size() + 1] = '"';
    return;
  }
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t start = 0;  // first byte not yet copied
  for (std::size_t i = 0; i < n;) {
    // Skip eight plain bytes at a time.
    while (i + 8 <= n && !hasSpecialByte(p + i)) i += 8;
    while (i < n && !kSpecial[p[i]]) ++i;
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = utf8Len(p + i, n - i);
      const bool lineSep =
          len == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9);
      if (len != 0 && !lineSep) {
        i += len;
        continue;
      }
      out.append(s.data() + start, i - start);
      if (len == 0) {
        out += "\\ufffd";
        i += 1;
      } else {
        out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      }
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:  // other control characters and <, >, &
        appendU00(out, c);
    }
    ++i;
    start = i;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

std::string escapeC1Controls(std::string json) {
  std::string out;
  std::size_t copied = 0;  // where the bytes not yet in `out` start
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    // DEL, or U+0080-U+009F: C2 80 ... C2 9F.
    const std::size_t len = c == 0x7F ? 1 : c == 0xC2 && (next & 0xE0) == 0x80 ? 2 : 0;
    if (len == 0) continue;
    if (out.empty()) out.reserve(json.size() + 16);
    out.append(json, copied, i - copied);
    appendU00(out, len == 1 ? c : next);
    i += len - 1;
    copied = i + 1;
  }
  if (copied == 0) return json;
  out.append(json, copied);
  return out;
}

// ---- codecs ----------------------------------------------------------------------

void Codec<bool>::read(const JsonValue& j, bool& out) {
  if (j.isNull()) return;
  if (!j.isBool()) throw DecodeError::mismatch(j, name);
  out = j.boolValue();
}

void Codec<double>::read(const JsonValue& j, double& out) {
  if (j.isNull()) return;
  if (!j.isNumber()) throw DecodeError::mismatch(j, name);
  out = j.number();
}

void Codec<std::string>::read(const JsonValue& j, std::string& out) {
  if (j.isNull()) return;
  if (!j.isString()) throw DecodeError::mismatch(j, name);
  out.assign(j.str());
}

namespace detail {

void writeFree(JsonWriter& w, const Json& root) {
  // The containers being written, innermost last, on a stack of their own
  // rather than by recursion, however deep the value nests.
  struct Open {
    const Json::array_t* items;                              // arrays
    std::vector<const Json::object_t::value_type*> members;  // objects, sorted by key
    std::size_t next = 0;
  };
  std::vector<Open> open;
  const Json* v = &root;
  for (;;) {
    switch (v->type()) {
      case Json::value_t::boolean:
        w.value(v->get<bool>());
        break;
      case Json::value_t::number_integer:
        w.value(v->get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        w.value(v->get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        w.value(v->get<double>());
        break;
      case Json::value_t::string:
        w.value(v->get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        w.beginArray();
        open.push_back({&v->get_ref<const Json::array_t&>(), {}});
        break;
      case Json::value_t::object: {
        std::vector<const Json::object_t::value_type*> items;
        const auto& obj = v->get_ref<const Json::object_t&>();
        items.reserve(obj.size());
        for (const auto& kv : obj) items.push_back(&kv);
        std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
        w.beginObject();
        open.push_back({nullptr, std::move(items)});
        break;
      }
      default:
        w.null();
    }
    // The next value to write, past the containers written whole.
    v = nullptr;
    while (!v && !open.empty()) {
      Open& o = open.back();
      if (o.items) {
        if (o.next < o.items->size())
          v = &(*o.items)[o.next++];
        else
          w.endArray();
      } else if (o.next < o.members.size()) {
        w.key(o.members[o.next]->first);
        v = &o.members[o.next++]->second;
      } else {
        w.endObject();
      }
      if (!v) open.pop_back();
    }
    if (!v) return;
  }
}

namespace {
// A map's integer key: decimal, with an optional sign, in 64 bits.
bool readIntKey(std::string_view key, std::int64_t& v) {
  const char* b = key.data();
  const char* e = b + key.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return b != e && r.ec == std::errc() && r.ptr == e;
}
}  // namespace

std::int64_t parseIntKey(std::string_view key, std::string_view name) {
  std::int64_t v = 0;
  if (!readIntKey(key, v)) throw DecodeError::mismatch("key " + cmdline::quote(key), name);
  return v;
}

bool isIntKey(std::string_view key) {
  std::int64_t v = 0;
  return readIntKey(key, v);
}

bool acceptsFields(const JsonValue& j, const FieldIndex& index) {
  if (j.isNull()) return true;
  if (!j.isObject()) return false;
  std::size_t next = 0;
  for (const auto& [k, v] : j.members()) {
    const FieldEntry* e = index.find(k, next);
    if (e && !e->check(v)) return false;
  }
  return true;
}

FieldIndex::FieldIndex(std::vector<FieldEntry> entries) {
  // A key declared at two depths belongs to the shallower field; at equal
  // depth the first one declared wins.
  for (const FieldEntry& e : entries) {
    bool shadowed = false;
    for (FieldEntry& kept : declared_) {
      if (kept.key != e.key) continue;
      if (e.depth < kept.depth) kept = e;
      shadowed = true;
      break;
    }
    if (!shadowed) declared_.push_back(e);
  }
  for (const FieldEntry& e : declared_) lengths_.add(e.key);
}

const FieldEntry* FieldIndex::findAfter(std::string_view key, std::size_t& next) const {
  // Keys are unique in declared_, so an exact match anywhere is the one. The
  // fields after the hint come first: answers list their keys in the
  // declared order.
  const std::size_t n = declared_.size();
  auto found = [&](std::size_t i) {
    next = i + 1;
    return &declared_[i];
  };
  for (std::size_t i = std::min(next + 1, n); i < n; ++i)
    if (sameKey(declared_[i].key, key)) return found(i);
  // Most keys of no field are refused by their length alone.
  const bool sameLength = lengths_.sameLengthOnly(key);
  if (sameLength && !lengths_.has(key.size())) return nullptr;
  for (std::size_t i = 0; i < std::min(next, n); ++i)
    if (sameKey(declared_[i].key, key)) return found(i);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view k = declared_[i].key;
    if ((!sameLength || k.size() == key.size()) && helpers::EqualFold(k, key)) return found(i);
  }
  return nullptr;
}

void KeyLengths::add(std::string_view key) {
  bits_ |= std::uint64_t{1} << std::min<std::size_t>(key.size(), 63);
  ascii_ = ascii_ && isAsciiOnly(key);
}

bool KeyLengths::sameLengthOnly(std::string_view key) const {
  return ascii_ && isAsciiOnly(key);
}

const FieldEntry* FieldIndex::find(std::string_view key) const {
  std::size_t next = declared_.size();
  return findAfter(key, next);
}

}  // namespace detail

// ---- JsonValue, parsing ------------------------------------------------------

double JsonValue::number() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(v_.i);
    case Kind::Uint:
      return static_cast<double>(v_.u);
    case Kind::Float:
      return v_.d;
    default:
      return 0;
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  const JsonValue* found = nullptr;
  for (const JsonMember& m : members())
    if (m.key == key) found = &m.value;
  return found;
}

namespace {

// Bump allocation for the nodes and unescaped texts of one document.
class Arena {
 public:
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left_) {
      const std::size_t size = std::max(bytes, kBlock);
      // Not zeroed: every byte handed out is written before it is read.
      blocks_.push_back(
          std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1));
      if (blocks_.size() == 1) firstSize_ = size;
      next_ = reinterpret_cast<char*>(blocks_.back().get());
      left_ = size;
    }
    void* p = next_;
    next_ += bytes;
    left_ -= bytes;
    return p;
  }

  // Forgets every allocation; the first block stays for the next ones.
  void rewind() {
    if (blocks_.empty()) return;
    blocks_.resize(1);
    next_ = reinterpret_cast<char*>(blocks_[0].get());
    left_ = firstSize_;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t firstSize_ = 0;
};

constexpr int kMaxDepth = 10000;
constexpr std::string_view kEndOfInput = "unexpected end of JSON input";

}  // namespace

struct KeyFilter::Entry {
  std::string key;
  std::unique_ptr<KeyFilter> inner;  // null: the member is kept whole
};

namespace detail {

// What a filtered read does with the members of a record of the table
// `fields`: the filter's word on each field, asked once per filter and
// table rather than for every member read. The members of `partial` (the
// record's codec reads them beyond its table) are kept whole.
class FieldPlan {
 public:
  FieldPlan(const KeyFilter& keep, const FieldIndex& fields, std::span<const std::string_view> partial,
            std::deque<FieldPlan>& owner)
      : keep_(keep), fields_(fields), partial_(partial), owner_(owner), slots_(fields.entries().size()) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      slot.kept = keepsKey(fields.entries()[i].key, slot.inner);
    }
  }

  const FieldIndex& fields() const { return fields_; }
  // Whether the member of field `e` is kept, and the filter of its own
  // members (nullptr: kept whole).
  bool keeps(const FieldEntry& e, const KeyFilter*& inner) const {
    const Slot& s = slots_[index(e)];
    inner = s.inner;
    return s.kept;
  }
  // The same for a member of no field.
  bool keepsKey(std::string_view key, const KeyFilter*& inner) const {
    const bool kept = keep_.keeps(key, inner);
    for (const std::string_view whole : partial_) {
      if (helpers::EqualFold(whole, key)) {
        inner = nullptr;
        return true;
      }
    }
    return kept;
  }
  // The plan of the records that the member of field `e` holds, whose table
  // is `inner`: by the member's own filter when it is kept, else keeping
  // nothing. Made when first needed, as a record may nest itself.
  const FieldPlan& member(const FieldEntry& e, const FieldIndex& inner) const {
    Slot& s = slots_[index(e)];
    if (!s.plan) {
      static const KeyFilter nothing;
      s.plan = &owner_.emplace_back(s.kept ? *s.inner : nothing, inner, e.partial, owner_);
    }
    return *s.plan;
  }

 private:
  struct Slot {
    bool kept = false;
    const KeyFilter* inner = nullptr;
    const FieldPlan* plan = nullptr;
  };
  std::size_t index(const FieldEntry& e) const {
    return static_cast<std::size_t>(&e - fields_.entries().data());
  }

  const KeyFilter& keep_;
  const FieldIndex& fields_;
  std::span<const std::string_view> partial_;
  std::deque<FieldPlan>& owner_;
  mutable std::vector<Slot> slots_;
};

// Where a text that arrives in pieces stands.
struct PieceStream::Impl {
  enum class Stage {
    Start,   // nothing but blanks so far (kept)
    First,   // after "[": an element or "]" comes
    Next,    // after ",": an element comes
    Closed,  // after the closing "]": blanks only
    Whole,   // the text is no array: kept whole, parsed at the end
    Failed,  // a syntax error: the rest does not matter
  };
  Stage stage = Stage::Start;
  std::deque<FieldPlan> plans;  // the first: the elements', when filtered
  const FieldPlan* plan = nullptr;
  std::string kept;        // Start and Whole: the text as it came
  std::string tail;        // text not read yet (repaired), from the start of an unfinished element
  std::string carry;       // the last bytes of a piece that the next one may complete as UTF-8
  std::string scratch;     // a piece with its invalid UTF-8 replaced
  std::size_t offset = 0;  // of tail's first byte in the whole (repaired) text
  // The tail is read once it holds a batch, and an unfinished element is
  // read again from its start only once the tail has doubled: few restarts
  // (each unwinds the parser), and a large element costs linear time.
  std::size_t retryAt = kBatch;
  static constexpr std::size_t kBatch = 256 * 1024;
  bool begun = false;  // the sink has been told the length
  std::exception_ptr sinkFailure;
  std::exception_ptr syntaxError;
  Arena arena;
};

}  // namespace detail

struct JsonDocument::Impl {
  std::string repaired;  // the text with invalid UTF-8 replaced, when it had any
  Arena arena;
  JsonValue root;
};

namespace detail {

// Descent over the text with a stack of open containers rather than
// recursion; containers collect their children on shared stacks and move
// them into the arena when they close.
class Parser {
 public:
  Parser(std::string_view text, Arena& arena)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), arena_(arena) {}

  // Reads the elements complete in the text, which starts at `offset` of
  // the whole text (`more`: more text follows), handing each to the sink as
  // parseElements does; returns the bytes read, up to the start of the
  // first element that is not complete yet. A syntax error throws
  // DecodeError (at the end of the whole text: the end-of-input error).
  std::size_t readPieces(ElementSink& sink, PieceStream::Impl& s, std::size_t offset, bool more,
                         std::size_t announced) {
    using Stage = PieceStream::Impl::Stage;
    base_ = offset;
    partial_ = more;
    std::size_t done = 0;
    try {
      for (;;) {
        skipSpace();
        done = static_cast<std::size_t>(p_ - begin_);
        if (s.stage == Stage::Closed) {
          if (p_ != end_) unexpected();
          return done;
        }
        if (p_ == end_) {
          if (more) return done;
          unexpected();
        }
        if (s.stage == Stage::First && *p_ == ']') {
          ++p_;
          s.stage = Stage::Closed;
          continue;
        }
        const char* start = p_;
        JsonValue v;
        parseValue(v, 1, s.plan);
        // The element is complete only once a byte after it has come: a
        // number may go on in the next piece.
        skipSpace();
        if (p_ == end_ && more) throw Cut{};
        if (!s.sinkFailure) {
          try {
            if (!s.begun) {
              s.begun = true;
              const auto each = static_cast<std::size_t>(p_ - start) + 1;
              const auto read = base_ + static_cast<std::size_t>(p_ - begin_);
              sink.begin(announced > read ? 1 + (announced - read) / each : 1);
            }
            sink.element(v);
          } catch (...) {
            s.sinkFailure = std::current_exception();
          }
        }
        arena_.rewind();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          s.stage = Stage::Next;
        } else {
          expect(']');
          s.stage = Stage::Closed;
        }
      }
    } catch (const Cut&) {
      arena_.rewind();
      return done;
    }
  }

  void parseDocument(JsonValue& root) {
    skipSpace();
    if (p_ == end_) throw DecodeError(std::string(kEndOfInput));
    parseValue(root, 0);
    skipSpace();
    if (p_ != end_) unexpected();
  }

  // parseDocument with a root array's elements handed to the sink as they
  // are read; each element's nodes are dropped after its call.
  void parseElements(ElementSink& sink) {
    skipSpace();
    if (p_ == end_) throw DecodeError(std::string(kEndOfInput));
    if (*p_ != '[') {
      JsonValue root;
      parseDocument(root);
      sink.whole(root);
      return;
    }
    ++p_;
    std::exception_ptr failed;
    bool begun = false;
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        skipSpace();
        const char* start = p_;
        JsonValue v;
        parseValue(v, 1);
        if (!failed) {
          try {
            if (!begun) {
              begun = true;
              // The first element's size gives the guess of the length.
              const auto each = static_cast<std::size_t>(p_ - start) + 1;
              sink.begin(1 + static_cast<std::size_t>(end_ - p_) / each);
            }
            sink.element(v);
          } catch (...) {
            failed = std::current_exception();
          }
        }
        arena_.rewind();
        skipSpace();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          continue;
        }
        expect(']');
        break;
      }
    }
    skipSpace();
    if (p_ != end_) unexpected();
    if (failed) std::rethrow_exception(failed);
    if (!begun) sink.begin(0);
  }

 private:
  // Thrown in place of the end-of-input error while the text is still arriving.
  struct Cut {};

  [[noreturn]] void unexpected() {
    if (p_ >= end_) {
      if (partial_) throw Cut{};
      throw DecodeError(std::string(kEndOfInput));
    }
    const auto c = static_cast<unsigned char>(*p_);
    const auto offset = base_ + static_cast<std::size_t>(p_ - begin_);
    if (c < 0x20 || c >= 0x7F)
      throw DecodeError(fmt::format("invalid JSON: unexpected byte 0x{:02x} at offset {}", c, offset));
    throw DecodeError(
        fmt::format("invalid JSON: unexpected character '{}' at offset {}", static_cast<char>(c), offset));
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void expect(char c) {
    if (p_ >= end_ || *p_ != c) unexpected();
    ++p_;
  }

  // Reads the value at p_ into `out`; `depth`: the containers around it.
  // `plan`: the members kept of the value's objects, which are records of
  // its table (nullptr: all). Containers are read on a stack of their own
  // (open_), not by recursion, so that how deep a text may nest never
  // depends on the size of the thread's stack.
  void parseValue(JsonValue& out, int depth, const FieldPlan* plan = nullptr) {
    if (p_ >= end_) unexpected();
    if (*p_ != '{' && *p_ != '[') {
      parseScalar(out);
      return;
    }
    const std::size_t base = open_.size();
    bool resume = false;  // the container at the top goes on after a value it holds
    for (;;) {
      // At a container to open (unless resuming), whose objects `plan` describes.
      bool closed = false;
      if (!resume) {
        const bool object = *p_ == '{';
        checkDepth(depth + static_cast<int>(open_.size() - base) + 1);
        ++p_;
        open_.push_back({plan, object ? members_.size() : values_.size(), object});
        skipSpace();
        closed = p_ < end_ && *p_ == (object ? '}' : ']');
        if (closed) ++p_;
      }
      // Its values up to one that is a container, which is opened next, or
      // to its end.
      if (!closed) {
        Open& top = open_.back();
        const bool inner = top.object
                               ? readMembers(top, depth + static_cast<int>(open_.size() - base), resume, plan)
                               : readElements(top, resume, plan);
        if (inner) {
          resume = false;
          continue;
        }
      }
      JsonValue v = closeTop();
      if (open_.size() == base) {
        out = v;
        return;
      }
      const Open& top = open_.back();
      if (top.object) {
        members_.push_back({top.key, v});
        if (top.then != Then::Keep) settleMember(top.then, top.field, top.inner);
      } else {
        values_.push_back(v);
      }
      resume = true;
    }
  }

  // What becomes of the value of an object's member once it is read.
  enum class Then : std::uint8_t {
    Keep,
    Narrow,         // kept, less the members its filter does not keep once its codec accepts it
    KeepIfRefused,  // kept only when its codec refuses it
    Skipped,        // read over
  };

  // A container being read; its children collect on members_ or values_
  // from `start`.
  struct Open {
    const FieldPlan* plan;  // of an object's own members, of an array's elements
    std::size_t start;
    bool object;
    std::size_t next = 0;  // the field lookup's hint
    // The member whose value, a container, is being read.
    std::string_view key{};
    Then then = Then::Keep;
    const FieldEntry* field = nullptr;
    const KeyFilter* inner = nullptr;
  };

  // Reads the members of the object `top`, `depth` deep, from its start or
  // (`resume`) after a member's value. True at a member's value that is a
  // container, with the plan of its objects in `plan` and what becomes of
  // it in `top`; false once the object has ended.
  bool readMembers(Open& top, int depth, bool resume, const FieldPlan*& plan) {
    if (top.plan) return readFiltered(top, depth, resume, plan);
    for (;; resume = false) {
      if (!resume) {
        const std::string_view key = memberKey();
        if (*p_ == '{' || *p_ == '[') {
          top.key = key;
          plan = nullptr;
          return true;
        }
        // Read in place: a value read elsewhere and copied in would be
        // loaded back whole from its parts just stored.
        JsonMember& m = members_.emplace_back();
        m.key = key;
        parseScalar(m.value);
      }
      if (!more('}')) return false;
    }
  }

  // readMembers for an object whose members a plan filters.
  bool readFiltered(Open& top, int depth, bool resume, const FieldPlan*& plan) {
    for (;; resume = false) {
      if (!resume) {
        const std::string_view key = memberKey();
        const KeyFilter* inner = nullptr;
        const FieldEntry* field = top.plan->fields().find(key, top.next);
        const FieldPlan* valuePlan = nullptr;
        Then then = Then::Keep;
        if (field ? top.plan->keeps(*field, inner) : top.plan->keepsKey(key, inner)) {
          // Some members of a record are kept when its table is known;
          // any other value is kept whole. A codec that reads more than
          // its table has those members kept whole for its check, and
          // once it has found them good they go too, unless shown.
          const FieldIndex* innerFields = inner && field ? field->inner() : nullptr;
          if (innerFields) valuePlan = &top.plan->member(*field, *innerFields);
          if (innerFields && !field->partial.empty()) then = Then::Narrow;
        } else if (!field) {
          // No field reads it: only its syntax counts.
          skipValue<false>(depth);
          then = Then::Skipped;
        } else if (skipTaken(*field, depth)) {
          // A value of a kind its codec takes whatever it holds: nothing
          // to refuse.
          then = Then::Skipped;
        } else {
          // A member of a field is left out only once its codec accepts
          // it; one it refuses stays for the decoding to fail on. A record
          // (or a list of them) keeps only the members that refuse, so
          // that checking it is checking those.
          if (const FieldIndex* innerFields = field->inner())
            valuePlan = &top.plan->member(*field, *innerFields);
          then = Then::KeepIfRefused;
        }
        if (then != Then::Skipped) {
          if (*p_ == '{' || *p_ == '[') {
            top.key = key;
            top.then = then;
            top.field = field;
            top.inner = inner;
            plan = valuePlan;
            return true;
          }
          JsonMember& m = members_.emplace_back();
          m.key = key;
          parseScalar(m.value);
          settleMember(then, field, inner);
        }
      }
      if (!more('}')) return false;
    }
  }

  // A member's key and colon; p_ then at its value.
  std::string_view memberKey() {
    skipSpace();
    if (p_ >= end_ || *p_ != '"') unexpected();
    const std::string_view key = parseString();
    skipSpace();
    expect(':');
    skipSpace();
    if (p_ >= end_) unexpected();
    return key;
  }

  // After a value in a container that ends with `close`: whether another
  // value follows (past its comma), else past the end.
  bool more(char close) {
    skipSpace();
    if (p_ < end_ && *p_ == ',') {
      ++p_;
      return true;
    }
    expect(close);
    return false;
  }

  // The same for the elements of the array `top`.
  bool readElements(const Open& top, bool resume, const FieldPlan*& plan) {
    for (;; resume = false) {
      if (!resume) {
        skipSpace();
        if (p_ >= end_) unexpected();
        if (*p_ == '{' || *p_ == '[') {
          plan = top.plan;
          return true;
        }
        parseScalar(values_.emplace_back());
      }
      if (!more(']')) return false;
    }
  }

  // Does with the member last added what `then` says.
  void settleMember(Then then, const FieldEntry* field, const KeyFilter* inner) {
    switch (then) {
      case Then::Keep:
        break;
      case Then::Narrow:
        if (field->check(members_.back().value)) narrow(members_.back().value, *inner);
        break;
      case Then::KeepIfRefused:
        if (field->check(members_.back().value)) members_.pop_back();
        break;
      case Then::Skipped:
        break;
    }
  }

  // Closes the container at the top: its children move into the arena.
  JsonValue closeTop() {
    const Open& top = open_.back();
    JsonValue v;
    if (top.object) {
      const std::size_t n = members_.size() - top.start;
      auto* dst = static_cast<JsonMember*>(arena_.allocate(n * sizeof(JsonMember)));
      std::copy(members_.begin() + static_cast<std::ptrdiff_t>(top.start), members_.end(), dst);
      members_.resize(top.start);
      v.kind_ = JsonValue::Kind::Object;
      v.v_.o = dst;
      v.size_ = static_cast<std::uint32_t>(n);
    } else {
      const std::size_t n = values_.size() - top.start;
      auto* dst = static_cast<JsonValue*>(arena_.allocate(n * sizeof(JsonValue)));
      std::copy(values_.begin() + static_cast<std::ptrdiff_t>(top.start), values_.end(), dst);
      values_.resize(top.start);
      v.kind_ = JsonValue::Kind::Array;
      v.v_.a = dst;
      v.size_ = static_cast<std::uint32_t>(n);
    }
    open_.pop_back();
    return v;
  }

  // A value that is no container.
  void parseScalar(JsonValue& out) {
    switch (*p_) {
      case '"': {
        const std::string_view s = parseString();
        out.kind_ = JsonValue::Kind::String;
        out.v_.s = s.data();
        out.size_ = static_cast<std::uint32_t>(s.size());
        break;
      }
      case 't':
        literal("true");
        out.kind_ = JsonValue::Kind::Bool;
        out.v_.b = true;
        break;
      case 'f':
        literal("false");
        out.kind_ = JsonValue::Kind::Bool;
        out.v_.b = false;
        break;
      case 'n':
        literal("null");
        out.kind_ = JsonValue::Kind::Null;
        break;
      default:
        parseNumber(out);
    }
  }

  void literal(std::string_view word) {
    for (char c : word) {
      if (p_ >= end_ || *p_ != c) unexpected();
      ++p_;
    }
  }

  void checkDepth(int depth) {
    if (depth > kMaxDepth)
      throw DecodeError(fmt::format("invalid JSON: nested deeper than {} levels", kMaxDepth));
  }

  // Leaves out of an object, or of each object of an array, the members
  // `keep` does not keep; those kept stay whole.
  static void narrow(JsonValue& v, const KeyFilter& keep) {
    if (v.kind_ == JsonValue::Kind::Array) {
      for (std::uint32_t i = 0; i < v.size_; ++i) narrow(const_cast<JsonValue&>(v.v_.a[i]), keep);
      return;
    }
    if (v.kind_ != JsonValue::Kind::Object) return;
    auto* members = const_cast<JsonMember*>(v.v_.o);  // the parser's own arena
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < v.size_; ++i) {
      const KeyFilter* inner = nullptr;
      if (keep.keeps(members[i].key, inner)) members[n++] = members[i];
    }
    v.size_ = n;
  }

  // Steps over the value of a member of `field` when it is of a kind that
  // the field's codec takes whatever it holds, its numbers within range;
  // otherwise false, with nothing read.
  bool skipTaken(const FieldEntry& field, int depth) {
    if (p_ >= end_) return false;
    const std::uint8_t kind = takesKindOf(*p_);
    if (!(field.takes & kind)) return false;
    // Only numbers and containers may hold a number out of range.
    if (!(kind & (kTakesNumber | kTakesContainer))) {
      skipValue<false>(depth);
      return true;
    }
    const char* at = p_;
    if (skipValue<true>(depth)) return true;
    p_ = at;
    return false;
  }

  // Reads over a value as parseValue reads it, with the same syntax checks
  // and failures, keeping nothing. With kRange, false at the first number
  // out of range, the value then read only in part.
  template <bool kRange>
  bool skipValue(int depth) {
    if (p_ >= end_) unexpected();
    return *p_ == '{' || *p_ == '[' ? skipNested<kRange>(depth) : skipScalar<kRange>();
  }

  // skipValue of a container, with the containers open on a stack of their
  // own (skipping_: the closing character of each) rather than recursion.
  template <bool kRange>
  bool skipNested(int depth) {
    const std::size_t base = skipping_.size();
    for (;;) {
      // At a container: it opens, and its first value or its end comes.
      checkDepth(depth + static_cast<int>(skipping_.size() - base) + 1);
      skipping_.push_back(*p_ == '{' ? '}' : ']');
      ++p_;
      skipSpace();
      bool ended = p_ < end_ && *p_ == skipping_.back();
      if (ended) ++p_;
      for (;;) {
        if (ended) {
          skipping_.pop_back();
          if (skipping_.size() == base) return true;
          ended = !more(skipping_.back());
          continue;
        }
        // The next value of the container at the top.
        skipSpace();
        if (skipping_.back() == '}') {
          if (p_ >= end_ || *p_ != '"') unexpected();
          skipString();
          skipSpace();
          expect(':');
          skipSpace();
        }
        if (p_ >= end_) unexpected();
        if (*p_ == '{' || *p_ == '[') break;
        if (!skipScalar<kRange>()) {
          skipping_.resize(base);
          return false;
        }
        ended = !more(skipping_.back());
      }
    }
  }

  template <bool kRange>
  bool skipScalar() {
    switch (*p_) {
      case '"':
        skipString();
        return true;
      case 't':
        literal("true");
        return true;
      case 'f':
        literal("false");
        return true;
      case 'n':
        literal("null");
        return true;
      default:
        return skipNumber<kRange>();
    }
  }

  // parseString's checks without the text: p_ at the opening quote.
  void skipString() {
    ++p_;
    for (;;) {
      p_ = skipPlain(p_, end_);
      if (p_ >= end_) unexpected();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) unexpected();
      if (c != '\\') {
        ++p_;
        continue;
      }
      ++p_;
      if (p_ >= end_) unexpected();
      switch (*p_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u': {
          const int cp = readHex4();
          if (cp >= 0xD800 && cp < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* save = p_;
            p_ += 2;
            const int lo = readHex4();
            if (lo < 0xDC00 || lo >= 0xE000) p_ = save;
          }
          break;
        }
        default:
          --p_;
          unexpected();
      }
    }
  }

  // Steps over a number's text as the grammar has it; what it was written
  // with.
  struct NumberForm {
    bool fraction = false;
    bool exponent = false;
  };
  NumberForm scanNumber() {
    NumberForm form;
    if (p_ < end_ && *p_ == '-') ++p_;
    auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    if (!digit()) unexpected();
    if (*p_ == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digit()) unexpected();
      while (digit()) ++p_;
      form.fraction = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) unexpected();
      while (digit()) ++p_;
      form.exponent = true;
    }
    return form;
  }

  // parseNumber's checks without the value; with kRange, whether it is
  // within range. Only a number with an exponent or hundreds of digits can
  // be out of a double's range, so only such a number is converted.
  template <bool kRange>
  bool skipNumber() {
    const char* start = p_;
    const NumberForm form = scanNumber();
    double d;
    if (kRange && (form.exponent || p_ - start > 300)) return toDouble(start, p_, d);
    return true;
  }

  // The number written from b to e; false when it is out of range.
  static bool toDouble(const char* b, const char* e, double& d) {
    return std::from_chars(b, e, d).ec == std::errc();
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads \uXXXX after the backslash and u; -1 when it is not one.
  int readHex4() {
    if (end_ - p_ < 4) {
      p_ = end_;
      unexpected();
    }
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(p_[i]);
      if (d < 0) {
        p_ += i;
        unexpected();
      }
      v = v * 16 + d;
    }
    p_ += 4;
    return v;
  }

  static void appendUtf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // p_ at the opening quote. A text without escapes is a view into the
  // input; one with escapes is unescaped into the arena.
  std::string_view parseString() {
    ++p_;
    const char* start = p_;
    p_ = skipPlain(p_, end_);
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        std::string_view s(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return s;
      }
      if (c == '\\') break;
      if (c < 0x20) unexpected();
      ++p_;
    }
    if (p_ >= end_) unexpected();
    scratch_.assign(start, p_);
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        char* dst = static_cast<char*>(arena_.allocate(scratch_.size()));
        std::memcpy(dst, scratch_.data(), scratch_.size());
        return {dst, scratch_.size()};
      }
      if (c < 0x20) unexpected();
      if (c != '\\') {
        scratch_ += static_cast<char>(c);
        ++p_;
        continue;
      }
      ++p_;
      if (p_ >= end_) unexpected();
      const char e = *p_++;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          scratch_ += e;
          break;
        case 'b':
          scratch_ += '\b';
          break;
        case 'f':
          scratch_ += '\f';
          break;
        case 'n':
          scratch_ += '\n';
          break;
        case 'r':
          scratch_ += '\r';
          break;
        case 't':
          scratch_ += '\t';
          break;
        case 'u': {
          std::uint32_t cp = static_cast<std::uint32_t>(readHex4());
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate pairs with a following low one; alone it is
            // read as U+FFFD.
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
              const char* save = p_;
              p_ += 2;
              const auto lo = static_cast<std::uint32_t>(readHex4());
              if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                p_ = save;
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          appendUtf8(scratch_, cp);
          break;
        }
        default:
          --p_;
          unexpected();
      }
    }
    unexpected();
  }

  void parseNumber(JsonValue& out) {
    const char* start = p_;
    const bool neg = p_ < end_ && *p_ == '-';
    const NumberForm form = scanNumber();
    const bool isFloat = form.fraction || form.exponent;
    if (!isFloat) {
      if (neg) {
        std::int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out.kind_ = JsonValue::Kind::Int;
          out.v_.i = v;
          return;
        }
      } else {
        std::uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out.kind_ = JsonValue::Kind::Uint;
          out.v_.u = v;
          return;
        }
      }
      // Integers past 64 bits are read as floating-point numbers.
    }
    double d;
    if (!toDouble(start, p_, d)) {
      // Refused only where a codec reads it.
      out.kind_ = JsonValue::Kind::OutOfRange;
      out.v_.s = start;
      out.size_ = static_cast<std::uint32_t>(p_ - start);
      return;
    }
    out.kind_ = JsonValue::Kind::Float;
    out.v_.d = d;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool partial_ = false;  // more text may follow end_
  std::size_t base_ = 0;  // offset of begin_ in the whole text, for messages
  Arena& arena_;
  std::vector<Open> open_;
  std::vector<JsonMember> members_;
  std::vector<JsonValue> values_;
  std::string skipping_;
  std::string scratch_;
};

}  // namespace detail

JsonDocument::JsonDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

const JsonValue& JsonDocument::root() const {
  return impl_->root;
}

JsonDocument JsonDocument::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  if (!validUtf8(text)) {
    impl->repaired = replaceInvalidUtf8(text);
    text = impl->repaired;
  }
  detail::Parser parser(text, impl->arena);
  parser.parseDocument(impl->root);
  return JsonDocument(std::move(impl));
}

namespace detail {

namespace {

// Where the bytes at the end of `text` start a UTF-8 sequence that the next
// piece may complete: its offset, or text.size(). Every byte before it is
// judged as it would be in the whole text.
std::size_t unfinishedSequence(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = p[n - back];
    if (c < 0x80) return n;
    if (c < 0xC0) continue;
    const std::size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return c >= 0xC2 && c <= 0xF4 && need > back ? n - back : n;
  }
  return n;
}

}  // namespace

PieceStream::PieceStream(const KeyFilter* keep, const FieldIndex* fields,
                         std::span<const std::string_view> partial)
    : impl_(std::make_unique<Impl>()) {
  // Without the table a member left out could not be checked.
  if (keep && fields) impl_->plan = &impl_->plans.emplace_back(*keep, *fields, partial, impl_->plans);
}
PieceStream::~PieceStream() = default;

namespace {

// Reads what the stream holds and `text` after it; `more`: the text goes on.
void readOn(PieceStream::Impl& s, ElementSink& sink, std::string_view text, bool more,
            std::size_t announced) {
  using Stage = PieceStream::Impl::Stage;
  // Complete UTF-8 sequences only, with invalid bytes replaced, as the
  // whole text would have them.
  std::string_view raw = text;
  std::string joined;
  if (!s.carry.empty()) {
    joined = s.carry + std::string(text);
    raw = joined;
  }
  const std::size_t cut = more ? unfinishedSequence(raw) : raw.size();
  std::string_view whole = raw.substr(0, cut);
  if (!validUtf8(whole)) {
    s.scratch = replaceInvalidUtf8(whole);
    whole = s.scratch;
  }
  std::string carry(raw.substr(cut));
  s.tail.append(whole);
  s.carry = std::move(carry);
  if (more && s.tail.size() < s.retryAt) return;
  try {
    Parser parser(s.tail, s.arena);
    const std::size_t used = parser.readPieces(sink, s, s.offset, more, announced);
    s.tail.erase(0, used);
    s.offset += used;
    s.retryAt = std::max(2 * s.tail.size(), PieceStream::Impl::kBatch);
  } catch (const DecodeError&) {
    s.syntaxError = std::current_exception();
    s.stage = Stage::Failed;
    s.tail.clear();
    s.tail.shrink_to_fit();
  }
}

}  // namespace

void PieceStream::feed(std::string_view piece, ElementSink& sink, std::size_t announced) {
  using Stage = Impl::Stage;
  Impl& s = *impl_;
  switch (s.stage) {
    case Stage::Failed:
      return;
    case Stage::Whole:
      s.kept.append(piece);
      return;
    case Stage::Start: {
      s.kept.append(piece);
      const std::size_t first = s.kept.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) return;
      if (s.kept[first] != '[') {
        s.stage = Stage::Whole;
        return;
      }
      s.stage = Stage::First;
      s.offset = first + 1;
      std::string rest = s.kept.substr(first + 1);
      s.kept.clear();
      s.kept.shrink_to_fit();
      readOn(s, sink, rest, true, announced);
      return;
    }
    default:
      readOn(s, sink, piece, true, announced);
  }
}

void PieceStream::finish(ElementSink& sink) {
  using Stage = Impl::Stage;
  Impl& s = *impl_;
  if (s.stage == Stage::Start || s.stage == Stage::Whole) {
    parseElements(s.kept, sink);
    return;
  }
  if (s.stage != Stage::Failed) readOn(s, sink, {}, false, 0);
  if (s.syntaxError) std::rethrow_exception(s.syntaxError);
  if (s.sinkFailure) std::rethrow_exception(s.sinkFailure);
  if (!s.begun) sink.begin(0);
}

std::optional<std::string_view> PieceStream::kept() const {
  if (impl_->stage == Impl::Stage::Start || impl_->stage == Impl::Stage::Whole) return impl_->kept;
  return std::nullopt;
}

bool PieceStream::syntaxFailed() const {
  return impl_->syntaxError != nullptr;
}

void adviseHugePages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (at + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void parseElements(std::string_view text, ElementSink& sink) {
  std::string repaired;
  if (!validUtf8(text)) {
    repaired = replaceInvalidUtf8(text);
    text = repaired;
  }
  Arena arena;
  Parser(text, arena).parseElements(sink);
}

}  // namespace detail

KeyFilter::KeyFilter(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    KeyFilter* at = this;
    std::string_view rest = path;
    for (;;) {
      const std::size_t dot = rest.find('.');
      const std::string_view key = rest.substr(0, dot);
      auto it = std::find_if(at->entries_.begin(), at->entries_.end(),
                             [&](const Entry& e) { return e.key == key; });
      const bool last = dot == std::string_view::npos;
      if (it == at->entries_.end()) {
        at->entries_.push_back({std::string(key), last ? nullptr : std::make_unique<KeyFilter>()});
        it = at->entries_.end() - 1;
      } else if (last) {
        it->inner.reset();  // kept whole wins over some of its members
      }
      at->lengths_.add(key);
      if (last || !it->inner) break;
      at = it->inner.get();
      rest = rest.substr(dot + 1);
    }
  }
}

KeyFilter::~KeyFilter() = default;
KeyFilter::KeyFilter(KeyFilter&&) noexcept = default;
KeyFilter& KeyFilter::operator=(KeyFilter&&) noexcept = default;

bool KeyFilter::keeps(std::string_view key, const KeyFilter*& inner) const {
  // Most keys an answer holds are not kept, and are refused by their length.
  // The exact match wins, else the first entry that folds to the key.
  const bool sameLength = lengths_.sameLengthOnly(key);
  if (sameLength && !lengths_.has(key.size())) return false;
  const Entry* folded = nullptr;
  for (const Entry& e : entries_) {
    if (sameLength && e.key.size() != key.size()) continue;
    if (e.key == key) {
      inner = e.inner.get();
      return true;
    }
    if (!folded && helpers::EqualFold(e.key, key)) folded = &e;
  }
  if (!folded) return false;
  inner = folded->inner.get();
  return true;
}

namespace {

// The first number out of range in the value, in document order, or
// nullptr. The nodes still to look at wait on a stack of their own, not on
// the thread's.
const JsonValue* firstOutOfRange(const JsonValue& root) {
  if (!root.isArray() && !root.isObject())
    return root.kind() == JsonValue::Kind::OutOfRange ? &root : nullptr;
  std::vector<const JsonValue*> todo{&root};
  while (!todo.empty()) {
    const JsonValue* v = todo.back();
    todo.pop_back();
    switch (v->kind()) {
      case JsonValue::Kind::OutOfRange:
        return v;
      case JsonValue::Kind::Array:
        for (auto e = v->items().rbegin(); e != v->items().rend(); ++e) todo.push_back(&*e);
        break;
      case JsonValue::Kind::Object:
        for (auto m = v->members().rbegin(); m != v->members().rend(); ++m) todo.push_back(&m->value);
        break;
      default:
        break;
    }
  }
  return nullptr;
}

}  // namespace

Json toFree(const JsonValue& v) {
  if (const JsonValue* bad = firstOutOfRange(v)) throw DecodeError::mismatch(*bad, Codec<Json>::name);
  Json out;
  // The nodes still to build, each into its place in a container already
  // made to its size, so that no place moves: a stack of their own rather
  // than recursion, however deep the value nests.
  std::vector<std::pair<const JsonValue*, Json*>> todo{{&v, &out}};
  while (!todo.empty()) {
    const auto [from, to] = todo.back();
    todo.pop_back();
    switch (from->kind()) {
      case JsonValue::Kind::Null:
      case JsonValue::Kind::OutOfRange:  // refused above
        break;
      case JsonValue::Kind::Bool:
        *to = from->boolValue();
        break;
      case JsonValue::Kind::Int:
        *to = from->intValue();
        break;
      case JsonValue::Kind::Uint:
        *to = from->uintValue();
        break;
      case JsonValue::Kind::Float:
        *to = from->number();
        break;
      case JsonValue::Kind::String:
        *to = std::string(from->str());
        break;
      case JsonValue::Kind::Array: {
        *to = Json::array();
        auto& items = to->get_ref<Json::array_t&>();
        items.resize(from->items().size());
        for (std::size_t i = 0; i < items.size(); ++i) todo.emplace_back(&from->items()[i], &items[i]);
        break;
      }
      case JsonValue::Kind::Object: {
        // One entry per key, where the key first comes, with the value
        // written last.
        *to = Json::object();
        auto& members = to->get_ref<Json::object_t&>();
        std::vector<const JsonValue*> values;
        for (const JsonMember& m : from->members()) {
          const auto [at, added] = members.emplace(std::string(m.key), Json());
          if (added)
            values.push_back(&m.value);
          else
            values[static_cast<std::size_t>(at - members.begin())] = &m.value;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
          todo.emplace_back(values[i], &members.begin()[i].second);
        break;
      }
    }
  }
  return out;
}

namespace detail {

bool inRange(const JsonValue& j) {
  return firstOutOfRange(j) == nullptr;
}

}  // namespace detail

void Codec<Json>::read(const JsonValue& j, Json& out) {
  out = toFree(j);
}

bool Codec<Json>::empty(const Json& v) {
  return v.is_null();
}

Json parseJson(std::string_view text) {
  return toFree(JsonDocument::parse(text).root());
}

}  // namespace zelk::ds
