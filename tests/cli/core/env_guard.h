/*
 * Lets a test change environment variables and puts them back when the guard is destroyed. Both
 * setters save the old value through remember before they touch the variable, and the destructor
 * goes through that list.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelk::test {

// Changes environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
  }

 private:
  // Only the first change of a name is saved; a second one would otherwise record the test's own
  // value as the original.
  void remember(const std::string& name) {
    for (auto& [n, v] : saved_)
      if (n == name) return;
    const char* v = std::getenv(name.c_str());
    // nullopt means the variable was unset, which differs from empty.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zelk::test
