#pragma once
// The programme pool: memory for the programme lists of one guide, handed out from large blocks
// that all go at once with the last list of the guide. The lists of channels read one after the
// other lie side by side, so a request per channel walks memory in order, and releasing a guide
// takes a few frees. Used by one thread at a time (the guide's load, under the guide's lock).

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

class PVRIptvEpgArena {
 public:
  // `iBytes` aligned to `iAlignment`, valid until the arena goes.
  void* Allocate(size_t iBytes, size_t iAlignment);

 private:
  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_pNext = nullptr;
  size_t m_iLeft = 0;
};

// Allocates from a guide's arena, or from the heap when it has none (a list made outside a load).
template <typename T>
struct PVRIptvEpgAllocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  PVRIptvEpgAllocator() = default;
  explicit PVRIptvEpgAllocator(std::shared_ptr<PVRIptvEpgArena> pArena)
      : arena(std::move(pArena)) {}
  template <typename U>
  PVRIptvEpgAllocator(const PVRIptvEpgAllocator<U>& other) : arena(other.arena) {}

  T* allocate(size_t n) {
    return arena ? static_cast<T*>(arena->Allocate(n * sizeof(T), alignof(T)))
                 : std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    // Arena memory goes with the arena.
    if (!arena)
      std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const PVRIptvEpgAllocator<U>& other) const {
    return arena == other.arena;
  }
  template <typename U>
  bool operator!=(const PVRIptvEpgAllocator<U>& other) const {
    return arena != other.arena;
  }

  std::shared_ptr<PVRIptvEpgArena> arena;
};
