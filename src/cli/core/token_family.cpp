/*
 * Keeps one process-wide copy of the agents and routers for the token listings:
 * fetchTokenComponents fills it, tokenComponents reads it, and componentsCell turns a list into a
 * cell.
 */
#include "src/cli/core/token_family.h"

#include "pkg/ds/agent.h"
#include "pkg/ds/router.h"

namespace zelk::cmd {

namespace {

TokenComponents& components() {
  static TokenComponents c;
  return c;
}

template <class Node>
std::vector<TokenComponent> fetchNodes(const std::string& path) {
  std::vector<TokenComponent> out;
  for (auto& node : fetchAll<Node>(path)) out.push_back({node.id, std::move(node.name), node.privateTokenId});
  return out;
}

}  // namespace

// Each completed call replaces both lists; before the first call they are empty.
void fetchTokenComponents() {
  auto& c = components();
  c.agents = fetchNodes<ds::Agent>(calls().Agents());
  c.routers = fetchNodes<ds::Router>(calls().Routers());
}

const TokenComponents& tokenComponents() {
  return components();
}

std::string componentsCell(const std::vector<TokenComponent>& components, std::int64_t privateTokenId,
                           ComponentForm form) {
  std::vector<std::string> lines;
  for (const auto& c : components) {
    if (c.privateTokenId != privateTokenId) continue;
    // Component 3 named web gives "(3)web, " or "web(3), "; the last line keeps its ", " too.
    lines.push_back((form == ComponentForm::IDName ? idName(c.id, c.name) : nameID(c.name, c.id)) + ", ");
  }
  return joinLines(lines);
}

}  // namespace zelk::cmd
