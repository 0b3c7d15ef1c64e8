// Keeps an environment variable a test changes (TZ, TMPDIR) and puts it back.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace qormtest {

class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    old_ = v ? v : "";
  }
  void set(const char* value) const {
    setenv(name_, value, 1);
    if (std::strcmp(name_, "TZ") == 0) tzset();
  }
  void restore() const {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
    if (std::strcmp(name_, "TZ") == 0) tzset();
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace qormtest
