/*
 * Runs at most one resolver lookup at a time and shares it by number: Ask gives the number of the
 * lookup under way or the next, Take waits until a lookup of that number or later ends, running
 * one itself when none runs. A thread woken behind a lookup older than its ticket runs the next.
 */
#include "platform/rpc/rpc_endpoint_lookup.h"

#include <utility>

#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

// The resolver's bindings with their host names resolved; blocks.
int32_t LookUpEndpoints(const RpcBindingResolver& resolver, CRpcEndpoints* found) {
  CRpcBindingSet set;
  const int32_t status = resolver(&set);
  if (status != kRpcOk) return status;
  // An empty binding set counts as an unreachable server, not success.
  if (set.bindings.empty()) return kRpcServerUnavailable;
  *found = ResolveEndpoints(set);
  return kRpcOk;
}

}  // namespace

CRpcEndpointLookup::CRpcEndpointLookup(RpcBindingResolver resolver) : m_resolver(std::move(resolver)) {}

std::optional<CRpcEndpoints> CRpcEndpointLookup::Known() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_known;
}

void CRpcEndpointLookup::Forget() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_known.reset();
}

uint64_t CRpcEndpointLookup::Ask() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running ? m_begun : m_begun + 1;
}

int32_t CRpcEndpointLookup::Take(uint64_t ticket, CRpcEndpoints* found) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_ended < ticket) {
    if (m_running) {
      m_lookupEnded.wait(lock);
      continue;
    }
    m_running = true;
    const uint64_t number = ++m_begun;
    // The mutex is released during the lookup, so Known, Forget, Ask and other waiters do not
    // block on it.
    lock.unlock();
    CRpcEndpoints fresh;
    int32_t status = kRpcServerUnavailable;
    try {
      status = LookUpEndpoints(m_resolver, &fresh);
    } catch (...) {
      // The lookup failed; those waiting for it learn so.
    }
    lock.lock();
    m_running = false;
    m_ended = number;
    m_status = status;
    m_found = std::move(fresh);
    // A failed lookup leaves the known endpoints as they were.
    if (status == kRpcOk) m_known = m_found;
    m_lookupEnded.notify_all();
  }
  *found = m_found;
  return m_status;
}

}  // namespace velmora
