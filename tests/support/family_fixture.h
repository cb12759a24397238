// The fixture of every family's end-to-end tests: a session against a fresh
// fake controller, runs of the real binary, the requests sent, and JSON
// fixtures built as values rather than spliced text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace harness {

using Json = nlohmann::json;

// The text up to the first line break.
std::string firstLine(const std::string& s);

// {"id": id} merged with `fields`: the record form most fixtures need.
Json record(std::int64_t id, const Json& fields = Json::object());
// A JSON array of the records, as an answer body.
std::string listBody(const std::vector<Json>& records);

// One run of a command whose flags decide the body it sends.
struct SendCase {
  std::vector<std::string> flags;
  Json want;          // what the digest makes of the one body sent, when the command succeeds
  std::string error;  // the message, when it fails and sends nothing
};

class FamilyTest : public ::testing::Test {
 protected:
  // The session of sessionConfig for `fc`.
  void SetUp() override { writeSession(runner, fc); }

  // Runs zelk with the arguments and standard input.
  Result run(const std::vector<std::string>& args, const std::string& input = "");
  // The requests of one method, in the order sent.
  std::vector<Request> sent(const std::string& method) const;
  // "METHOD target" of every request, in the order sent.
  std::vector<std::string> targets() const;
  // Runs `command` followed by each case's flags: it either sends one
  // `method` request whose parsed body `digest` turns into the case's
  // `want`, or fails with the case's error and sends nothing.
  void checkSends(const std::vector<std::string>& command, const std::string& method,
                  const std::vector<SendCase>& cases, const std::function<Json(const Json& body)>& digest);
  // Writes a file into the runner's HOME and returns its path.
  std::string writeFile(const std::string& name, const std::string& content) const;

  Runner runner;
  FakeController fc;
};

}  // namespace harness
