/*
 * Derives the connection cap from the process's descriptor limit and counts open connections, per
 * client address and in total, under one mutex; each successful Reserve must be paired with one
 * Release.
 */
#include "platform/web/connection_slots.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

size_t ConnectionCapForDescriptorLimit(size_t descriptorLimit) {
  constexpr size_t kLeastReserve = 64;
  // For a limit of 1024 the reserve is 256 and the cap 768; for 100 it is 64, leaving 36; at 64 or
  // below the reserve takes everything and the cap falls to 1.
  const size_t reserve = std::max(descriptorLimit / 4, kLeastReserve);
  return descriptorLimit > reserve ? descriptorLimit - reserve : 1;
}

size_t ProcessConnectionCap() {
  rlimit limit{};
  // An unreadable or unlimited descriptor limit is treated as SIZE_MAX.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return ConnectionCapForDescriptorLimit(SIZE_MAX);
  }
  return ConnectionCapForDescriptorLimit(static_cast<size_t>(limit.rlim_cur));
}

bool CConnectionSlots::Reserve(const std::string& address, bool* full) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_perAddress != 0) {
    size_t& held = m_byAddress[address];
    // Since m_perAddress is at least 1 here, a refusal only happens when held is above zero, so it
    // never leaves an empty entry behind.
    if (held >= m_perAddress) return false;
    ++held;
  }
  *full = ++m_slots > m_total;
  return true;
}

void CConnectionSlots::Release(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_slots;
  if (m_perAddress == 0) return;
  const auto found = m_byAddress.find(address);
  // An address with no entry is tolerated.
  if (found != m_byAddress.end() && --found->second == 0) m_byAddress.erase(found);
}

}  // namespace velmora
