/*
 * Turns flat maps of dotted keys into nested YAML files and back. A session map is built from the
 * controller's URL, overlaid with extra keys, then nested key by key and written; reading loads
 * the text and flattens its mappings again. Parse errors become a reason text, which the file
 * reader reports as a non-fatal test failure.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "tests/support/fake_controller.h"
#include "tests/support/runner.h"

namespace harness {
namespace {

// Builds the nested mappings of dotted keys.
void insert(YAML::Node node, const std::string& key, const std::string& value) {
  auto dot = key.find('.');
  if (dot == std::string::npos) {
    node[key] = value;
    return;
  }
  // Node copies share their data, so filling the child fills the tree under the root. "a.b.c"
  // descends into "a" with "b.c" left, then into "b" with "c".
  YAML::Node child = node[key.substr(0, dot)];
  insert(child, key.substr(dot + 1), value);
}

void flatten(const YAML::Node& node, const std::string& prefix, Config& out) {
  for (const auto& entry : node) {
    std::string key = prefix + entry.first.as<std::string>();
    const YAML::Node& value = entry.second;
    if (value.IsMap()) {
      flatten(value, key + ".", out);
    } else if (value.IsScalar()) {
      out[key] = value.Scalar();
    } else if (value.IsNull()) {
      out[key] = "";
    } else {
      YAML::Emitter e;
      e << YAML::Flow << value;
      out[key] = e.c_str();
    }
  }
}

}  // namespace

Config sessionConfig(const std::string& endpoint, const std::string& username) {
  auto now = static_cast<long long>(std::time(nullptr));
  return Config{
      {"endpoint", endpoint},
      {"username", username},
      {"accessToken", kAccessToken},
      {"refreshToken", kRefreshToken},
      {"accessExpire", std::to_string(now + 3600)},
      {"refreshExpire", std::to_string(now + 86400)},
  };
}

void writeConfig(const std::string& path, const Config& config) {
  YAML::Node root(YAML::NodeType::Map);
  // Keys arrive sorted, so "a" would already be a scalar when "a.b" needs it as a mapping: config
  // must not hold both.
  for (const auto& [key, value] : config) insert(root, key, value);
  YAML::Emitter e;
  e << root;
  {
    std::ofstream f(path, std::ios::trunc);
    f << e.c_str() << "\n";
    if (!f) ADD_FAILURE() << "cannot write " << path;
  }
  ::chmod(path.c_str(), 0600);
}

Config writeSession(const Runner& runner, const FakeController& controller, const Config& extra) {
  Config config = sessionConfig(controller.url());
  if (!controller.caFile().empty()) config["ca"] = controller.caFile();
  // Applied last, so that extra can replace the endpoint, tokens or ca set above.
  for (const auto& [key, value] : extra) config[key] = value;
  writeConfig(runner.configPath(), config);
  return config;
}

Config readConfig(const std::string& path) {
  std::string why;
  // A missing file reads as empty text, which loads as a null node and ends in "no YAML mapping".
  std::optional<Config> config = parseConfig(readFile(path), &why);
  if (!config) ADD_FAILURE() << "cannot read " << path << ": " << why;
  return config.value_or(Config{});
}

std::optional<Config> parseConfig(const std::string& text, std::string* why) {
  try {
    YAML::Node root = YAML::Load(text);
    if (root.IsMap()) {
      Config out;
      flatten(root, "", out);
      return out;
    }
    if (why) *why = "no YAML mapping";
  } catch (const YAML::Exception& e) {
    if (why) *why = e.what();
  }
  return std::nullopt;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  // Advancing by one finds overlaps: "aa" occurs twice in "aaa", at 0 and 1. An empty piece also
  // matches at the end, so "abc" gives 4.
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace harness
