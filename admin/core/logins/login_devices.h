// The browsers a login logged on from, as stored records: a successful logon
// from a browser that proves no device of that login adds a row to
// login_devices and gives the browser its LogonDevice cookie
// (logon_device.h); a successful logon that proves one marks it proven. The
// row keeps only the SHA-256 of the device's id (DeviceKey), as
// login_sessions does for its sessions, so a copy of the table proves no
// device.
//
// A cookie proves a device only while its row stands. The row ends with its
// login, when the login's password is set anew (users.h), a year after it
// was last made or proven (the cookie lives a year), and when the login has
// kDevicesPerLogin devices that come before it: those proven, the last
// proven first, then those never proven, the newest first. So a script that
// logs on without keeping its cookies makes a device each time and ends
// only devices of its own login that no browser came back with.
//
// Each operation works on the connection it is given.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGIN_DEVICES_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGIN_DEVICES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/db/ado_connection.h"

namespace velmora {

inline constexpr int kLoginDeviceDays = 365;
inline constexpr int kDevicesPerLogin = 16;

// The device_key of the device `deviceId`: its SHA-256 in 64 lower-case hex
// digits.
std::string DeviceKey(std::string_view deviceId);

// True when the login `loginId` has the device `deviceId`, made or proven
// within kLoginDeviceDays; false as well when the read fails.
bool LoginDeviceExists(CAdoConnection& connection, std::string_view deviceId, int32_t loginId);
// Stores the device `deviceId` of the login `loginId`, made now, and ends
// the devices neither made nor proven within kLoginDeviceDays and the
// login's devices beyond its kDevicesPerLogin first. False when the row
// could not be stored.
bool StoreLoginDevice(CAdoConnection& connection, std::string_view deviceId, int32_t loginId);
// Marks the device `deviceId` proven now; a failure is logged and changes
// nothing else.
void ProveLoginDevice(CAdoConnection& connection, std::string_view deviceId);
// Ends every device of the login `loginId`; false when the database refused.
bool EndLoginDevices(CAdoConnection& connection, int32_t loginId);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGIN_DEVICES_H_
