/*
 * Zeroes each record before setting its few fields, so the rest stay 0.
 */
#include "HostRecords.h"

#include <cstring>

namespace testing_support {

PVR_CHANNEL HostChannel(unsigned int uniqueId) {
  PVR_CHANNEL channel;
  memset(&channel, 0, sizeof(channel));
  channel.iUniqueId = uniqueId;
  return channel;
}

PVR_TIMER HostTimer(const std::string& directory, int state) {
  PVR_TIMER timer;
  memset(&timer, 0, sizeof(timer));
  // Stops one short, so the zeroed last byte ends a cut text.
  strncpy(timer.strDirectory, directory.c_str(), sizeof(timer.strDirectory) - 1);
  timer.state = state;
  return timer;
}

}  // namespace testing_support
