#pragma once
// A table from keys to times, for the guide's load, which meets the same few thousand date texts
// again and again: open addressing over a power-of-two number of slots, at most half of them used,
// so that a lookup is a hash and a short walk. Keys are not 0 (0 marks a free slot); a key's time
// never changes once kept. Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

class PVRIptvTimeTable {
 public:
  // The time kept for `iKey` (not 0). When there is none yet, `make()` is asked once and its answer
  // kept; an exception from it keeps nothing.
  template <typename Make>
  time_t Get(uint64_t iKey, Make&& make) {
    Slot& slot = Place(iKey);
    if (slot.iKey == 0) {
      slot = Slot{iKey, make()};
      m_iUsed++;
    }
    return slot.iTime;
  }

 private:
  struct Slot {
    uint64_t iKey;
    time_t iTime;
  };
  // The slot that holds `iKey`, or the free one where it belongs; the table grows first when one
  // more key would fill more than half of it.
  Slot& Place(uint64_t iKey) {
    if (2 * (m_iUsed + 1) > m_slots.size())
      Grow();
    const size_t iMask = m_slots.size() - 1;
    size_t i = Hash(iKey) & iMask;
    while (m_slots[i].iKey != iKey && m_slots[i].iKey != 0)
      i = (i + 1) & iMask;
    return m_slots[i];
  }
  static size_t Hash(uint64_t iKey) {
    uint32_t iHash =
        static_cast<uint32_t>(iKey) * 0x9E3779B1u ^ static_cast<uint32_t>(iKey >> 32) * 0x85EBCA77u;
    return iHash ^ (iHash >> 15);
  }
  // Doubles the slots (2048 at first) and places every kept key again.
  void Grow();

  std::vector<Slot> m_slots;
  size_t m_iUsed = 0;
};
