#include "src/cli/core/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "lib/cmdline/cmdline.h"
#include "pkg/auth/jwtset.h"
#include "pkg/file/file.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {

namespace {

// A text: written so that every YAML reader reads it back as a text. Values
// the program sets as numbers or switches, and the file's own plain values,
// are written plain.
YAML::Node textNode(std::string value) {
  YAML::Node n(std::move(value));
  n.SetTag("!");
  return n;
}

using NodeMap = std::map<std::string, YAML::Node>;

// Puts `value` under `key`, replacing what is there. Never `map[key] =
// value`: assigning to a node writes into that node, and so into every
// alias of the earlier value (a key given twice, or a.b beside a: {b: …}).
void put(NodeMap& map, const std::string& key, YAML::Node value) {
  map.erase(key);
  map.emplace(key, std::move(value));
}

// The keys the login command binds its flags to, with the flags' defaults:
// they exist in every run, and every write-back holds them.
struct BoundKey {
  std::string_view key;
  std::string_view defaultValue;
};
constexpr std::array<BoundKey, 7> kBoundKeys = {{
    {"username", ""},
    {"proxy", ""},
    {"passwordfile", ""},
    {"insecure", "false"},
    {"ca", ""},
    {"organization", ""},
    {"label", kDefaultLabel},
}};

// The client's keys that hold numbers or switches.
constexpr std::array<std::string_view, 9> kPlainKeys = {"insecure",     "idp",           "color.enabled",
                                                        "accessexpire", "refreshexpire", "accounttype",
                                                        "color.header", "color.odd",     "color.even"};

// A value given as text without a type of its own (the environment's, a
// bound flag's default), typed by its key: written plain, as the number or
// switch it spells, for a key of kPlainKeys; a text for any other key.
YAML::Node keyTyped(const std::string& key, std::string text) {
  if (std::find(kPlainKeys.begin(), kPlainKeys.end(), key) != kPlainKeys.end())
    return YAML::Node(std::move(text));
  return textNode(std::move(text));
}

// Never written from the environment or a flag: only the file's own value
// goes back, so a password given for one run does not land on disk.
constexpr std::string_view kPasswordKey = "password";
// Written from a value set in the run or the file's own, never from the
// environment: skipping the checks of certificates for one run must not
// make every later run skip them. Login alone sets it, storing the user's
// stated setting.
constexpr std::string_view kInsecureKey = "insecure";

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string systemError(std::string_view op, const std::string& path, int err) {
  return fmt::format("{} {}: {}", op, path, std::strerror(err));
}

std::string scalarText(const YAML::Node& n) {
  return n.IsScalar() ? n.Scalar() : std::string();
}

std::optional<std::int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<bool> parseBool(std::string_view s) {
  static constexpr std::array<std::string_view, 6> yes = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::array<std::string_view, 6> no = {"0", "f", "F", "false", "FALSE", "False"};
  for (auto y : yes)
    if (s == y) return true;
  for (auto n : no)
    if (s == n) return false;
  return std::nullopt;
}

// More keys than any configuration holds: aliases can repeat a mapping
// exponentially often (a few hundred bytes of file for millions of keys),
// and the write-back spells every repeat out, so the bound is also that of
// the file written back (some tens of kilobytes).
constexpr std::size_t kMaxKeys = 1000;

// Nested mappings become dotted keys; anything else (scalars, lists, empty
// mappings, null) is a value of its own. `ancestors` holds the mappings on
// the way down: an alias can make a mapping hold itself, which has no flat
// form. Returns why the file has none.
std::optional<std::string> flatten(const YAML::Node& map, const std::string& prefix,
                                   std::vector<YAML::Node>& ancestors, NodeMap& out) {
  ancestors.push_back(map);
  for (const auto& kv : map) {
    if (!kv.first.IsScalar()) continue;
    std::string key = prefix + helpers::ToLowerASCII(kv.first.Scalar());
    const YAML::Node& value = kv.second;
    if (value.IsMap() && value.size() > 0) {
      for (const YAML::Node& a : ancestors)
        if (a.is(value)) return fmt::format("the mapping of key {} holds itself", key);
      if (auto err = flatten(value, key + ".", ancestors, out)) return err;
    } else {
      put(out, key, value);
      if (out.size() > kMaxKeys) return fmt::format("more than {} keys", kMaxKeys);
    }
  }
  ancestors.pop_back();
  return std::nullopt;
}

YAML::Node nest(const NodeMap& values) {
  YAML::Node root(YAML::NodeType::Map);
  for (const auto& [key, value] : values) {
    YAML::Node cur = root;
    std::string_view rest = key;
    for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
      std::string part(rest.substr(0, dot));
      rest.remove_prefix(dot + 1);
      YAML::Node child = cur[part];
      if (!child.IsMap()) {
        cur[part] = YAML::Node(YAML::NodeType::Map);
        child.reset(cur[part]);
      }
      cur.reset(child);
    }
    cur[std::string(rest)] = value;
  }
  return root;
}

