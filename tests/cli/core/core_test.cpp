// The command handler: whatever a handler throws ends as one error line and
// status 1.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "src/cli/core/core.h"

namespace {

using namespace zelk::cmd;

struct Outcome {
  int status;
  std::string err;
};

// Runs the handler as the only command of a small tree and captures what the app writes. With
// silenceUsage on, no usage text joins the error, so a test can compare err as a whole.
Outcome runHandler(Run run) {
  cmdline::Command root("zelk");
  auto& go = root.add("go", "go");
  go.run = handler(std::move(run));
  cmdline::App app(root);
  std::ostringstream out, err;
  app.out = &out;
  app.err = &err;
  app.silenceUsage = true;
  int status = app.execute({"go"});
  return {status, err.str()};
}

TEST(Handler, AnyExceptionIsOneErrorLine) {
  auto got = runHandler([](cmdline::Command&, const std::vector<std::string>&) {
    // A standard library exception, not the project's own Error; its text must follow "Error: "
    // unchanged.
    throw std::out_of_range("vector::_M_range_check: __n (which is 3) >= this->size() (which is 1)");
  });
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "Error: vector::_M_range_check: __n (which is 3) >= this->size() (which is 1)\n");
}

}  // namespace
