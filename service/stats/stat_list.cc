/*
 * Guards a CStatItems with a mutex and counts, without keeping, appends made while closed. It
 * hands the whole content over by moving chunks, so each method holds the lock only briefly.
 */
#include "service/stats/stat_list.h"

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
  CLock<CMutex> lock(m_lock);
  // The move leaves m_items empty, so the next append maps a new chunk.
  return std::move(m_items);
}

void CStatList::PutBack(Items items) {
  CLock<CMutex> lock(m_lock);
  m_items.Prepend(std::move(items));
}

}  // namespace velmora
