#include "src/cli/core/core.h"

namespace zelk::cmd {

State& state() {
  static State s;
  return s;
}

const api::Calls& calls() {
  static const api::Calls c{std::string(kApiVersion)};
  return c;
}

cmdline::Handler handler(Run run) {
  return
      [run = std::move(run)](cmdline::Command& c, const std::vector<std::string>& args) -> cmdline::Status {
        state().running = &c;
        try {
          run(c, args);
        } catch (const std::exception& e) {
          // Our own errors and whatever else a handler lets through alike:
          // one error line and status 1, never an abort through std::terminate.
          const auto* own = dynamic_cast<const Error*>(&e);
          return cmdline::Error{own != nullptr ? own->message() : std::string(e.what())};
        }
        return std::nullopt;
      };
}

std::string withProgramName(std::string_view text) {
  const std::string& name = state().programName;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0;;) {
    auto at = text.find("zelk", i);
    if (at == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, at - i));
    out.append(name);
    i = at + 4;
  }
}

}  // namespace zelk::cmd
