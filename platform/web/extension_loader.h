// The extensions webhost knows, and their loading.
//
// An address names an extension by the file name clients request
// ("tessik.dll", in any case); the table maps that name to the shared library in the
// machine root's lib/ folder. Only the table's libraries are ever loaded,
// so no request can name a file to load.
//
// Each extension's calls run on a worker pool of its own (http_server.h),
// sized here. The pools are apart because one extension's request may wait
// for another's: Tessik relays an image through Corvane on this same host,
// and a request must never wait for a worker of the pool it occupies. The
// administration gets few workers: its commands run one at a time anyway
// (they share one lock), and a crowd of them must not take threads that
// delivery and counting need.
//
// Delivery's and counting's calls only wait for the service's answer from
// memory (image relays are finished apart, on the relay's own thread), and
// handing such a call to a worker and its end back to the loop costs two
// thread wake-ups, more than the call. They run on the I/O thread that read
// the request instead, on a fiber of its loop (extension_call.h runs a call
// there, io_loop_fibers.h keeps the loop's fibers); the first call loads
// the library there too.
#ifndef VELMORA_PLATFORM_WEB_EXTENSION_LOADER_H_
#define VELMORA_PLATFORM_WEB_EXTENSION_LOADER_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/web/extension.h"

namespace velmora {

struct WorkerPoolSize {
  size_t threads = 0;   // calls running at once; the others wait for a worker
  bool onLoop = false;  // short calls: run on the I/O thread while it keeps up
};

struct ExtensionLibrary {
  const char* urlName;      // as it appears in an address, compared without regard to case
  const char* libraryFile;  // in the lib folder
  WorkerPoolSize pool;      // the extension's own workers
  // Answers under any name where the site serves any (site_names.h): the
  // pages that show banners may know the site under a name of their own.
  // The administration answers only under the site's own names, the
  // origin its session and its checks stand on.
  bool anyName;
};

inline constexpr ExtensionLibrary kExtensionLibraries[] = {
    // Delivery answers the most requests, each waiting for the service; its
    // image relays hold no worker (they are finished apart, by the
    // extension's own relay thread).
    {"tessik.dll", "libtessik.so", {32, true}, true},
    {"corvane.dll", "libcorvane.so", {16, true}, true},
    {"admin.dll", "libadmin.so", {4, false}, false},
};
inline constexpr size_t kExtensionCount = sizeof kExtensionLibraries / sizeof kExtensionLibraries[0];

// Index into kExtensionLibraries of an address segment, or -1.
int FindExtensionByUrlName(std::string_view segment);

// A loaded library and its entry points.
struct CLoadedExtension {
  void* m_handle = nullptr;
  GetExtensionVersionFn m_getExtensionVersion = nullptr;
  HttpExtensionProcFn m_httpExtensionProc = nullptr;
  TerminateExtensionFn m_terminateExtension = nullptr;
};

// Loads each library on its first request and keeps it until TerminateAll.
// Thread-safe.
class CExtensionLoader {
 public:
  // `libDir`: the folder of the libraries (MachineRootPath("lib") in webhost).
  explicit CExtensionLoader(std::string libDir);
  CExtensionLoader(const CExtensionLoader&) = delete;
  CExtensionLoader& operator=(const CExtensionLoader&) = delete;
  ~CExtensionLoader();

  // The extension of table entry `index`, loading it (and calling its
  // GetExtensionVersion) the first time. nullptr when it cannot be loaded;
  // the failure is logged once and remembered until the host restarts.
  const CLoadedExtension* Get(int index);

  // Calls TerminateExtension of every loaded extension and unloads it, or,
  // when `unload` is false, leaves its code loaded until the process ends
  // (work of it still runs on a thread nobody waits for). The caller makes
  // sure no HttpExtensionProc call is running.
  void TerminateAll(bool unload = true);

  // Given to each library that takes them (VelmoraSetRpcLoopHooks), as it
  // loads. Set before the first Get.
  void SetLoopHooks(const RpcLoopHooks* hooks) { m_loopHooks = hooks; }

 private:
  bool Load(int index, CLoadedExtension* extension);

  const std::string m_libDir;
  const RpcLoopHooks* m_loopHooks = nullptr;
  std::mutex m_mutex;  // guards the two arrays
  CLoadedExtension m_extensions[kExtensionCount];
  bool m_tried[kExtensionCount] = {};
  // Set once the library's first Get is done (loaded or not): m_extensions
  // of that index no longer changes until TerminateAll.
  std::atomic<bool> m_settled[kExtensionCount] = {};
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_EXTENSION_LOADER_H_
