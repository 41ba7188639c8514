// Counted events in the order they came, as a pending list, a flush and a
// stop hold them: chunks of 64 KiB, each 4,095 events after a small header,
// taken from the system as the events come and given back to it as soon as
// they are let go (page_memory.h). An event costs its 16 bytes and a
// 4,095th of the header, and a flush that has written them leaves nothing
// of them in memory.
//
// An append writes into the last chunk and maps a new one every 4,095
// events; it never moves what is already there, however long the database
// has been away. Moving every event of one holder to another, or ahead of
// the events of another, moves chunks, not events. Not thread-safe.
#ifndef VELMORA_SERVICE_STATS_STAT_ITEMS_H_
#define VELMORA_SERVICE_STATS_STAT_ITEMS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace velmora {

// One counted event, the four identifiers in this order (also the order of
// a dump record).
struct StatItem {
  int32_t lZoneId = 0;
  int32_t lCampId = 0;
  int32_t lOrderId = 0;
  int32_t lBannerId = 0;

  bool operator==(const StatItem&) const = default;
};
static_assert(sizeof(StatItem) == 16, "a StatItem is four 32-bit identifiers");

class CStatItems {
  struct Chunk;

 public:
  CStatItems() = default;
  CStatItems(CStatItems&& other) noexcept;
  CStatItems& operator=(CStatItems&& other) noexcept;
  CStatItems(const CStatItems&) = delete;
  CStatItems& operator=(const CStatItems&) = delete;
  ~CStatItems() { clear(); }

  // Appends at the end. Throws std::bad_alloc when the system has no page
  // left for a new chunk, as a standard container would.
  void push_back(const StatItem& item);
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Lets every event go, chunks and all.
  void clear();
  // Puts the events of `older` ahead of these, taking its chunks.
  void Prepend(CStatItems&& older);

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = StatItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const StatItem*;
    using reference = const StatItem&;

    const_iterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    friend class CStatItems;
    const_iterator(const Chunk* chunk, uint32_t index) : m_chunk(chunk), m_index(index) {}
    const Chunk* m_chunk = nullptr;  // nullptr: the end
    uint32_t m_index = 0;
  };
  const_iterator begin() const;
  const_iterator end() const { return {}; }

 private:
  Chunk* m_head = nullptr;
  Chunk* m_tail = nullptr;  // where appends go
  size_t m_size = 0;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_ITEMS_H_
