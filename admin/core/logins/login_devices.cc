#include "admin/core/logins/login_devices.h"

#include "admin/core/request/login_sessions.h"
#include "shared/db/ado_recordset.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

CDbValue LongestUnusedBound() { return CDbValue(GetNow().AddDays(-kLoginDeviceDays)); }

// When a device was last made or proven.
constexpr const char* kLastUse = "COALESCE(device_proven_dt, device_made_dt)";

}  // namespace

std::string DeviceKey(std::string_view deviceId) {
  // A device id is kept as a session id is.
  return SessionKey(deviceId);
}

bool LoginDeviceExists(CAdoConnection& connection, std::string_view deviceId, int32_t loginId) {
  CAdoRecordset recordset(&connection);
  return recordset.Open(std::string("SELECT login_id FROM login_devices WHERE device_key=? AND login_id=? AND ") +
                            kLastUse + ">=?",
                        CDbParams{DeviceKey(deviceId), loginId, LongestUnusedBound()}, &connection,
                        adOpenForwardOnly, adLockReadOnly) &&
         !recordset.IsEOF();
}

bool StoreLoginDevice(CAdoConnection& connection, std::string_view deviceId, int32_t loginId) {
  const std::string key = DeviceKey(deviceId);
  int32_t inserted = -1;
  connection.Execute("INSERT INTO login_devices (device_key, login_id, device_made_dt) VALUES (?, ?, ?)",
                     CDbParams{key, loginId, CDbValue(GetNow())}, &inserted);
  if (inserted < 1) return false;
  // The purges keep the table small; a failure is logged by the connection
  // and changes nothing for this logon. The new device is kept whatever
  // else was made in the same second.
  int32_t purged = 0;
  connection.Execute(std::string("DELETE FROM login_devices WHERE ") + kLastUse + "<?",
                     CDbParams{LongestUnusedBound()}, &purged);
  connection.Execute(
      "DELETE FROM login_devices WHERE login_id=? AND device_key<>? AND device_key NOT IN "
      "(SELECT device_key FROM login_devices WHERE login_id=? AND device_key<>? "
      "ORDER BY device_proven_dt IS NULL, device_proven_dt DESC, device_made_dt DESC, device_key LIMIT ?)",
      CDbParams{loginId, key, loginId, key, kDevicesPerLogin - 1}, &purged);
  return true;
}

void ProveLoginDevice(CAdoConnection& connection, std::string_view deviceId) {
  int32_t updated = 0;
  connection.Execute("UPDATE login_devices SET device_proven_dt=? WHERE device_key=?",
                     CDbParams{CDbValue(GetNow()), DeviceKey(deviceId)}, &updated);
}

bool EndLoginDevices(CAdoConnection& connection, int32_t loginId) {
  int32_t ended = 0;
  return connection.Execute("DELETE FROM login_devices WHERE login_id=?", CDbParams{loginId}, &ended);
}

}  // namespace velmora
