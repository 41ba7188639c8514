/*
 * Rounds sizes up to whole pages, then maps and unmaps anonymous private memory of that size.
 */
#include "service/stats/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace velmora {

namespace {

size_t WholePages(size_t bytes) {
  static const size_t kPageBytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Example: with 4096-byte pages, 5000 bytes take 8192; 0 bytes still take one page.
  const size_t pages = bytes == 0 ? 1 : (bytes + kPageBytes - 1) / kPageBytes;
  return pages * kPageBytes;
}

}  // namespace

void* MapPages(size_t bytes) {
  void* pages = ::mmap(nullptr, WholePages(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPages(void* pages, size_t bytes) {
  if (pages != nullptr) ::munmap(pages, WholePages(bytes));
}

}  // namespace velmora
