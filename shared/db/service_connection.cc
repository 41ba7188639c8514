/*
 * Holds the process's database settings under a mutex and opens connections from them.
 * OpenServiceConnection sets the provider before opening with the connection string, and
 * ExecuteSqlStatement does this on a connection of its own for each statement. A separate atomic
 * flag records InitCom and UninitCom.
 */
#include "shared/db/service_connection.h"

#include <atomic>
#include <mutex>

namespace velmora {

namespace {

std::mutex g_settingsMutex;
CDbSettings g_settings;
std::atomic<bool> g_comInitialized{false};

}  // namespace

void SetDbSettings(const CDbSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = settings;
}

CDbSettings GetDbSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

bool OpenServiceConnection(CAdoConnection* connection) {
  // A copy, so the lock is not held while the connection opens.
  const CDbSettings settings = GetDbSettings();
  if (!connection->SetProvider(settings.provider)) return false;
  return connection->Open(settings.connectionString, std::string(), std::string(), -1);
}

void ExecuteSqlStatement(const std::string& statement, int32_t* recordsAffected,
                         int32_t options) {
  // Set before the open, so a connection that fails to open leaves -1.
  if (recordsAffected != nullptr) *recordsAffected = -1;
  CAdoConnection connection;
  if (!OpenServiceConnection(&connection)) return;
  connection.Execute(statement, recordsAffected, options);
  connection.Close();
}

int32_t InitCom() {
  g_comInitialized.store(true);
  return 0;
}

void UninitCom() { g_comInitialized.store(false); }

bool IsComInitialized() { return g_comInitialized.load(); }

}  // namespace velmora
