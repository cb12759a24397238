/*
 * Runs the program against the fake controller and compares what arrived there. Requests stay
 * recorded across runs, so the helpers that pick them by method or list their targets see
 * everything since the last clearing. The table-driven check therefore clears the records before
 * each case.
 */
#include "tests/support/family_fixture.h"

#include <fstream>

namespace harness {

std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

Json record(std::int64_t id, const Json& fields) {
  Json r = {{"id", id}};
  // update overwrites equal keys, so an id in `fields` wins: id 1 with {"id": 2} gives id 2.
  r.update(fields);
  return r;
}

std::string listBody(const std::vector<Json>& records) {
  return Json(records).dump();
}

Result FamilyTest::run(const std::vector<std::string>& args, const std::string& input) {
  return runner.run(args, {.input = input});
}

std::vector<Request> FamilyTest::sent(const std::string& method) const {
  std::vector<Request> out;
  for (auto& q : fc.requests())
    if (q.method == method) out.push_back(q);
  return out;
}

std::vector<std::string> FamilyTest::targets() const {
  std::vector<std::string> out;
  for (auto& q : fc.requests()) out.push_back(q.method + " " + q.target());
  return out;
}

void FamilyTest::checkSends(const std::vector<std::string>& command, const std::string& method,
                            const std::vector<SendCase>& cases,
                            const std::function<Json(const Json& body)>& digest) {
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args = command;
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    auto bodies = sent(method);
    const std::string label = ::testing::PrintToString(c.flags);
    if (c.error.empty()) {
      EXPECT_EQ(res.status, 0) << label << res;
      // A failed ASSERT returns from the function, which protects bodies[0] below; the remaining
      // cases then do not run.
      ASSERT_EQ(bodies.size(), 1u) << label;
      EXPECT_EQ(digest(Json::parse(bodies[0].body)), c.want) << label;
    } else {
      EXPECT_EQ(res.status, 1) << label;
      EXPECT_EQ(firstLine(res.err), "Error: " + c.error) << label;
      EXPECT_TRUE(bodies.empty()) << label;
    }
  }
}

std::string FamilyTest::writeFile(const std::string& name, const std::string& content) const {
  std::string path = runner.home() + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace harness
