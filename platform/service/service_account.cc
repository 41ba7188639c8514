/*
 * Turns a service record's account name and privilege list into what a forked child needs, and
 * applies that in the child. ResolveServiceAccount runs in the manager before fork: it parses the
 * privilege names into capability bits, looks up the user's uid, primary gid and group list, and
 * decides whether a switch is needed at all. AssumeServiceAccount runs in the child between fork
 * and exec and works only from that resolved struct, so it makes no lookups there.
 */
#include "platform/service/service_account.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/ascii_text.h"

namespace velmora {
namespace {

struct CPrivilegeName {
  const char* name;
  int capability;
};

// The only name ParsePrivileges accepts; each entry maps a name to its capability bit number.
constexpr CPrivilegeName kPrivileges[] = {{kPrivilegeBindLowPorts, CAP_NET_BIND_SERVICE}};

// Sets the permitted, effective and inheritable sets to `mask`; 0 or errno.
// Async-signal-safe.
int SetCapabilities(uint64_t mask) {
  // Pid 0 means the calling thread. Version 3 takes two 32-bit words, filled low word first:
  // CAP_NET_BIND_SERVICE (10) lands as bit 10 of data[0], and data[1] stays 0.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
    const auto word = static_cast<uint32_t>(mask >> (32 * i));
    data[i].effective = data[i].permitted = data[i].inheritable = word;
  }
  return syscall(SYS_capset, &header, data) == 0 ? 0 : errno;
}

bool LookUpAccount(const std::string& name, CServiceAccount* account) {
  // A passwd entry whose strings need more than 16384 bytes makes getpwnam_r fail, and the lookup
  // then reports the account as missing.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  account->uid = found->pw_uid;
  account->gid = found->pw_gid;
  // getgrouplist returns -1 when the array is too small and stores the needed size in count; the
  // loop resizes to that size and tries again.
  int count = 16;
  for (;;) {
    account->groups.resize(static_cast<size_t>(count));
    const int capacity = count;
    if (getgrouplist(name.c_str(), account->gid, account->groups.data(), &count) >= 0) break;
    if (count <= capacity) count = capacity * 2;  // no size given back: grow anyway
  }
  // After success, count is the number of groups written, the primary gid among them, so the
  // vector is trimmed to it.
  account->groups.resize(static_cast<size_t>(count));
  return true;
}

}  // namespace

// Items are split on commas and trimmed, and empty ones are skipped, so "" and " , " give 0 and
// true, and " cap_net_bind_service ," gives bit 10. An unknown name returns false with the bits
// found before it left in *capabilities.
bool ParsePrivileges(const std::string& text, uint64_t* capabilities) {
  *capabilities = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = TrimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) continue;
    bool known = false;
    for (const CPrivilegeName& privilege : kPrivileges) {
      if (EqualsNoCase(item, privilege.name)) {
        *capabilities |= uint64_t{1} << privilege.capability;
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

ScStatus ResolveServiceAccount(const std::string& account, const std::string& privileges,
                               CServiceAccount* resolved) {
  *resolved = CServiceAccount();
  uint64_t capabilities = 0;
  if (!ParsePrivileges(privileges, &capabilities)) return ScStatus::kInvalidParameter;
  // The privileges are checked even with an empty account, but the result then stays a default
  // struct: no switch and no capabilities.
  if (account.empty()) return ScStatus::kOk;
  CServiceAccount found;
  if (!LookUpAccount(account, &found)) return ScStatus::kLogonFailed;
  // Only root can start a program as another user; the account itself needs no switch.
  if (geteuid() != 0) return found.uid == geteuid() ? ScStatus::kOk : ScStatus::kAccessDenied;
  // Only a root manager gets here, so only such a start carries capabilities into the child.
  found.switchUser = true;
  found.capabilities = capabilities;
  *resolved = std::move(found);
  return ScStatus::kOk;
}

int AssumeServiceAccount(const CServiceAccount& account) {
  if (!account.switchUser) return 0;
  // Groups and gid are changed first because once setuid has left root these calls would be
  // refused.
  if (setgroups(account.groups.size(), account.groups.data()) != 0 || setgid(account.gid) != 0) return errno;
  // Capabilities survive the change of user only when asked to.
  if (account.capabilities != 0 && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return errno;
  if (setuid(account.uid) != 0) return errno;
  if (account.capabilities == 0) return 0;
  // capset narrows the kept sets to exactly the mask; raising an ambient capability below needs
  // its bit in both permitted and inheritable, which this sets.
  if (const int error = SetCapabilities(account.capabilities); error != 0) return error;
  // Ambient capabilities are what a program without file capabilities keeps across exec.
  for (int capability = 0; capability < 64; ++capability) {
    if ((account.capabilities >> capability & 1) == 0) continue;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0) return errno;
  }
  return 0;
}

}  // namespace velmora
