// The keys of the settings store (HKLM) that the service, the web
// extensions, the administration and the tools read and write:
//   Connection  Provider, ConnectionString
//   Parameters  the folders, logging, StatType, ImageSource, the web site
//               and the other settings of each program
#ifndef VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_
#define VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_

namespace velmora {

inline constexpr const char* kConnectionKey = "SOFTWARE\\Quorvel\\Velmora\\Connection";
inline constexpr const char* kParametersKey = "SOFTWARE\\Quorvel\\Velmora\\Parameters";

// The installation's key of the administration's LogonDevice cookies
// (Parameters; made like the key of the tracking links).
inline constexpr const char* kLogonDeviceKeyValue = "LogonDeviceKey";

}  // namespace velmora

#endif  // VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_
