/*
 * Keeps events in a singly linked list of page-mapped chunks, appending into the tail chunk and
 * handing whole chunks over on move or Prepend. A chunk is mapped only when an event needs room,
 * so no linked chunk is empty, which the iterator relies on to step from chunk to chunk.
 */
#include "service/stats/stat_items.h"

#include <new>
#include <utility>

#include "service/stats/page_memory.h"

namespace velmora {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kChunkHeaderBytes = 16;
// (65536 - 16) / 16 = 4095 items per chunk.
constexpr uint32_t kItemsPerChunk = (kChunkBytes - kChunkHeaderBytes) / sizeof(StatItem);

}  // namespace

struct CStatItems::Chunk {
  Chunk* next = nullptr;
  uint32_t count = 0;  // events in `items`, from the first
  StatItem items[kItemsPerChunk];
};

CStatItems::CStatItems(CStatItems&& other) noexcept
    : m_head(std::exchange(other.m_head, nullptr)),
      m_tail(std::exchange(other.m_tail, nullptr)),
      m_size(std::exchange(other.m_size, 0)) {}

CStatItems& CStatItems::operator=(CStatItems&& other) noexcept {
  if (this != &other) {
    // Frees this holder's own chunks before taking the other's. The self check keeps clear from
    // freeing the chunks about to be taken.
    clear();
    m_head = std::exchange(other.m_head, nullptr);
    m_tail = std::exchange(other.m_tail, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

void CStatItems::push_back(const StatItem& item) {
  static_assert(sizeof(Chunk) == kChunkBytes, "a chunk fills its pages");
  if (m_tail == nullptr || m_tail->count == kItemsPerChunk) {
    void* pages = MapPages(kChunkBytes);
    // Throws before anything is linked, so a failed append leaves the holder unchanged.
    if (pages == nullptr) throw std::bad_alloc();
    Chunk* chunk = new (pages) Chunk;
    (m_tail == nullptr ? m_head : m_tail->next) = chunk;
    m_tail = chunk;
  }
  m_tail->items[m_tail->count++] = item;
  ++m_size;
}

void CStatItems::clear() {
  for (Chunk* chunk = m_head; chunk != nullptr;) {
    Chunk* next = chunk->next;
    UnmapPages(chunk, kChunkBytes);
    chunk = next;
  }
  m_head = m_tail = nullptr;
  m_size = 0;
}

void CStatItems::Prepend(CStatItems&& older) {
  if (older.m_head == nullptr) return;
  // Links older's last chunk to the current head. When this holder was empty, its tail becomes
  // older's tail, so later appends go after older's events.
  older.m_tail->next = m_head;
  m_head = std::exchange(older.m_head, nullptr);
  if (m_tail == nullptr) m_tail = older.m_tail;
  older.m_tail = nullptr;
  m_size += std::exchange(older.m_size, 0);
}

CStatItems::const_iterator CStatItems::begin() const {
  // Every chunk holds an event at least: one is mapped only to take one.
  return m_head == nullptr ? end() : const_iterator(m_head, 0);
}

const StatItem& CStatItems::const_iterator::operator*() const {
  return m_chunk->items[m_index];
}

CStatItems::const_iterator& CStatItems::const_iterator::operator++() {
  // Reaching a chunk's count moves to the next chunk at index 0. Past the last chunk this gives
  // nullptr and 0, which equals end().
  if (++m_index == m_chunk->count) {
    m_chunk = m_chunk->next;
    m_index = 0;
  }
  return *this;
}

}  // namespace velmora
