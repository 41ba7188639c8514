/*
 * Implements CContextMap, which owns each request's context keyed by connection id. Every member
 * takes the one global mutex, so a pointer from Find stays valid only until that id is replaced or
 * removed.
 */
#include "admin/core/request/request_context.h"

namespace velmora {

std::mutex g_csContextMap;

void CContextMap::Insert(uint32_t connId, std::unique_ptr<CRequestContext> context) {
  std::unique_ptr<CRequestContext> replaced;
  {
    std::lock_guard<std::mutex> lock(g_csContextMap);
    std::unique_ptr<CRequestContext>& slot = m_contexts[connId];
    replaced = std::move(slot);
    slot = std::move(context);
  }
  // Freed outside the lock: closing a connection may take a while.
}

CRequestContext* CContextMap::Find(uint32_t connId) const {
  std::lock_guard<std::mutex> lock(g_csContextMap);
  const auto found = m_contexts.find(connId);
  return found == m_contexts.end() ? nullptr : found->second.get();
}

std::unique_ptr<CRequestContext> CContextMap::Remove(uint32_t connId) {
  std::lock_guard<std::mutex> lock(g_csContextMap);
  const auto found = m_contexts.find(connId);
  if (found == m_contexts.end()) return nullptr;
  // Moved out before the erase, so the caller frees the context rather than the map, and does so
  // outside the lock.
  std::unique_ptr<CRequestContext> context = std::move(found->second);
  m_contexts.erase(found);
  return context;
}

size_t CContextMap::Size() const {
  std::lock_guard<std::mutex> lock(g_csContextMap);
  return m_contexts.size();
}

}  // namespace velmora
