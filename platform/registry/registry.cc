#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/registry/registry_file.h"
#include "platform/root/machine_root.h"
#include "platform/text/ascii_text.h"

namespace velmora {

namespace {

using regfile::Key;
using regfile::Store;

// ---- Error sink -------------------------------------------------------------

// Identifies one state of a corrupt file, so each state is reported once.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct SinkState {
  std::mutex mutex;
  std::function<void(const std::string&)> sink;         // empty: standard error
  std::map<std::string, FileIdentity> reportedCorrupt;  // file path -> state already reported
};

SinkState& Sink() {
  static SinkState* state = new SinkState;  // never destroyed: usable from any exit path
  return *state;
}

void Emit(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(Sink().mutex);
    sink = Sink().sink;
  }
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void ReportIoError(const std::string& what, const std::string& path, int error) {
  Emit("registry: cannot " + what + " " + path + ": " + std::generic_category().message(error));
}

void ReportCorrupt(const std::string& path, const FileIdentity& identity, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(Sink().mutex);
    auto [it, inserted] = Sink().reportedCorrupt.try_emplace(path, identity);
    if (!inserted) {
      if (it->second == identity) return;
      it->second = identity;
    }
  }
  Emit("registry: settings file " + path + " is corrupt: " + why +
       "; it is left untouched and every call fails until it is repaired or removed");
}

void ForgetCorrupt(const std::string& path) {
  std::lock_guard<std::mutex> lock(Sink().mutex);
  Sink().reportedCorrupt.erase(path);
}

// ---- Files ------------------------------------------------------------------

int OpenNoIntr(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes now and reports the result (0 or an errno value).
  int Close() {
    const int fd = std::exchange(m_fd, -1);
    return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
  }

 private:
  int m_fd;
};

// The store's access: owner and group, and whether the group may read.
struct StoreAccess {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0600;
};

// The access of the store at `path`; that of a new file of this process
// when there is none yet.
StoreAccess AccessOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {::geteuid(), ::getegid(), 0600};
  return {st.st_uid, st.st_gid, static_cast<mode_t>(0600 | (st.st_mode & 0040))};
}

// Gives the new file `fd` the store's access (the umask may have taken mode
// bits away; none is ever added beyond the group's reading). 0 or errno.
int GiveAccess(int fd, const StoreAccess& access) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if ((st.st_uid != access.owner || st.st_gid != access.group) && ::fchown(fd, access.owner, access.group) != 0) {
    return errno;
  }
  return ::fchmod(fd, access.mode) == 0 ? 0 : errno;
}

// Opens the lock file that is there; -1 with errno set when it cannot.
int OpenExistingLock(const std::string& lockPath) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  int fd = OpenNoIntr(lockPath.c_str(), O_RDWR | kFlags);
  // A reader of a shared store may lock it, also for a transaction that
  // might write (opening a key that is there): a write it then tries fails
  // on the store's file, not on the lock.
  if (fd < 0 && errno == EACCES) fd = OpenNoIntr(lockPath.c_str(), O_RDONLY | kFlags);
  return fd;
}

// The advisory lock: flock on `path` + ".lock"; released when the object goes.
// A new lock file gets the store's access, so whoever may read the store
// may lock it. A reader never makes one for a store that is not there: that
// file would be its own, and a reader often runs as another account than the
// writer to come (root asking for a service before the service, under its
// own account, has written its entry), which could then never lock its own
// store. ENOENT then says there is no store. Returns 0 or an errno value.
int AcquireLock(const std::string& storePath, bool exclusive, FileDescriptor* out) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  const std::string lockPath = storePath + ".lock";
  int fd = -1;
  if (!exclusive) {
    fd = OpenExistingLock(lockPath);
    if (fd < 0 && errno == ENOENT && ::access(storePath.c_str(), F_OK) != 0 && errno == ENOENT) {
      return ENOENT;
    }
  }
  if (fd < 0) {
    fd = OpenNoIntr(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
    if (fd >= 0) {
      GiveAccess(fd, AccessOf(storePath));
    } else if (errno == EEXIST) {
      fd = OpenExistingLock(lockPath);
    }
  }
  if (fd < 0) return errno;
  out->Reset(fd);
  int rc;
  do {
    rc = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    out->Reset(-1);
    return error;
  }
  return 0;
}