// Writes a node tree as the emitter's own walk does (tags, flow or block
// style, an anchor for each node reached more than once), with one change:
// a text holding a carriage return is written double-quoted. Plain, a final
// carriage return would be read back as part of the line break, and every
// write-back would lose one.
class NodeWriter {
 public:
  explicit NodeWriter(YAML::Emitter& out) : out_(out) {}
  void write(const YAML::Node& root) {
    count(root);
    emit(root);
  }

 private:
  struct Seen {
    YAML::Node node;
    int uses = 1;
    int anchor = 0;
  };

  // Nodes have no identity but `is`. The tag a node holds lives in the node's
  // own data, so its address is a key that only the node and its aliases
  // share: `is` decides among those few, and a file of many thousand nodes
  // costs no more than one search each.
  static const void* key(const YAML::Node& n) { return &n.Tag(); }

  Seen* find(const YAML::Node& n) {
    auto it = index_.find(key(n));
    if (it == index_.end()) return nullptr;
    for (std::size_t i : it->second)
      if (seen_[i].node.is(n)) return &seen_[i];
    return nullptr;
  }

  // An alias is not followed twice, so a node that holds itself ends here.
  void count(const YAML::Node& n) {
    if (Seen* s = find(n)) {
      ++s->uses;
      return;
    }
    index_[key(n)].push_back(seen_.size());
    seen_.push_back({n});
    if (n.IsSequence()) {
      for (const auto& child : n) count(child);
    } else if (n.IsMap()) {
      for (const auto& kv : n) {
        count(kv.first);
        count(kv.second);
      }
    }
  }

  void style(const YAML::Node& n) {
    if (n.Style() == YAML::EmitterStyle::Block) out_ << YAML::Block;
    if (n.Style() == YAML::EmitterStyle::Flow) out_ << YAML::Flow;
  }

  void emit(const YAML::Node& n) {
    Seen& s = *find(n);
    if (s.anchor != 0) {
      out_ << YAML::Alias(std::to_string(s.anchor));
      return;
    }
    if (n.IsNull()) {
      if (s.uses > 1) out_ << YAML::Anchor(std::to_string(s.anchor = ++anchors_));
      out_ << YAML::Null;
      return;
    }
    if (const std::string& tag = n.Tag(); !tag.empty() && tag != "?" && tag != "!")
      out_ << YAML::VerbatimTag(tag);
    if (s.uses > 1) out_ << YAML::Anchor(std::to_string(s.anchor = ++anchors_));
    if (n.IsScalar()) {
      if (n.Scalar().find('\r') != std::string::npos || (n.Tag() == "!" && !plainScalarIsText(n.Scalar())))
        out_ << YAML::DoubleQuoted;
      out_ << n.Scalar();
    } else if (n.IsSequence()) {
      style(n);
      out_ << YAML::BeginSeq;
      for (const auto& child : n) emit(child);
      out_ << YAML::EndSeq;
    } else if (n.IsMap()) {
      style(n);
      out_ << YAML::BeginMap;
      for (const auto& kv : n) {
        out_ << YAML::Key;
        emit(kv.first);
        out_ << YAML::Value;
        emit(kv.second);
      }
      out_ << YAML::EndMap;
    }
  }

