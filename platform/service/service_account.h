// The account a service's program runs under, and the capabilities it keeps
// there.
//
// A service record may name an account (its value ObjectName) and the
// capabilities its program needs beyond that account's rights (its value
// RequiredPrivileges, a comma-separated list of capability names; only
// "CAP_NET_BIND_SERVICE" is known: binding a port below 1024). A manager
// running as root starts such a program with the account's user, primary
// group and supplementary groups, and with the named capabilities alone
// (effective and ambient), so that the program holds them across exec and
// nothing else. A manager running as another user starts it only when that
// user is the account. (Capabilities belong to each thread: a program that
// runs threads before it has used one keeps it in all of them.)
#ifndef VELMORA_PLATFORM_SERVICE_SERVICE_ACCOUNT_H_
#define VELMORA_PLATFORM_SERVICE_SERVICE_ACCOUNT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service/service_status.h"

namespace velmora {

inline constexpr const char* kPrivilegeBindLowPorts = "CAP_NET_BIND_SERVICE";

// What the child of a start needs to take on an account; resolved before
// fork, since the child may only make async-signal-safe calls.
struct CServiceAccount {
  bool switchUser = false;  // false: the program runs as the manager does
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one among them
  uint64_t capabilities = 0;  // bits by capability number
};

// The bits of a RequiredPrivileges text ("" for none); false for a name
// that is not known.
bool ParsePrivileges(const std::string& text, uint64_t* capabilities);

// Resolves the record's account and privileges for a start by the current
// process. An empty account runs the program as the manager does.
//   kLogonFailed       the account does not exist;
//   kAccessDenied      the manager is not root and not the account itself;
//   kInvalidParameter  an unknown privilege.
ScStatus ResolveServiceAccount(const std::string& account, const std::string& privileges,
                               CServiceAccount* resolved);

// Child, between fork and exec: takes on the account; 0, or the errno of
// the call that failed. Async-signal-safe.
int AssumeServiceAccount(const CServiceAccount& account);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_SERVICE_ACCOUNT_H_
