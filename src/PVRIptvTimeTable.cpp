/*
 * A slot's position depends on the mask, so growing must rehash every key; the fresh zero keys
 * mark free slots.
 */
#include "PVRIptvTimeTable.h"

void PVRIptvTimeTable::Grow() {
  std::vector<Slot> old(m_slots.empty() ? 2048 : 2 * m_slots.size(), Slot{0, 0});
  old.swap(m_slots);
  const size_t iMask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.iKey == 0)
      continue;
    size_t i = Hash(slot.iKey) & iMask;
    while (m_slots[i].iKey != 0)
      i = (i + 1) & iMask;
    m_slots[i] = slot;
  }
}
