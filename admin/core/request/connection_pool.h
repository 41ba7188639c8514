// CConnectionPool: the administration's database connections, kept open
// from one request to the next so that a page does not pay a log-on to the
// database server.
//
// A connection belongs to one request at a time: Acquire hands it out,
// Release takes it back. Before a kept connection is handed out it must
// answer a trivial statement; one that does not (its server side ended, the
// network dropped it) is closed and another taken or a new one opened, so a
// request never meets a dead connection it did not break itself. A
// connection comes back clean: a transaction the request left open is rolled
// back, and a connection that cannot be rolled back, or was closed, is not
// kept. At most `idleLimit` connections wait between requests; any more are
// closed when they come back.
//
// Connections are kept per provider and connection string: when the
// settings name another database, the kept connections to the one named
// before are closed at the next request.
//
// Thread-safe.
#ifndef VELMORA_ADMIN_CORE_REQUEST_CONNECTION_POOL_H_
#define VELMORA_ADMIN_CORE_REQUEST_CONNECTION_POOL_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/db/ado_connection.h"

namespace velmora {

// The commands run one at a time (command_frame.h); a few spare connections
// cover the requests that wait for the command lock with theirs.
inline constexpr size_t kIdleAdminConnections = 4;

class CConnectionPool {
 public:
  explicit CConnectionPool(size_t idleLimit = kIdleAdminConnections) : m_idleLimit(idleLimit) {}
  ~CConnectionPool();
  CConnectionPool(const CConnectionPool&) = delete;
  CConnectionPool& operator=(const CConnectionPool&) = delete;

  // A connection for one request: a kept one that still answers, else a new
  // one opened with `provider` and `connectionString`. Never null; when the
  // provider is unknown or the open fails, the connection has logged that and
  // stays closed, and every statement on it fails.
  std::unique_ptr<CAdoConnection> Acquire(const std::string& provider,
                                          const std::string& connectionString);
  // Takes back what Acquire handed out (null is ignored).
  void Release(std::unique_ptr<CAdoConnection> connection);

  // Connections opened over the pool's life, and those waiting now.
  size_t OpenedCount() const;
  size_t IdleCount() const;

 private:
  struct CKeptConnection {
    std::string key;
    std::unique_ptr<CAdoConnection> connection;
  };

  // A kept connection of `key`, or null.
  std::unique_ptr<CAdoConnection> TakeIdle(const std::string& key);

  const size_t m_idleLimit;
  mutable std::mutex m_mutex;
  std::vector<CKeptConnection> m_idle;
  std::unordered_map<const CAdoConnection*, std::string> m_keysInUse;
  size_t m_opened = 0;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_CONNECTION_POOL_H_
