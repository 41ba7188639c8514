/*
 * Grants an account rights on a path and takes them back again. GrantDirectoryAccess looks the
 * account up and stats the path through Prepare, and PermissionsOf turns the access mask into
 * read, write and execute. It then takes one of three routes: the owner's mode bits when the
 * account owns the path, a named user entry added to a copy of the access list (and, for a
 * directory, to the default list) otherwise, or the group-and-mode change when the file system
 * reports that it has no access lists. RevokeDirectoryAccess deletes every entry of the account's
 * uid from both lists and drops the mask once no named entry is left. CAcl frees whichever list it
 * holds when it goes out of scope.
 */
#include "tools/installation/directory_access.h"

#include <acl/libacl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The uid and primary gid that the password database gives for an account name.
struct CAccount {
  uid_t uid = 0;
  gid_t gid = 0;  // its primary group
};

// The rights to add, as the r, w and x of an entry or of the mode bits.
struct CPermissions {
  bool read = false;
  bool write = false;
  bool execute = false;
};

// Bits the mask does not name are ignored; for example 0x80010000 (read and delete) gives read and
// write but no execute.
CPermissions PermissionsOf(uint32_t mask) {
  const bool all = (mask & kAccessGenericAll) != 0;
  return {all || (mask & kAccessGenericRead) != 0,
          all || (mask & (kAccessGenericWrite | kAccessDelete)) != 0,
          all || (mask & kAccessGenericExecute) != 0};
}

// When the name is not found, getpwnam_r returns 0 with a null result, so ENOENT is logged; a real
// error such as ERANGE for a buffer that is too small is logged as it is.
bool LookUpAccount(const std::string& name, CAccount* account) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    WriteLog(LOG_ERROR, "Error %d: LookupAccountName\n", error != 0 ? error : ENOENT);
    return false;
  }
  *account = {found->pw_uid, found->pw_gid};
  return true;
}

// Owns one access list.
class CAcl {
 public:
  // Takes ownership of `acl`, which may be null; copying is deleted so that each list is freed
  // once.
  explicit CAcl(acl_t acl = nullptr) : m_acl(acl) {}
  CAcl(const CAcl&) = delete;
  CAcl& operator=(const CAcl&) = delete;
  ~CAcl() {
    if (m_acl != nullptr) acl_free(m_acl);
  }
  acl_t get() const { return m_acl; }
  // Lets the acl_ calls that may move a list (acl_create_entry, acl_calc_mask) store the new one
  // here; assigning through it does not free the list held before.
  acl_t* address() { return &m_acl; }

 private:
  acl_t m_acl;
};

// Finds the entry of `uid` in `acl`, or (with `create`) adds one without
// rights.
bool EntryOfUser(acl_t* acl, uid_t uid, acl_entry_t* entry, bool create = true) {
  // Only ACL_USER entries are compared, each by a copy of its qualifier that acl_get_qualifier
  // allocates and acl_free releases; every search starts again at ACL_FIRST_ENTRY.
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(*entry, &tag) != 0 || tag != ACL_USER) continue;
    auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(*entry));
    const bool same = qualifier != nullptr && *qualifier == uid;
    acl_free(qualifier);
    if (same) return true;
  }
  // acl_create_entry takes `acl` by pointer because it may reallocate the list, so callers must
  // reread the list through that pointer afterwards.
  return create && acl_create_entry(acl, entry) == 0 && acl_set_tag_type(*entry, ACL_USER) == 0 &&
         acl_set_qualifier(*entry, &uid) == 0;
}

// Only entries for other users and groups count; the owner, owning group, other and mask entries
// do not.
bool HasNamedEntries(acl_t acl) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0 && (tag == ACL_USER || tag == ACL_GROUP)) return true;
  }
  return false;
}

// Removes the first mask entry and then stops.
void DeleteMask(acl_t acl) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) {
      acl_delete_entry(acl, entry);
      return;
    }
  }
}

