// Every failed test of a program linked with this says the local time and the zone it ran at, so
// that a failure at night can be run again by day (scripts/at_moment.sh places the clock there).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string localMoment() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "an unknown time";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z (UTC%z)", &local);
  }
  const char* zone = std::getenv("TZ");
  const char* placed = std::getenv("AT_MOMENT");
  return std::string(text) + (zone ? ", TZ='" + std::string(zone) + "'" : ", TZ unset") +
         (placed ? "; placed at " + std::string(placed) : "");
}

class FailureMoment : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    if (test.result()->Failed()) {
      std::printf("%s.%s failed at local time %s\n", test.test_suite_name(), test.name(),
                  localMoment().c_str());
      std::fflush(stdout);
    }
  }
};

// gtest owns the listener once it is appended.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FailureMoment);
  return true;
}();

}  // namespace
