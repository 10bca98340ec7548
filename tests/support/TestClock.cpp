// What every test program is linked with about the clock: a failed test says the local time and
// the zone it ran at, so that a failure at night can be run again by day (scripts/at_moment.sh
// places the clock there); and where time_t has 32 bits, a clock past its end in January 2038
// skips the program's tests (exit status 77), saying why, as does a clock within the reach of the
// sample's times before it (TEST_CLOCK_REACH_DAYS, the days that a program's sample data reaches
// ahead of now).

#include <gtest/gtest.h>

#include <cstdint>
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

// The stand-ins, the host's records and this program keep times in time_t. With 32 bits it ends
// at 2038-01-19 03:14:07 UTC: past it the clock cannot be read, and the sample's guide and timers,
// a week ahead of now, cannot be written, read or handed over from a week before it.
class EndOfTimeT : public testing::Environment {
  void SetUp() override {
    if (sizeof(std::time_t) > 4) {
      return;
    }
    constexpr long long kLastSecond = INT32_MAX;
    constexpr long long kReach = TEST_CLOCK_REACH_DAYS * 24 * 3600;
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1) || now > kLastSecond - kReach) {
      // Exit status 77 is the test programs' "skipped" (SKIP_RETURN_CODE), as gtest counts a
      // program-wide skip as a pass.
      std::printf(
          "SKIPPED: this program's time_t has 32 bits and ends at 2038-01-19 03:14:07 UTC; the "
          "clock (%s) is past it or within the %d days its sample's times reach ahead: they "
          "cannot be kept in 32 bits, so the 32-bit tests do not run\n",
          now == static_cast<std::time_t>(-1) ? "past that end" : localMoment().c_str(),
          TEST_CLOCK_REACH_DAYS);
      std::fflush(stdout);
      std::exit(77);
    }
  }
};

// gtest owns the listener and the environment once they are added.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FailureMoment);
  testing::AddGlobalTestEnvironment(new EndOfTimeT);
  return true;
}();

}  // namespace
