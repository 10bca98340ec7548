// The guide reader's table of date texts' times: each key's time is made once and kept through
// the table's growth, and a time that could not be made leaves nothing behind.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "PVRIptvTimeTable.h"

namespace {

// Keys spread as the reader's are (date digits shifted past the clock's), many more than the
// table's first size holds, so that it grows several times.
uint64_t KeyOf(int i) {
  return (static_cast<uint64_t>(1000000 + i / 97) << 14 | static_cast<uint64_t>(i % 97)) + 1;
}

TEST(TimeTableTest, EachKeysTimeIsMadeOnceAndKeptThroughGrowth) {
  const int kKeys = 20000;
  PVRIptvTimeTable table;
  std::vector<int> made(kKeys, 0);
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < kKeys; i++) {
      const time_t time = table.Get(KeyOf(i), [&] {
        made[i]++;
        return static_cast<time_t>(i) * 60;
      });
      ASSERT_EQ(time, static_cast<time_t>(i) * 60) << "key " << i << ", round " << round;
    }
  }
  for (int i = 0; i < kKeys; i++)
    ASSERT_EQ(made[i], 1) << "key " << i;
}

TEST(TimeTableTest, ATimeThatCouldNotBeMadeIsAskedForAgain) {
  PVRIptvTimeTable table;
  EXPECT_THROW(table.Get(7, []() -> time_t { throw std::runtime_error("no time"); }),
               std::runtime_error);
  int made = 0;
  EXPECT_EQ(table.Get(7,
                      [&] {
                        made++;
                        return static_cast<time_t>(120);
                      }),
            120);
  EXPECT_EQ(table.Get(7, [&]() -> time_t { throw std::logic_error("asked again"); }), 120);
  EXPECT_EQ(made, 1);
}

}  // namespace
