// The machine root: one directory that holds everything an installation of
// the system owns (settings file, programs, extensions, web files, logs,
// sockets, database files, dump files). Every program finds its files from
// here, so tests give each test a root of its own and never collide.
#ifndef VELMORA_PLATFORM_ROOT_MACHINE_ROOT_H_
#define VELMORA_PLATFORM_ROOT_MACHINE_ROOT_H_

#include <string>

namespace velmora {

// Where an installation lives when VELMORA_ROOT is not set.
inline constexpr const char* kDefaultMachineRoot = "/opt/quorvel/velmora";

// The value of VELMORA_ROOT without a trailing "/", or kDefaultMachineRoot.
// Read on every call so a test may point it elsewhere.
std::string GetMachineRoot();

// GetMachineRoot() + "/" + relative, e.g. MachineRootPath("data").
std::string MachineRootPath(const std::string& relative);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_ROOT_MACHINE_ROOT_H_