// Loads the store under the lock held by the caller. A missing file is an empty store.
RegStatus LoadStore(const std::string& path, Store* store) {
  store->keys.clear();
  FileDescriptor fd(OpenNoIntr(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      ForgetCorrupt(path);
      return RegStatus::kOk;
    }
    ReportIoError("open", path, errno);
    return RegStatus::kIoError;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    ReportIoError("stat", path, errno);
    return RegStatus::kIoError;
  }
  if (!S_ISREG(st.st_mode)) {
    Emit("registry: cannot read " + path + ": not a regular file");
    return RegStatus::kIoError;
  }
  const FileIdentity identity{st.st_dev, st.st_ino, st.st_size,
                              int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  std::string text;
  char buffer[65536];
  while (text.size() <= regfile::kMaxFileSize) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ReportIoError("read", path, errno);
      return RegStatus::kIoError;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  std::string why;
  if (text.size() > regfile::kMaxFileSize) {
    why = "larger than " + std::to_string(regfile::kMaxFileSize) + " bytes";
  } else if (regfile::Parse(text, store, &why)) {
    ForgetCorrupt(path);
    return RegStatus::kOk;
  }
  ReportCorrupt(path, identity, why);
  store->keys.clear();
  return RegStatus::kCorrupt;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Replaces the store file: temp file in the same directory, fsync, rename, fsync of the directory.
RegStatus WriteStoreAtomically(const std::string& path, const std::string& text) {
  const StoreAccess access = AccessOf(path);
  const std::string tempPath = path + ".tmp." + std::to_string(::getpid()) + "." +
                               std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int raw = OpenNoIntr(tempPath.c_str(), kFlags, 0600);
  if (raw < 0 && errno == EEXIST) {
    // Left by a crashed earlier holder of this pid and thread id; we hold the
    // exclusive lock, so nobody else is writing it.
    ::unlink(tempPath.c_str());
    raw = OpenNoIntr(tempPath.c_str(), kFlags, 0600);
  }
  if (raw < 0) {
    ReportIoError("create", tempPath, errno);
    return RegStatus::kIoError;
  }
  FileDescriptor fd(raw);
  auto fail = [&](const char* what, int error) {
    ReportIoError(what, tempPath, error);
    fd.Close();
    ::unlink(tempPath.c_str());
    return RegStatus::kIoError;
  };
  if (const int error = GiveAccess(fd.Get(), access); error != 0) return fail("set the owner and mode of", error);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) return fail("fsync", errno);
  if (const int error = fd.Close(); error != 0) return fail("close", error);
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    ReportIoError("rename " + tempPath + " over", path, error);
    return RegStatus::kIoError;
  }
  // The new contents are in place; the directory fsync makes the rename durable.
  const std::string dir = DirectoryOf(path);
  FileDescriptor dirFd(OpenNoIntr(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() < 0 || ::fsync(dirFd.Get()) != 0) {
    ReportIoError("fsync the directory", dir, errno);
    return RegStatus::kIoError;
  }
  return RegStatus::kOk;
}

// ---- Transactions -----------------------------------------------------------

// Runs `fn` on the store under a shared lock.
template <typename Fn>
RegStatus ReadTransaction(const std::string& path, Fn&& fn) {
  FileDescriptor lock;
  Store store;
  if (const int error = AcquireLock(path, false, &lock); error != 0) {
    // No store (or not even its directory): an empty store, not an error.
    if (error != ENOENT) {
      ReportIoError("lock", path + ".lock", error);
      return RegStatus::kIoError;
    }
  } else if (const RegStatus status = LoadStore(path, &store); status != RegStatus::kOk) {
    return status;
  }
  return fn(store);
}

// Runs `fn(store, &changed)` under an exclusive lock and writes the store back
// when `fn` succeeded and changed it. A corrupt file is never written.
template <typename Fn>
RegStatus WriteTransaction(const std::string& path, Fn&& fn) {
  FileDescriptor lock;
  if (const int error = AcquireLock(path, true, &lock); error != 0) {
    ReportIoError("lock", path + ".lock", error);
    return RegStatus::kIoError;
  }
  Store store;
  if (const RegStatus status = LoadStore(path, &store); status != RegStatus::kOk) return status;
  bool changed = false;
  const RegStatus status = fn(store, &changed);
  if (status != RegStatus::kOk || !changed) return status;
  return WriteStoreAtomically(path, regfile::Serialize(store));
}

bool ValidNames(const std::string& keyPath, std::vector<std::string>* components,
                const std::string* valueName = nullptr) {
  return regfile::SplitKeyPath(keyPath, components) &&
         (valueName == nullptr || regfile::IsValidValueName(*valueName));
}

// Finds the value for a read; kOk, kNotFound or kWrongType.
RegStatus FindTypedValue(Store& store, RegHive hive, const std::vector<std::string>& path,
                         const std::string& valueName, RegValueType type, const RegValue** out) {
  Key* key = regfile::FindKey(store, hive, path);
  if (key == nullptr) return RegStatus::kNotFound;
  const RegValue* value = regfile::FindValue(*key, valueName);
  if (value == nullptr) return RegStatus::kNotFound;
  if (value->type != type) return RegStatus::kWrongType;
  *out = value;
  return RegStatus::kOk;
}

// Sets a value (creating the key), keeping the value's place and name case when it exists.
RegStatus SetValue(const std::string& filePath, RegHive hive, const std::string& keyPath,
                   const std::string& valueName, const RegValue& newValue) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path, &valueName)) return RegStatus::kInvalidName;
  return WriteTransaction(filePath, [&](Store& store, bool* changed) {
    Key* key = regfile::CreateKey(store, hive, path, changed);
    RegValue* value = regfile::FindValue(*key, valueName);
    if (value == nullptr) {
      key->values.push_back(newValue);
      key->values.back().name = valueName;
      *changed = true;
    } else if (value->type != newValue.type || value->text != newValue.text ||
               value->number != newValue.number) {
      value->type = newValue.type;
      value->text = newValue.text;
      value->number = newValue.number;
      *changed = true;
    }
    return RegStatus::kOk;
  });
}

}  // namespace