// Gives `uid` the permissions (beside any it has) and recomputes the mask.
bool AddUserPermissions(acl_t* acl, uid_t uid, const CPermissions& permissions) {
  acl_entry_t entry;
  acl_permset_t permset;
  if (!EntryOfUser(acl, uid, &entry) || acl_get_permset(entry, &permset) != 0) return false;
  if ((permissions.read && acl_add_perm(permset, ACL_READ) != 0) ||
      (permissions.write && acl_add_perm(permset, ACL_WRITE) != 0) ||
      (permissions.execute && acl_add_perm(permset, ACL_EXECUTE) != 0)) {
    return false;
  }
  // acl_calc_mask widens the mask to cover the group-class entries, so the new rights take effect;
  // for example, a mask of r-- becomes rw- after rw- is given, and acl_valid then checks the whole
  // list.
  return acl_set_permset(entry, permset) == 0 && acl_calc_mask(acl) == 0 && acl_valid(*acl) == 0;
}

// Both names are checked because a platform may define them as different values.
bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Example: a directory with mode 0750 granted read and execute keeps 0750 and gains set-group-id,
// giving 02750; a file never gets that bit.
int GrantByGroup(const std::string& path, const struct stat& info, const CAccount& account,
                 const CPermissions& permissions) {
  mode_t mode = info.st_mode & 07777;
  if (permissions.read) mode |= S_IRGRP;
  if (permissions.write) mode |= S_IWGRP;
  if (permissions.execute) mode |= S_IXGRP;
  if (S_ISDIR(info.st_mode)) mode |= S_ISGID;
  // An owner of -1 leaves the owner as it is and changes only the group to the account's primary
  // group.
  if (chown(path.c_str(), static_cast<uid_t>(-1), account.gid) != 0) {
    WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", errno);
    return 0;
  }
  // chown drops the set-id bits, so the mode comes after it.
  if (chmod(path.c_str(), mode) != 0) {
    // errno is saved before the rollback chown can overwrite it; the rollback puts back the
    // original group, and its own result is ignored.
    const int error = errno;
    (void)!chown(path.c_str(), static_cast<uid_t>(-1), info.st_gid);
    WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", error);
    return 0;
  }
  return 1;
}

// The account owns the path: its rights are the owner's mode bits, which a
// named entry would not change (and an access list's mask could only hide).
int GrantToOwner(const std::string& path, const struct stat& info, const CPermissions& permissions) {
  // Example: mode 0500 with write granted becomes 0700; when every bit is already set, no chmod is
  // made and the result is still 1.
  mode_t mode = info.st_mode & 07777;
  if (permissions.read) mode |= S_IRUSR;
  if (permissions.write) mode |= S_IWUSR;
  if (permissions.execute) mode |= S_IXUSR;
  if (mode != (info.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", errno);
    return 0;
  }
  return 1;
}

// The default list of a directory with the account's entry. A directory
// without one starts from the base entries of its mode (a default list
// needs them too), not from its access list, whose other named entries were
// never meant to be inherited.
bool MakeDefaultAcl(const std::string& path, mode_t mode, uid_t uid, const CPermissions& permissions,
                    CAcl* defaultAcl) {
  *defaultAcl->address() = acl_get_file(path.c_str(), ACL_TYPE_DEFAULT);
  // For a directory with no default entries, acl_get_file gives an empty list rather than null,
  // which the next check detects.
  if (defaultAcl->get() == nullptr) return false;
  if (acl_entries(defaultAcl->get()) == 0) {
    // It is freed by hand because assigning through address() would not free it.
    acl_free(defaultAcl->get());
    *defaultAcl->address() = acl_from_mode(mode);
    if (defaultAcl->get() == nullptr) return false;
  }
  // acl_from_mode builds only the owner, group and other entries from the mode's permission bits.
  return AddUserPermissions(defaultAcl->address(), uid, permissions);
}

// Reads the path's state and the account; false after logging why not.
bool Prepare(const std::string& path, const std::string& accountName, CAccount* account, struct stat* info) {
  // The account is looked up first, so an unknown account is reported even when the path is empty.
  if (!LookUpAccount(accountName, account)) return false;
  if (path.empty()) {
    WriteLog(LOG_ERROR, "%s", "Error: lpszFileName\n");
    return false;
  }
  if (stat(path.c_str(), info) != 0) {
    WriteLog(LOG_ERROR, "Error %d: GetFileSecurity\n", errno);
    return false;
  }
  return true;
}

}  // namespace

