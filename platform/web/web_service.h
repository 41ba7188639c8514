// The web host as a service of its own: the name under which setup installs,
// stops and starts it (service records, platform/service) and the name that
// operators see. webhost serves under this name when the service manager
// starts it, and as a plain process otherwise.
#ifndef VELMORA_PLATFORM_WEB_WEB_SERVICE_H_
#define VELMORA_PLATFORM_WEB_WEB_SERVICE_H_

namespace velmora {

inline constexpr const char* kWebServiceName = "W3SVC";
inline constexpr const char* kWebServiceDisplayName = "World Wide Web Publishing Service";

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_WEB_SERVICE_H_
