// The LogonDevice cookie: a browser's proof that a login logged on from it
// before, which spares that login the failed logons of everybody else
// (logon_throttle.h) and gives its password checks the lane of proven
// devices (password_checks.h).
//
// A successful logon from a browser that proves no device of that login
// gives it a new device: a random id, stored as the login's
// (login_devices.h), and its signature over the login's name (any case),
// keyed with the installation's key "LogonDeviceKey" (made by setup and the
// service's registration with the installation's other keys:
// shared/tracking/tracking_link_key.h; without it no device is given). The
// value is the id (32 hex digits), "." and the 22-character signature; it
// names the last login that logged on from the browser. The cookie is
// HttpOnly and SameSite=Strict and lives a year. Only the holder of the key
// can make one, so a value copied to another name, or made up, proves
// nothing without a look at the table; and a signed value proves a device
// only while the login still has its row.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_DEVICE_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_DEVICE_H_

#include <string>
#include <string_view>

#include "shared/settings/settings_keys.h"
#include "shared/tracking/hmac_sha256.h"

namespace velmora {

// Thread-safe after construction.
class CLogonDeviceSigner {
 public:
  explicit CLogonDeviceSigner(std::string_view key);

  // The value of a new device of the login `name`; its id into *id.
  std::string NewDevice(std::string_view name, std::string* id) const;
  // The device id that `value` proves for the login `name`; "" when it
  // proves none.
  std::string DeviceOf(std::string_view value, std::string_view name) const;

 private:
  CHmacSha256 m_mac;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_DEVICE_H_
