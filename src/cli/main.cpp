/*
 * Passes the command line and kFamilies to Execute, whose result becomes the exit status.
 */
#include "src/cli/cmd/families.h"
#include "src/cli/core/root.h"

int main(int argc, char** argv) {
  return zelk::cmd::Execute(argc, argv, zelk::cmd::kFamilies);
}
