#include "PVRIptvEpgPool.h"

#include <cstdint>

void* PVRIptvEpgArena::Allocate(size_t iBytes, size_t iAlignment) {
  // Blocks above the heap's threshold for mapped memory, so that a released guide goes back to
  // the system.
  static const size_t kBlockBytes = 256 * 1024;
  size_t iPadding = (iAlignment - reinterpret_cast<uintptr_t>(m_pNext) % iAlignment) % iAlignment;
  if (!m_pNext || iPadding + iBytes > m_iLeft) {
    const size_t iBlock = iBytes + iAlignment > kBlockBytes ? iBytes + iAlignment : kBlockBytes;
    m_blocks.emplace_back(new char[iBlock]);
    m_pNext = m_blocks.back().get();
    m_iLeft = iBlock;
    iPadding = (iAlignment - reinterpret_cast<uintptr_t>(m_pNext) % iAlignment) % iAlignment;
  }
  void* pMemory = m_pNext + iPadding;
  m_pNext += iPadding + iBytes;
  m_iLeft -= iPadding + iBytes;
  return pMemory;
}