const char* RegStatusText(RegStatus status) {
  switch (status) {
    case RegStatus::kOk: return "ok";
    case RegStatus::kNotFound: return "not found";
    case RegStatus::kWrongType: return "wrong type";
    case RegStatus::kCorrupt: return "settings file corrupt";
    case RegStatus::kIoError: return "I/O error";
    case RegStatus::kInvalidName: return "invalid name";
  }
  return "unknown status";
}

CRegistry::CRegistry(std::string filePath) : m_filePath(std::move(filePath)) {}

CRegistry CRegistry::ForMachineRoot() { return CRegistry(MachineRootPath("registry")); }

RegStatus CRegistry::OpenOrCreateKey(RegHive hive, const std::string& keyPath, bool* createdNow) {
  if (createdNow != nullptr) *createdNow = false;
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path)) return RegStatus::kInvalidName;
  bool created = false;
  const RegStatus status = WriteTransaction(m_filePath, [&](Store& store, bool* changed) {
    regfile::CreateKey(store, hive, path, &created);
    *changed = created;
    return RegStatus::kOk;
  });
  if (status == RegStatus::kOk && createdNow != nullptr) *createdNow = created;
  return status;
}

bool CRegistry::MayWrite() const {
  return ::faccessat(AT_FDCWD, DirectoryOf(m_filePath).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

RegStatus CRegistry::KeyExists(RegHive hive, const std::string& keyPath) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path)) return RegStatus::kInvalidName;
  return ReadTransaction(m_filePath, [&](Store& store) {
    return regfile::FindKey(store, hive, path) != nullptr ? RegStatus::kOk : RegStatus::kNotFound;
  });
}

RegStatus CRegistry::ReadString(RegHive hive, const std::string& keyPath,
                                const std::string& valueName, std::string* value) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path, &valueName)) return RegStatus::kInvalidName;
  return ReadTransaction(m_filePath, [&](Store& store) {
    const RegValue* found = nullptr;
    const RegStatus status =
        FindTypedValue(store, hive, path, valueName, RegValueType::kString, &found);
    if (status == RegStatus::kOk) *value = found->text;
    return status;
  });
}

RegStatus CRegistry::ReadDword(RegHive hive, const std::string& keyPath,
                               const std::string& valueName, uint32_t* value) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path, &valueName)) return RegStatus::kInvalidName;
  return ReadTransaction(m_filePath, [&](Store& store) {
    const RegValue* found = nullptr;
    const RegStatus status =
        FindTypedValue(store, hive, path, valueName, RegValueType::kDword, &found);
    if (status == RegStatus::kOk) *value = found->number;
    return status;
  });
}

RegStatus CRegistry::WriteString(RegHive hive, const std::string& keyPath,
                                 const std::string& valueName, const std::string& value) {
  RegValue newValue;
  newValue.type = RegValueType::kString;
  newValue.text = value;
  return SetValue(m_filePath, hive, keyPath, valueName, newValue);
}

RegStatus CRegistry::WriteDword(RegHive hive, const std::string& keyPath,
                                const std::string& valueName, uint32_t value) {
  RegValue newValue;
  newValue.type = RegValueType::kDword;
  newValue.number = value;
  return SetValue(m_filePath, hive, keyPath, valueName, newValue);
}