  YAML::Emitter& out_;
  std::vector<Seen> seen_;
  std::unordered_map<const void*, std::vector<std::size_t>> index_;
  int anchors_ = 0;
};

// Follows symlinks (dangling ones too) so that the file itself is replaced
// and the link stays.
std::string resolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw Error(systemError("readlink", path, errno));
    target.resize(static_cast<std::size_t>(n));
    path = (!target.empty() && target.front() == '/') ? target : file::DirOf(path) + "/" + target;
  }
  throw Error(systemError("open", path, ELOOP));
}

// Writes `content` to a temporary file beside `target`, flushed to disk, and
// renames it over `target`: readers see the old file or the new one, never a
// torn one. The replacement keeps the file's mode, owner, group and ACL. What is
// not a regular file (a device, a FIFO) is no file of the configuration's own
// to replace: it is written in place, so that -c /dev/null discards.
void replaceFile(const std::string& configPath, std::string_view content) {
  const std::string target = resolveLinks(configPath);
  mode_t mode = 0600;
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      if (auto err = file::WriteFile(target, content, mode)) throw Error(*err);
      return;
    }
    mode = st.st_mode & 07777;
    // A file the user made read-only stays as it is.
    if (access(target.c_str(), W_OK) != 0) throw Error(systemError("open", target, errno));
  } else if (errno != ENOENT) {
    throw Error(systemError("stat", target, errno));
  }

  // Owner, group and ACL as they were: under sudo the file stays the user's,
  // and in a setgid folder it keeps its own group.
  std::optional<file::Owner> owner;
  if (exists) owner = file::Owner{st.st_uid, st.st_gid};
  if (auto err = file::ReplaceFile(target, content, mode, owner)) throw Error(*err);
}

}  // namespace

bool plainScalarIsText(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "~",  "null", "Null", "NULL", "y",    "Y",    "yes",   "Yes",   "YES",   "n",  "N",
      "no", "No",   "NO",   "true", "True", "TRUE", "false", "False", "FALSE", "on", "On",
      "ON", "off",  "Off",  "OFF",  ".nan", ".NaN", ".NAN",  "<<",    "="};
  static constexpr std::string_view kInfinities[] = {".inf", ".Inf", ".INF"};
  if (s.empty()) return false;
  for (std::string_view w : kWords)
    if (s == w) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Dates and times: four digits, a dash and a digit begin every form.
  if (s.size() >= 6 && digit(s[0]) && digit(s[1]) && digit(s[2]) && digit(s[3]) && s[4] == '-' && digit(s[5]))
    return false;
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  for (std::string_view w : kInfinities)
    if (s == w) return false;
  if (s.empty()) return true;
  // 0b101, 0o17, 0x1F, with the digit separators YAML 1.1 allows.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'o' || s[1] == 'x')) {
    auto rest = s.substr(2);
    return !std::all_of(rest.begin(), rest.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '_'; });
  }
  // Decimal, octal (007), sexagesimal (1:30) and floating forms: digits with
  // separators, one point at most, then an exponent.
  if (!digit(s.front()) && s.front() != '.') return true;
  std::size_t i = 0, digits = 0, points = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (digit(c)) {
      ++digits;
    } else if (c == '.') {
      if (++points > 1) return true;
    } else if (c != '_' && c != ':') {
      break;
    }
  }
  if (digits == 0) return true;
  if (i == s.size()) return false;
  if (s[i] != 'e' && s[i] != 'E') return true;
  auto exp = s.substr(i + 1);
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) exp.remove_prefix(1);
  return exp.empty() || !std::all_of(exp.begin(), exp.end(), digit);
}

