/*
 * Maps a URL segment to an extension index and loads each extension library on demand, at most
 * once, with dlopen. Loading checks the three entry points, passes the loop hooks when the library
 * exports a setter, and asks the library to start. A library that fails is still marked as
 * settled, so Get returns nullptr for it from then on without trying again. TerminateAll stops
 * every loaded library and clears its entry.
 */
#include "platform/web/extension_loader.h"

#include <dlfcn.h>

#include "platform/web/query_decoder.h"
#include "platform/log/platform_log.h"

namespace velmora {

// This is a linear, case-insensitive search; it returns -1 when no name matches.
int FindExtensionByUrlName(std::string_view segment) {
  for (size_t i = 0; i < kExtensionCount; ++i) {
    if (EqualsNoCase(segment, kExtensionLibraries[i].urlName)) return static_cast<int>(i);
  }
  return -1;
}

CExtensionLoader::CExtensionLoader(std::string libDir) : m_libDir(std::move(libDir)) {}

CExtensionLoader::~CExtensionLoader() { TerminateAll(); }

const CLoadedExtension* CExtensionLoader::Get(int index) {
  if (index < 0 || static_cast<size_t>(index) >= kExtensionCount) return nullptr;
  CLoadedExtension& extension = m_extensions[index];
  // Every call of a busy host comes here: once the library is settled it is
  // read without the lock, which the workers would otherwise queue on.
  if (!m_settled[index].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checking under the lock means two threads that both saw the library unsettled load it only
    // once; the release store publishes the filled entry to the readers that skip the lock.
    if (!m_tried[index]) {
      m_tried[index] = true;
      // The entry is reset so that a failed load, whose handle may already be closed, reads as not
      // loaded.
      if (!Load(index, &extension)) extension = CLoadedExtension{};
      m_settled[index].store(true, std::memory_order_release);
    }
  }
  return extension.m_handle != nullptr ? &extension : nullptr;
}

bool CExtensionLoader::Load(int index, CLoadedExtension* extension) {
  const std::string path = m_libDir + "/" + kExtensionLibraries[index].libraryFile;
  // RTLD_NOW resolves every symbol now, so an unresolved one fails the load here instead of during
  // a request.
  extension->m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (extension->m_handle == nullptr) {
    PlatformLogError("webhost: cannot load %s: %s\r\n", path.c_str(), dlerror());
    return false;
  }
  extension->m_getExtensionVersion =
      reinterpret_cast<GetExtensionVersionFn>(dlsym(extension->m_handle, "GetExtensionVersion"));
  extension->m_httpExtensionProc =
      reinterpret_cast<HttpExtensionProcFn>(dlsym(extension->m_handle, "HttpExtensionProc"));
  extension->m_terminateExtension =
      reinterpret_cast<TerminateExtensionFn>(dlsym(extension->m_handle, "TerminateExtension"));
  if (extension->m_getExtensionVersion == nullptr || extension->m_httpExtensionProc == nullptr ||
      extension->m_terminateExtension == nullptr) {
    PlatformLogError("webhost: %s lacks an extension entry point\r\n", path.c_str());
    dlclose(extension->m_handle);
    return false;
  }
  using SetLoopHooksFn = void (*)(const RpcLoopHooks*);
  // The hooks are handed over before GetExtensionVersion, so the library's start-up can already
  // use them.
  if (m_loopHooks != nullptr) {
    if (auto set = reinterpret_cast<SetLoopHooksFn>(dlsym(extension->m_handle, "VelmoraSetRpcLoopHooks"))) {
      set(m_loopHooks);
    }
  }
  CExtensionVersion version;
  if (!extension->m_getExtensionVersion(&version)) {
    PlatformLogError("webhost: %s refused to start\r\n", path.c_str());
    dlclose(extension->m_handle);
    return false;
  }
  return true;
}

void CExtensionLoader::TerminateAll(bool unload) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (CLoadedExtension& extension : m_extensions) {
    if (extension.m_handle == nullptr) continue;
    extension.m_terminateExtension(HSE_TERM_MUST_UNLOAD);
    if (unload) dlclose(extension.m_handle);
    // The entry is cleared so that a later TerminateAll, such as the one in the destructor, skips
    // it.
    extension = CLoadedExtension{};
  }
}

}  // namespace velmora
