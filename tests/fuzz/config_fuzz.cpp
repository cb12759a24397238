// Configuration files from bytes through the store: loading never fails
// the process, a file that cannot be used is never replaced, the write-back
// of a file that was used keeps every value's type and bytes (as any YAML
// reader sees them), and it reloads and settles on one text. (YAML is UTF-8:
// other bytes are read leniently and may be written back transcoded, so
// values and stability are checked for UTF-8 input only.)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "lib/term/utf8.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

namespace {

// A folder of its own for the whole run, in memory where the system has one
// (every write-back syncs its file).
std::string workDir() {
  std::string base =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  std::string dir = base + "/zelk-config-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) fuzz::fail("cannot make a work folder");
  return dir;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-8 as the YAML writer reads it when it quotes a text: a sequence that is
// overlong, a surrogate or past U+10FFFF is replaced (by U+FFFD, or by the
// character an overlong form spells), so only input without them can keep
// its bytes.
bool validUtf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    len = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : term::decodeUTF8(s, i, cp);
    if (len == 0) return false;
  }
  return true;
}

// A text as the YAML writer keeps it: where it quotes a text with escapes, it
// writes U+FFFD for a noncharacter (U+FDD0 to U+FDEF, and the last two code
// points of every plane), which a double-quoted scalar of the file may spell
// as an escape.
std::string writerForm(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  char32_t cp = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    len = static_cast<unsigned char>(s[i]) < 0x80 ? 0 : term::decodeUTF8(s, i, cp);
    if (len > 0 && ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)) {
      out += "\xEF\xBF\xBD";
    } else {
      len = std::max<std::size_t>(len, 1);
      out.append(s, i, len);
    }
  }
  return out;
}

// Loads the file and writes it back; false when the store refuses to write.
bool loadAndWrite(const std::string& path) {
  zelk::cmd::ConfigStore store;
  store.load(path);
  (void)store.getString("endpoint");
  (void)store.getInt("accessExpire");
  (void)store.getBool("insecure");
  (void)store.getString("color.enabled");
  try {
    store.writeBack();
  } catch (const zelk::Error&) {
    return false;
  }
  return true;
}

constexpr std::string_view kNotUtf8 = "<not UTF-8>";

// A value as any YAML reader sees it: each scalar's type (a text, another
// plain scalar, or its explicit tag) and bytes, at every depth. Aliases are
// followed, so a budget bounds the work; false when it runs out.
class Describer {
 public:
  bool add(std::string& out, const YAML::Node& n) {
    if (--budget_ < 0) return false;
    for (const YAML::Node& a : ancestors_)
      if (a.is(n)) {
        out += "<self>";
        return true;
      }
    if (n.IsNull()) {
      out += '~';
    } else if (n.IsScalar()) {
      // The reader takes some bytes of a UTF-8 file for others (a NUL and the
      // byte after it may become a lone 0x85), and the writer replaces what
      // is no UTF-8: such a value cannot keep its bytes.
      if (!validUtf8(n.Scalar())) {
        out += kNotUtf8;
        return true;
      }
      const std::string& tag = n.Tag();
      const bool text = tag == "!" || (tag == "?" && zelk::cmd::plainScalarIsText(n.Scalar()));
      out += text ? "s" : tag == "?" ? "p" : tag;
      const std::string kept = writerForm(n.Scalar());
      out += std::to_string(kept.size()) + ':' + kept;
    } else if (n.IsSequence() || n.IsMap()) {
      ancestors_.push_back(n);
      out += n.IsMap() ? '{' : '[';
      for (const auto& child : n) {
        if (n.IsMap()) {
          if (!add(out, child.first)) return false;
          out += ": ";
        }
        if (!add(out, n.IsMap() ? child.second : child)) return false;
        out += ", ";
      }
      out += n.IsMap() ? '}' : ']';
      ancestors_.pop_back();
    }
    return true;
  }

 private:
  int budget_ = 20000;
  std::vector<YAML::Node> ancestors_;
};

// The file's values under the store's keys: nested mappings as dotted keys
// in lower case, the later of two equal keys winning. Empty when the budget
// runs out or the text is no mapping.
std::map<std::string, std::string> values(const std::string& text) {
  std::map<std::string, std::string> out;
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return out;
  }
  if (!root.IsMap()) return out;
  Describer d;
  bool ok = true;
  auto walk = [&](auto& self, const YAML::Node& map, const std::string& prefix) -> void {
    for (const auto& kv : map) {
      if (!ok || !kv.first.IsScalar()) continue;
      const std::string key = prefix + zelk::helpers::ToLowerASCII(kv.first.Scalar());
      if (kv.second.IsMap() && kv.second.size() > 0) {
        self(self, kv.second, key + ".");
      } else {
        std::string desc;
        ok = d.add(desc, kv.second);
        out[key] = std::move(desc);
      }
    }
  };
  walk(walk, root, "");
  if (!ok) out.clear();
  return out;
}

// Every value of the file read is in the file written, as it was; a key that
// another one nests under (a: 1 beside a.b: 2) cannot be, and is let go.
void checkValuesKept(const std::string& before, const std::string& after) {
  const auto was = values(before);
  if (was.empty()) return;
  const auto now = values(after);
  for (const auto& [key, desc] : was) {
    if (desc.find(kNotUtf8) != std::string::npos || !validUtf8(key)) continue;
    auto below = was.lower_bound(key + ".");
    if (below != was.end() && below->first.starts_with(key + ".")) continue;
    auto it = now.find(key);
    if (it == now.end()) fuzz::fail("write-back lost the key " + key + ":\n" + after);
    if (it->second != desc)
      fuzz::fail("write-back changed the value of " + key + " from " + desc + " to " + it->second + ":\n" +
                 after);
  }
}

}  // namespace

ZELK_FUZZ_TARGET(config) {
  static const std::string dir = workDir();
  const std::string path = dir + "/config.yml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (!loadAndWrite(path)) {
    // A file that was not used stays as it was.
    if (readFile(path) != fuzz::text(data, size)) fuzz::fail("an unusable file was replaced");
    return 0;
  }
  if (!validUtf8(fuzz::text(data, size))) return 0;
  checkValuesKept(std::string(fuzz::text(data, size)), readFile(path));
  // The first write-back may still reorder: a dotted key and a key of the
  // same name were one file's two keys and are one nested mapping from then on.
  for (int round = 0; round < 2; ++round)
    if (!loadAndWrite(path)) fuzz::fail("the written file cannot be used:\n" + readFile(path));
  const std::string settled = readFile(path);
  if (!loadAndWrite(path)) fuzz::fail("the written file cannot be used:\n" + settled);
  const std::string again = readFile(path);
  if (again != settled) fuzz::fail("write-back is not stable:\n" + settled + "\n----\n" + again);
  return 0;
}
