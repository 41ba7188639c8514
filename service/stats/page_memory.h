// Memory for what grows with the number of counted events (the pending
// events themselves and a flush's sorted copy of them) comes in whole pages
// straight from the system and goes straight back to it when freed.
//
// From malloc it stayed with the allocator after the flush had written the
// events: the small blocks of the appending threads coalesce at the top of
// their arenas, whose heaps are trimmed only above a threshold that freeing
// one large block (a flush's copy of a few million events) raises to tens
// of megabytes, and malloc_trim leaves the top of a thread's arena alone.
#ifndef VELMORA_SERVICE_STATS_PAGE_MEMORY_H_
#define VELMORA_SERVICE_STATS_PAGE_MEMORY_H_

#include <cstddef>
#include <new>
#include <vector>

namespace velmora {

// `bytes` (rounded up to whole pages) of zeroed memory; nullptr when the
// system refuses.
void* MapPages(size_t bytes);
// Gives back what MapPages(bytes) returned.
void UnmapPages(void* pages, size_t bytes);

// A standard allocator over MapPages: each allocation its own mapping.
// Meant for few, large blocks (a vector reserved once).
template <typename T>
class CPageAllocator {
 public:
  using value_type = T;

  CPageAllocator() = default;
  template <typename U>
  CPageAllocator(const CPageAllocator<U>&) {}  // NOLINT: rebinding, as std::allocator

  T* allocate(size_t n) {
    void* pages = MapPages(n * sizeof(T));
    if (pages == nullptr) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }
  void deallocate(T* pages, size_t n) { UnmapPages(pages, n * sizeof(T)); }

  friend bool operator==(const CPageAllocator&, const CPageAllocator&) { return true; }
};

template <typename T>
using CPageVector = std::vector<T, CPageAllocator<T>>;

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_PAGE_MEMORY_H_
