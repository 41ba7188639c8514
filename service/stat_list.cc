#include "service/stat_list.h"

#include <utility>

namespace velmora {

void CStatList::Append(const StatItem& item) {
  CLock<CMutex> lock(m_lock);
  if (m_bClosed) {
    ++m_lNotKept;
    return;
  }
  m_items.push_back(item);
}

void CStatList::Close() {
  CLock<CMutex> lock(m_lock);
  m_bClosed = true;
}

uint64_t CStatList::Reopen() {
  CLock<CMutex> lock(m_lock);
  m_bClosed = false;
  return std::exchange(m_lNotKept, 0);
}

size_t CStatList::GetCount() const {
  CLock<CMutex> lock(m_lock);
  return m_items.size();
}

CStatList::Items CStatList::TakeAll() {
  Items taken;  // built outside the lock: a new deque allocates
  {
    CLock<CMutex> lock(m_lock);
    m_items.swap(taken);
  }
  return taken;
}

void CStatList::PutBack(Items items) {
  if (items.empty()) return;
  {
    CLock<CMutex> lock(m_lock);
    // The returned items are the older ones: the few appended meanwhile
    // join their tail and the whole becomes the list.
    items.insert(items.end(), m_items.begin(), m_items.end());
    m_items.swap(items);
  }
  // `items` now holds the short list that was replaced; it is freed here,
  // outside the lock.
}

}  // namespace velmora
