// The count of webhost's open connections against its caps, so that no
// client can take every descriptor the host has: one client address may
// hold at most a given number open at once, and all clients together a
// total beyond which a new connection must take the place of an idle one
// (the server picks which; http_server.h tells how).
//
// A connection counts until its loop has seen it close. Each admission
// costs the same whatever the address holds: a crowd from one address that
// comes back as fast as it is refused (wrk -c10000 from one machine) is
// turned away at the price of a lookup, and the loops go on serving
// everyone else.
#ifndef VELMORA_PLATFORM_WEB_CONNECTION_SLOTS_H_
#define VELMORA_PLATFORM_WEB_CONNECTION_SLOTS_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora {

// The connections the host may hold open with `descriptorLimit` descriptors:
// a quarter (at least 64) stays for what the requests open meanwhile
// (static files, the extensions' database and service connections, logs).
size_t ConnectionCapForDescriptorLimit(size_t descriptorLimit);

// ConnectionCapForDescriptorLimit of this process's descriptor limit.
size_t ProcessConnectionCap();

// Thread-safe: every I/O loop reserves and releases.
class CConnectionSlots {
 public:
  // `perAddress`: 0 for no cap per address.
  CConnectionSlots(size_t perAddress, size_t total) : m_perAddress(perAddress), m_total(total) {}

  // Counts a connection from `address` when the address's cap allows one
  // more; *full tells whether the connections are then over the total cap
  // (the caller then frees one, or releases this one).
  bool Reserve(const std::string& address, bool* full);
  // A connection from `address` has ended (or was not let in after all).
  void Release(const std::string& address);

 private:
  const size_t m_perAddress;
  const size_t m_total;
  std::mutex m_mutex;  // guards the members below
  size_t m_slots = 0;
  // The connections each client address holds open (none without a cap
  // per address); an address that holds none has no entry.
  std::unordered_map<std::string, size_t> m_byAddress;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_CONNECTION_SLOTS_H_