int GrantDirectoryAccess(const std::string& path, uint32_t accessMask, const std::string& accountName) {
  CAccount account;
  struct stat info;
  if (!Prepare(path, accountName, &account, &info)) return 0;
  const CPermissions permissions = PermissionsOf(accessMask);
  // A named entry for the owner's own uid would have no effect, so the mode bits are used instead.
  if (info.st_uid == account.uid) return GrantToOwner(path, info, permissions);

  // On a file system without access lists this returns null with ENOTSUP or EOPNOTSUPP, which
  // leads to the group route.
  CAcl oldAcl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (oldAcl.get() == nullptr) {
    if (IsUnsupported(errno)) return GrantByGroup(path, info, account, permissions);
    WriteLog(LOG_ERROR, "Error %d: GetFileSecurity\n", errno);
    return 0;
  }
  // The change is made on a duplicate, so that oldAcl stays unchanged for the restore below.
  CAcl newAcl(acl_dup(oldAcl.get()));
  CAcl defaultAcl;
  const bool isDirectory = S_ISDIR(info.st_mode);
  if (newAcl.get() == nullptr || !AddUserPermissions(newAcl.address(), account.uid, permissions) ||
      (isDirectory && !MakeDefaultAcl(path, info.st_mode, account.uid, permissions, &defaultAcl))) {
    WriteLog(LOG_ERROR, "Error %d: AddAccessAllowedAce\n", errno);
    return 0;
  }
  // The access list is written before the default list, so when this write fails nothing on the
  // path has changed yet.
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, newAcl.get()) != 0) {
    if (IsUnsupported(errno)) return GrantByGroup(path, info, account, permissions);
    WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", errno);
    return 0;
  }
  // When the default list cannot be written, the access list is set back to oldAcl so that the
  // path's access is as it was; the result of that restore is not checked.
  if (isDirectory && acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, defaultAcl.get()) != 0) {
    const int error = errno;
    acl_set_file(path.c_str(), ACL_TYPE_ACCESS, oldAcl.get());
    WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", error);
    return 0;
  }
  return 1;
}

// Looks the account up without logging; a missing account or path means there is nothing to take
// back, so the result is 1.
int RevokeDirectoryAccess(const std::string& path, const std::string& accountName) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  getpwnam_r(accountName.c_str(), &entry, buffer.data(), buffer.size(), &found);
  struct stat info;
  if (found == nullptr || stat(path.c_str(), &info) != 0) return 1;
  const uid_t uid = found->pw_uid;
  // The default list exists only on directories, so for a file only the access list is visited.
  for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
    if (type == ACL_TYPE_DEFAULT && !S_ISDIR(info.st_mode)) continue;
    CAcl acl(acl_get_file(path.c_str(), type));
    if (acl.get() == nullptr) continue;  // no lists here: no entry either
    bool removed = false;
    acl_entry_t entryOfUser;
    // The loop deletes every entry of the uid, duplicates included, because EntryOfUser restarts
    // its search from the first entry each time.
    while (EntryOfUser(acl.address(), uid, &entryOfUser, /*create=*/false)) {
      if (acl_delete_entry(acl.get(), entryOfUser) != 0) return 0;
      removed = true;
    }
    if (!removed) continue;
    // The mask goes with the last named entry: the list is then the mode
    // bits alone again.
    const bool named = HasNamedEntries(acl.get());
    if (!named) DeleteMask(acl.get());
    // When named entries remain, the mask is recomputed from them; for example, after an rwx user
    // entry is removed and an r-x group entry remains, the mask becomes r-x.
    if ((named && acl_calc_mask(acl.address()) != 0) || acl_set_file(path.c_str(), type, acl.get()) != 0) {
      WriteLog(LOG_ERROR, "Error %d: SetFileSecurity\n", errno);
      return 0;
    }
  }
  return 1;
}

// Goes straight to the group route, with no attempt at an access list and no owner check.
int GrantAccessByGroup(const std::string& path, uint32_t accessMask, const std::string& accountName) {
  CAccount account;
  struct stat info;
  if (!Prepare(path, accountName, &account, &info)) return 0;
  return GrantByGroup(path, info, account, PermissionsOf(accessMask));
}

}  // namespace velmora
