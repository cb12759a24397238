// What the private and shared token families have in common: the agents and
// routers that run with each token, read once per listing, their cells, and
// the inspect that prints one JSON object per token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/cli/core/family.h"

namespace zelk::cmd {

// A component (agent or router) as the token listings use it.
struct TokenComponent {
  std::int64_t id = 0;
  std::string name;
  std::int64_t privateTokenId = 0;
};

struct TokenComponents {
  std::vector<TokenComponent> agents;
  std::vector<TokenComponent> routers;
};

// GET of the agents, then of the routers, without the filter query; kept
// for the cells of the listing that follows. Throws zelk::Error.
void fetchTokenComponents();
const TokenComponents& tokenComponents();

// How a component line names its component: "(id)name" or "name(id)".
enum class ComponentForm { IDName, NameID };

// One line per component that runs with the private token `privateTokenId`,
// in the order answered, each followed by ", ".
std::string componentsCell(const std::vector<TokenComponent>& components, std::int64_t privateTokenId,
                           ComponentForm form);

// Makes `inspect` print each selected token as a JSON object of its own, one
// after the other (nothing for an empty selection), under the default usage
// text.
template <class R>
void inspectEachToken(const Family<R>& f, cmdline::Command& inspect) {
  inspect.usageFunc = {};
  inspect.run = handler([&f](cmdline::Command&, const std::vector<std::string>& args) {
    for (const R& token : resolveOrFail(f, args)) ppInspect(token);
  });
}

}  // namespace zelk::cmd
