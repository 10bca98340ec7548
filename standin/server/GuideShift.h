#pragma once
// A guide published in the wrong zone: the server can write every guide time a whole number of
// hours off the time the programme runs, as a server whose guide data comes from another zone
// does, while its recorder keeps the real clock. The add-on's TimeZone setting, set to the
// opposite number of hours, puts the guide back in step with the recorder.

#include <ctime>

namespace standin {

// The shifts the switch takes, the range of the add-on's TimeZone setting turned round.
constexpr int fewestGuideShiftHours = -14;
constexpr int mostGuideShiftHours = 12;

// The time the guide gives for a programme that runs at `time`.
inline std::time_t publishedGuideTime(std::time_t time, int shiftHours) {
  return time + static_cast<std::time_t>(shiftHours) * 3600;
}

}  // namespace standin
