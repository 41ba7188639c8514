/*
 * Keeps open database connections between requests, keyed by provider and connection string.
 * Acquire first closes the idle connections of any other key, then hands out a matching idle
 * connection that still answers, or else opens a new one. Release rolls back a transaction that is
 * still open and keeps the connection idle up to m_idleLimit; otherwise it closes it. m_keysInUse
 * maps each connection handed out to its key, so Release keeps only connections this pool gave
 * out. One mutex guards the idle list, the key map and the open count, and Acquire and Release
 * close connections outside it.
 */
#include "admin/core/request/connection_pool.h"

#include <utility>

#include "shared/db/db_session.h"

namespace velmora {
namespace {

std::string PoolKey(const std::string& provider, const std::string& connectionString) {
  return provider + '\n' + connectionString;
}

// True when the connection's server still answers. The statement runs on
// the session itself, so that a dead connection writes no error line: it is
// replaced, and nothing failed for the request.
bool Answers(CAdoConnection& connection) {
  IDbSession* session = connection.Session();
  CDbError error;
  return connection.IsOpen() && session != nullptr &&
         session->Execute("SELECT 1", {}, nullptr, nullptr, &error);
}

}  // namespace

CConnectionPool::~CConnectionPool() {
  for (CKeptConnection& kept : m_idle) kept.connection->Close();
}

std::unique_ptr<CAdoConnection> CConnectionPool::TakeIdle(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The search runs from the back, so the most recently released match is taken first.
  for (auto kept = m_idle.rbegin(); kept != m_idle.rend(); ++kept) {
    if (kept->key != key) continue;
    std::unique_ptr<CAdoConnection> connection = std::move(kept->connection);
    // std::next(kept).base() is the forward iterator of this same element.
    m_idle.erase(std::next(kept).base());
    m_keysInUse[connection.get()] = key;
    return connection;
  }
  return nullptr;
}

std::unique_ptr<CAdoConnection> CConnectionPool::Acquire(const std::string& provider,
                                                         const std::string& connectionString) {
  const std::string key = PoolKey(provider, connectionString);
  // Connections of an older configuration go first.
  std::vector<CKeptConnection> stale;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only idle connections of the current key stay; the rest belong to an earlier configuration.
    for (auto kept = m_idle.begin(); kept != m_idle.end();) {
      if (kept->key == key) {
        ++kept;
        continue;
      }
      stale.push_back(std::move(*kept));
      kept = m_idle.erase(kept);
    }
  }
  for (CKeptConnection& kept : stale) kept.connection->Close();

  // A match that no longer answers is removed from the in-use map and closed, and the next match
  // is tried.
  while (std::unique_ptr<CAdoConnection> kept = TakeIdle(key)) {
    if (Answers(*kept)) return kept;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_keysInUse.erase(kept.get());
    }
    kept->Close();
  }

  auto connection = std::make_unique<CAdoConnection>();
  // The connection is returned even when SetProvider or Open fails; the caller sees that through
  // IsOpen, and Release then closes it instead of keeping it.
  if (connection->SetProvider(provider)) connection->Open(connectionString, "", "", -1);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keysInUse[connection.get()] = key;
  // This counts newly opened connections only, not idle ones reused.
  ++m_opened;
  return connection;
}

void CConnectionPool::Release(std::unique_ptr<CAdoConnection> connection) {
  if (connection == nullptr) return;
  std::string key;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_keysInUse.find(connection.get());
    if (found != m_keysInUse.end()) {
      key = std::move(found->second);
      m_keysInUse.erase(found);
    }
  }
  // What the request left open ends here, not in the next request.
  bool clean = connection->IsOpen() && !key.empty();
  // If the rollback fails, the connection is not kept.
  if (clean && connection->InTransaction()) clean = connection->RollbackTrans();
  if (clean) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Connections beyond the idle limit fall through and are closed.
    if (m_idle.size() < m_idleLimit) {
      m_idle.push_back({std::move(key), std::move(connection)});
      return;
    }
  }
  connection->Close();
}

size_t CConnectionPool::OpenedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_opened;
}

size_t CConnectionPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_idle.size();
}

}  // namespace velmora
