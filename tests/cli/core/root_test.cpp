// The command tree as start-up builds it.
#include "src/cli/core/root.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {
namespace {

// Every family finds the fixed record of each top-level command it extends;
// a missing one fails here with its name rather than ending every run.
TEST(CommandTree, EveryFamilyFindsItsTopLevelRecords) {
  EXPECT_NO_THROW(buildRootCommand(kFamilies));
}

void registerUnknown(cmdline::Command&) {
  topLevel("nosuch").add("list", "List");
}

TEST(CommandTree, TopLevelNameWithoutRecordIsNamed) {
  const Registration families[] = {&registerUnknown};
  try {
    buildRootCommand(families);
    ADD_FAILURE() << "the tree was built";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "top-level command \"nosuch\" has no record in kTopLevel");
  }
}

}  // namespace
}  // namespace zelk::cmd