struct ConfigStore::Impl {
  NodeMap set;                                  // values set during the run
  std::map<std::string, cmdline::Flag*> flags;  // bound flags
  NodeMap file;                                 // the file, flattened
  std::string path;
  // Why an existing file could not be used; such a file is never replaced.
  std::optional<std::string> unusable;

  std::optional<YAML::Node> flagValue(const std::string& key) const {
    auto it = flags.find(key);
    if (it == flags.end() || !it->second->changed) return std::nullopt;
    const cmdline::Flag& f = *it->second;
    if (f.text) return textNode(*f.text);
    if (f.boolean) return YAML::Node(*f.boolean);
    if (f.integer) return YAML::Node(static_cast<long long>(*f.integer));
    return std::nullopt;
  }

  std::optional<YAML::Node> lookup(const std::string& key) const {
    if (auto it = set.find(key); it != set.end()) return it->second;
    if (auto v = flagValue(key)) return v;
    std::string env = std::string(kEnvPrefix) + upper(key);
    if (const char* e = std::getenv(env.c_str()); e && *e) return keyTyped(key, e);
    if (auto it = file.find(key); it != file.end()) return it->second;
    for (const auto& b : kBoundKeys)
      if (b.key == key) return keyTyped(key, std::string(b.defaultValue));
    return std::nullopt;
  }
};

ConfigStore::ConfigStore() : impl_(std::make_unique<Impl>()) {}
ConfigStore::~ConfigStore() = default;
ConfigStore::ConfigStore(ConfigStore&&) noexcept = default;
ConfigStore& ConfigStore::operator=(ConfigStore&&) noexcept = default;

std::string ConfigStore::getString(std::string_view key) const {
  auto v = impl_->lookup(helpers::ToLowerASCII(key));
  return v ? scalarText(*v) : std::string();
}

std::int64_t ConfigStore::getInt(std::string_view key) const {
  return parseInt(getString(key)).value_or(0);
}

bool ConfigStore::getBool(std::string_view key) const {
  return parseBool(getString(key)).value_or(false);
}

void ConfigStore::setString(std::string_view key, std::string_view value) {
  put(impl_->set, helpers::ToLowerASCII(key), textNode(std::string(value)));
}

void ConfigStore::setInt(std::string_view key, std::int64_t value) {
  put(impl_->set, helpers::ToLowerASCII(key), YAML::Node(static_cast<long long>(value)));
}

void ConfigStore::setBool(std::string_view key, bool value) {
  put(impl_->set, helpers::ToLowerASCII(key), YAML::Node(value));
}

void ConfigStore::bindFlag(std::string_view key, cmdline::Flag& flag) {
  impl_->flags[helpers::ToLowerASCII(key)] = &flag;
}

void ConfigStore::load(const std::string& path) {
  impl_->path = path;
  impl_->file.clear();
  impl_->unusable.reset();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) impl_->unusable = systemError("open", path, errno);
    return;
  }
  std::string text;
  int readError = 0;
  {
    // Under a shared lock, so that a run writing the file in place is never
    // seen half done. Only a file of the configuration's own: a device or a
    // FIFO named as the configuration is no one's to lock.
    struct stat st {};
    std::optional<file::Lock> lock;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) lock.emplace(fd, file::Lock::Kind::Shared, path);
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError = errno;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  if (readError != 0) {
    impl_->unusable = systemError("read", path, readError);
    return;
  }
  try {
    YAML::Node root = YAML::Load(text);
    if (root.IsMap()) {
      std::vector<YAML::Node> ancestors;
      if (auto err = flatten(root, "", ancestors, impl_->file)) {
        impl_->file.clear();
        impl_->unusable = fmt::format("{}: {}", path, *err);
      }
    } else if (!root.IsNull()) {
      impl_->unusable = fmt::format("{}: not a mapping of keys", path);
    }
  } catch (const YAML::Exception& e) {
    impl_->unusable = fmt::format("{}: {}", path, e.what());
  }
}

const std::string& ConfigStore::path() const {
  return impl_->path;
}

