#include "PVRIptvEpgPool.h"

#include <cstdint>

void* PVRIptvEpgArena::Allocate(size_t iBytes, size_t iAlignment) {
  // Blocks above glibc's first threshold for mapped memory. The threshold rises once the process
  // frees a mapped block (up to 512 KB on 32 bits), so a replaced guide may stay in the heap,
  // where the next load reuses it; few, large blocks keep the release to a few frees either way.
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
