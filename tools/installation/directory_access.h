// Giving the web host's account access to a directory: setup lets the web
// extensions, which run in the web host, open the database files.
//
// An account that owns the path has its access through the owner's mode
// bits, which the grant completes. For any other account the grant is a
// POSIX access control list entry, with the same entry in the directory's
// default list so that the files created in it later carry it too. On a file system without access control lists the
// account's group becomes the directory's group instead, with the granted
// rights for the group and the set-group-id bit so new files keep the group.
#ifndef VELMORA_TOOLS_INSTALLATION_DIRECTORY_ACCESS_H_
#define VELMORA_TOOLS_INSTALLATION_DIRECTORY_ACCESS_H_

#include <cstdint>
#include <string>

namespace velmora {

// The bits of an access mask. Read, write and execute map onto the entry's
// r, w and x; delete needs w (removing an entry writes the directory); all
// gives rwx.
inline constexpr uint32_t kAccessDelete = 0x00010000;
inline constexpr uint32_t kAccessGenericAll = 0x10000000;
inline constexpr uint32_t kAccessGenericExecute = 0x20000000;
inline constexpr uint32_t kAccessGenericWrite = 0x40000000;
inline constexpr uint32_t kAccessGenericRead = 0x80000000;

// Grants `account` the rights of `accessMask` on `path` (a directory or a
// file), keeping every entry that is there already; an entry the account
// has gains the new rights. 1 when the access list (or the group) was
// written, 0 otherwise, and then the path's access is as it was. Failures
// are not shown but logged at level 1: "Error %d: LookupAccountName\n"
// (an unknown account), "Error: lpszFileName\n" (an empty path), "Error %d:
// GetFileSecurity\n" (the list cannot be read), "Error %d:
// AddAccessAllowedAce\n" (the entry cannot be made), "Error %d:
// SetFileSecurity\n" (it cannot be written); %d is the errno value.
int GrantDirectoryAccess(const std::string& path, uint32_t accessMask, const std::string& account);

// Removes the named entries of `account` from the access lists of `path`:
// the grant an earlier setup gave on a log folder not its own, undone. 1
// when none is left (also when the path or the account is gone), 0 when the
// list cannot be written.
int RevokeDirectoryAccess(const std::string& path, const std::string& account);

// The grant on a file system without access control lists: the group and
// mode change described above, with the same result and log lines.
int GrantAccessByGroup(const std::string& path, uint32_t accessMask, const std::string& account);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_DIRECTORY_ACCESS_H_
