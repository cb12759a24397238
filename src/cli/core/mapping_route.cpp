/*
 * Keeps the --subdecision and --reject values and hands out one descriptor for each, built on the
 * first call and shared by every command. The subdecision stays text until `subdecisionFromFlag`
 * converts it.
 */
#include "src/cli/core/mapping_route.h"

#include <stdexcept>

namespace zelk::cmd {

namespace {

std::string subdecisionText;
bool rejectValue = false;

}  // namespace

const flagType<std::string>& subdecisionFlag() {
  static const flagType<std::string> d{
      "", "subdecision",
      "Which subdecision should be used(healthy, leastutilized, random, weight(~), score). Default: healthy.",
      "", &subdecisionText};
  return d;
}

const flagType<bool>& rejectFlag() {
  static const flagType<bool> d{"", "reject", "Use with Reject routing rule and reject matches.", false,
                                &rejectValue};
  return d;
}

ds::Subdecision subdecisionFromFlag(std::string_view text) {
  try {
    return ds::SubdecisionTextToType(text);
  } catch (const std::invalid_argument& e) {
    // Only `std::invalid_argument` is turned into the client's own error; other exceptions pass
    // through unchanged.
    throw Error(e.what());
  }
}

}  // namespace zelk::cmd
