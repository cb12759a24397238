#include "tests/support/family_fixture.h"

#include <fstream>

namespace harness {

std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

Json record(std::int64_t id, const Json& fields) {
  Json r = {{"id", id}};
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

std::string FamilyTest::writeFile(const std::string& name, const std::string& content) const {
  std::string path = runner.home() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace harness
