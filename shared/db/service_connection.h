// The service's database settings and the helpers that open connections
// from them.
//
// The service reads Provider and ConnectionString once at start and hands
// them over with SetDbSettings; recordsets opened without a connection (the
// table classes' own connections) and ExecuteSqlStatement read them here.
#ifndef VELMORA_SHARED_DB_SERVICE_CONNECTION_H_
#define VELMORA_SHARED_DB_SERVICE_CONNECTION_H_

#include <cstdint>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

struct CDbSettings {
  std::string provider = "SQLite";
  std::string connectionString;
};

// Thread-safe; the service sets them once before the first connection.
void SetDbSettings(const CDbSettings& settings);
CDbSettings GetDbSettings();

// Gives `connection` the settings' provider and opens it with the
// settings' connection string. An unknown provider or a failed open is
// logged by the connection, which then stays closed.
bool OpenServiceConnection(CAdoConnection* connection);

// Runs one statement on a connection of its own: open, Execute, close.
// *recordsAffected as CAdoConnection::Execute (-1 on any failure).
void ExecuteSqlStatement(const std::string& statement, int32_t* recordsAffected,
                         int32_t options);

// The start-up guard of the database client. Nothing needs starting here;
// the pair keeps a process-wide flag so callers can check their order.
// InitCom sets the flag and returns 0; UninitCom clears it when it is set.
int32_t InitCom();
void UninitCom();
bool IsComInitialized();

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SERVICE_CONNECTION_H_
