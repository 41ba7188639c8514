#include "platform/web/connection_slots.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace velmora {

namespace {

// Whether the client has closed its side of the connection on `fd`: the
// end of its stream waits there to be read (or the connection was reset).
// Only looks, so that it may be asked of another loop's connection: should
// that loop have closed the descriptor meanwhile, the answer is "closed",
// which that connection is; should the number already belong to a new
// connection, that one is open and counts, as a connection would anyway.
bool ClientHasClosed(int fd) {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// How many of the connections on `fds` the client still holds open,
// counting no further than `enough`.
size_t CountOpenConnections(const std::vector<int>& fds, size_t enough) {
  size_t open = 0;
  for (size_t i = 0; i < fds.size() && open < enough; ++i) {
    if (!ClientHasClosed(fds[i])) ++open;
  }
  return open;
}

}  // namespace

size_t ConnectionCapForDescriptorLimit(size_t descriptorLimit) {
  constexpr size_t kLeastReserve = 64;
  const size_t reserve = std::max(descriptorLimit / 4, kLeastReserve);
  return descriptorLimit > reserve ? descriptorLimit - reserve : 1;
}

size_t ProcessConnectionCap() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return ConnectionCapForDescriptorLimit(SIZE_MAX);
  }
  return ConnectionCapForDescriptorLimit(static_cast<size_t>(limit.rlim_cur));
}

bool CConnectionSlots::Reserve(const std::string& address, int fd, bool* full) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto found = m_byAddress.find(address);
  if (m_perAddress != 0 && found != m_byAddress.end() && found->second.size() >= m_perAddress) {
    // The loops see a client's close on their next turn, and a client that
    // opens a connection for each request is back before that: the ones it
    // closed meanwhile are no longer counted. Looked at without the lock,
    // which other loops need meanwhile.
    const std::vector<int> held = found->second;
    lock.unlock();
    const size_t open = CountOpenConnections(held, m_perAddress);
    lock.lock();
    const auto now = m_byAddress.find(address);
    const size_t added =
        now == m_byAddress.end() || now->second.size() <= held.size() ? 0 : now->second.size() - held.size();
    if (open + added >= m_perAddress) return false;
  }
  if (m_perAddress != 0) m_byAddress[address].push_back(fd);
  *full = ++m_slots > m_total;
  return true;
}

void CConnectionSlots::Release(const std::string& address, int fd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_slots;
  const auto found = m_byAddress.find(address);
  if (found == m_byAddress.end()) return;
  std::vector<int>& fds = found->second;
  const auto slot = std::find(fds.begin(), fds.end(), fd);
  if (slot != fds.end()) {
    *slot = fds.back();
    fds.pop_back();
  }
  if (fds.empty()) m_byAddress.erase(found);
}

}  // namespace velmora