RegStatus CRegistry::WriteStringIfMissing(RegHive hive, const std::string& keyPath,
                                          const std::string& valueName, const std::string& value,
                                          std::string* stored) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path, &valueName)) return RegStatus::kInvalidName;
  return WriteTransaction(m_filePath, [&](Store& store, bool* changed) {
    Key* key = regfile::CreateKey(store, hive, path, changed);
    RegValue* found = regfile::FindValue(*key, valueName);
    if (found != nullptr && found->type != RegValueType::kString) return RegStatus::kWrongType;
    if (found == nullptr) {
      key->values.push_back(RegValue{valueName, RegValueType::kString, value, 0});
      found = &key->values.back();
      *changed = true;
    } else if (found->text.empty()) {
      found->text = value;
      *changed = true;
    }
    *stored = found->text;
    return RegStatus::kOk;
  });
}

RegStatus CRegistry::DeleteValue(RegHive hive, const std::string& keyPath,
                                 const std::string& valueName) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path, &valueName)) return RegStatus::kInvalidName;
  return WriteTransaction(m_filePath, [&](Store& store, bool* changed) {
    Key* key = regfile::FindKey(store, hive, path);
    if (key == nullptr) return RegStatus::kNotFound;
    const RegValue* value = regfile::FindValue(*key, valueName);
    if (value == nullptr) return RegStatus::kNotFound;
    key->values.erase(key->values.begin() + (value - key->values.data()));
    *changed = true;
    return RegStatus::kOk;
  });
}

RegStatus CRegistry::DeleteKeyTree(RegHive hive, const std::string& keyPath) {
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path)) return RegStatus::kInvalidName;
  return WriteTransaction(m_filePath, [&](Store& store, bool* changed) {
    *changed = regfile::DeleteKeyTree(store, hive, path);
    return *changed ? RegStatus::kOk : RegStatus::kNotFound;
  });
}

RegStatus CRegistry::EnumSubkeys(RegHive hive, const std::string& keyPath,
                                 std::vector<std::string>* names) {
  names->clear();
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path)) return RegStatus::kInvalidName;
  return ReadTransaction(m_filePath, [&](Store& store) {
    if (regfile::FindKey(store, hive, path) == nullptr) return RegStatus::kNotFound;
    for (const Key& key : store.keys) {
      if (key.hive != hive || key.path.size() != path.size() + 1) continue;
      bool below = true;
      for (size_t i = 0; i < path.size() && below; ++i)
        below = EqualsNoCase(key.path[i], path[i]);
      if (below) names->push_back(key.path.back());
    }
    return RegStatus::kOk;
  });
}

RegStatus CRegistry::ShareReadingWithGroup(gid_t group) {
  FileDescriptor lock;
  if (const int error = AcquireLock(m_filePath, true, &lock); error != 0) {
    ReportIoError("lock", m_filePath + ".lock", error);
    return RegStatus::kIoError;
  }
  for (const std::string& path : {m_filePath, m_filePath + ".lock"}) {
    if (::chown(path.c_str(), static_cast<uid_t>(-1), group) != 0 || ::chmod(path.c_str(), 0640) != 0) {
      const int error = errno;
      if (error == ENOENT) return RegStatus::kNotFound;
      ReportIoError("share", path, error);
      return RegStatus::kIoError;
    }
  }
  return RegStatus::kOk;
}

RegStatus CRegistry::EnumValues(RegHive hive, const std::string& keyPath,
                                std::vector<RegValue>* values) {
  values->clear();
  std::vector<std::string> path;
  if (!ValidNames(keyPath, &path)) return RegStatus::kInvalidName;
  return ReadTransaction(m_filePath, [&](Store& store) {
    const Key* key = regfile::FindKey(store, hive, path);
    if (key == nullptr) return RegStatus::kNotFound;
    *values = key->values;
    return RegStatus::kOk;
  });
}

RegStatus CRegistry::DeleteStoreIfEmpty(bool* deleted) {
  *deleted = false;
  if (::access(m_filePath.c_str(), F_OK) != 0 && errno == ENOENT) return RegStatus::kOk;
  FileDescriptor lock;
  if (const int error = AcquireLock(m_filePath, true, &lock); error != 0) {
    if (error == ENOENT) return RegStatus::kOk;  // no directory, no store
    ReportIoError("lock", m_filePath + ".lock", error);
    return RegStatus::kIoError;
  }
  Store store;
  if (const RegStatus status = LoadStore(m_filePath, &store); status != RegStatus::kOk) return status;
  for (const Key& key : store.keys) {
    if (!key.values.empty()) return RegStatus::kOk;
  }
  if (::unlink(m_filePath.c_str()) != 0 && errno != ENOENT) {
    ReportIoError("delete", m_filePath, errno);
    return RegStatus::kIoError;
  }
  // The lock file goes last, while it is still held.
  ::unlink((m_filePath + ".lock").c_str());
  *deleted = true;
  return RegStatus::kOk;
}

void CRegistry::SetErrorSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(Sink().mutex);
  Sink().sink = std::move(sink);
}

}  // namespace velmora