void ConfigStore::writeBack() const {
  const Impl& s = *impl_;
  if (s.path.empty()) throw Error("no configuration file to write");
  if (s.unusable)
    throw Error(fmt::format("configuration file {} not written: it exists but could not be read ({})", s.path,
                            *s.unusable));
  NodeMap values;
  auto add = [&](const std::string& key) {
    if (key == kPasswordKey) {
      if (auto it = s.file.find(key); it != s.file.end()) put(values, key, it->second);
      return;
    }
    if (key == kInsecureKey && !s.set.count(key)) {
      auto it = s.file.find(key);
      put(values, key, it != s.file.end() ? it->second : keyTyped(key, "false"));
      return;
    }
    if (auto v = s.lookup(key)) put(values, key, *v);
  };
  for (const auto& [key, value] : s.file) add(key);
  for (const auto& b : kBoundKeys) add(std::string(b.key));
  for (const auto& [key, value] : s.set) add(key);

  YAML::Emitter out;
  NodeWriter(out).write(nest(values));
  if (!out.good())
    throw Error(fmt::format("configuration file {} not written: {}", s.path, out.GetLastError()));
  std::string content = out.c_str();
  content.push_back('\n');
  // The emitter marks a key as a long one by its length before escaping, so a
  // key whose escaped form passes 1024 characters is written in a form that
  // the reader refuses. Such a file would lock the user out of the
  // configuration (it could not be read, and so never be written again): it
  // is not written.
  try {
    YAML::Load(content);
  } catch (const YAML::Exception& e) {
    throw Error(fmt::format("configuration file {} not written: the new content would not read back ({})",
                            s.path, e.what()));
  }
  replaceFile(s.path, content);
}

void ConfigStore::unset(std::string_view key) {
  const std::string k = helpers::ToLowerASCII(key);
  const std::string below = k + ".";
  for (auto* layer : {&impl_->set, &impl_->file}) {
    for (auto it = layer->begin(); it != layer->end();) {
      if (it->first == k || it->first.starts_with(below))
        it = layer->erase(it);
      else
        ++it;
    }
  }
  writeBack();
}

ConfigStore& config() {
  static ConfigStore store;
  return store;
}

void initConfig() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::fputs("$HOME is not defined\n", stderr);
    std::exit(1);
  }
  auto& s = state();
  auto& c = config();
  std::string path = s.configPath;
  if (path.empty()) {
    // Only the environment can give this key here: no file has been read yet.
    path = c.getString("config");
    if (!path.empty()) s.configPath = path;
  }
  if (path.empty()) {
    std::string dir = home;
    if (dir.back() != '/') dir.push_back('/');
    path = dir + ".zelk.yml";
  }
  c.load(path);
  s.colorEnabled = c.getBool("color.enabled");
  s.colorHeader = c.getInt("color.header");
  s.colorEven = c.getInt("color.even");
  s.colorOdd = c.getInt("color.odd");
}

void storeTokensFromJWT(const auth::JWTSet& set) {
  auto& c = config();
  c.setString("accessToken", set.accessToken);
  c.setString("refreshToken", set.refreshToken);
  c.setInt("accessExpire", set.accessExpire);
  c.setInt("refreshExpire", set.refreshExpire);
  c.writeBack();
}

void setTokensFromJWT(const auth::JWTSet& set) {
  try {
    storeTokensFromJWT(set);
  } catch (const Error& e) {
    std::fwrite(e.message().data(), 1, e.message().size(), stderr);
  }
}

void restrictConfigFile() {
  const std::string& path = config().path();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    std::string msg = systemError("stat", path, errno);
    std::fprintf(stderr, "reading config file error: %s", msg.c_str());
    throw Error(msg);
  }
  // Only the configuration's own file: a directory or a device named as the
  // configuration (-c /dev/null) is shared with others and keeps its mode.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0600) return;
  if (chmod(path.c_str(), 0600) != 0) {
    std::string msg = systemError("chmod", path, errno);
    std::fprintf(stderr, "Failed to update permissions on configuration file: %s", msg.c_str());
  }
}

}  // namespace zelk::cmd
