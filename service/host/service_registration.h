// The names under which the service is known to the machine: its service
// name (also its display name and event source) and the registration it
// writes before it runs (HKEY_CLASSES_ROOT), which setup and uninstall also
// handle. Apart from service_module.h so that the tools need not compile
// the service's model to name it.
#ifndef VELMORA_SERVICE_HOST_SERVICE_REGISTRATION_H_
#define VELMORA_SERVICE_HOST_SERVICE_REGISTRATION_H_

#include <cstdint>

namespace velmora {

inline constexpr const char* kVelmoraServiceName = "Velmora";
inline constexpr const char* kAppIdKey = "AppID";
inline constexpr const char* kAppIdGuid = "{5B946FA3-B448-4535-B1AE-218BDFB3C48D}";
inline constexpr const char* kAppIdServiceKey = "AppID\\{5B946FA3-B448-4535-B1AE-218BDFB3C48D}";
inline constexpr const char* kAppIdExeKey = "AppID\\Velmora.EXE";
inline constexpr const char* kLocalServiceValue = "LocalService";
inline constexpr const char* kServiceParametersValue = "ServiceParameters";
inline constexpr const char* kServiceSwitch = "-Service";
// The control setup sends the running service before it replaces the
// database under it: the service writes its counts into the database as it
// is and keeps none until it has loaded the new one.
inline constexpr uint32_t kControlReplacingDatabase = 128;

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SERVICE_REGISTRATION_H_
