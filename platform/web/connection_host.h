// What the connections of webhost share, as a connection sees it: the
// part of the server (http_server_core.h) that a connection may use. What
// belongs to the connection's own loop (its idle list, fibers and kept
// files) it reaches through that loop (io_loop.h), never through this.
//
// Thread-safe: the connections of every loop call it at once.
#ifndef VELMORA_PLATFORM_WEB_CONNECTION_HOST_H_
#define VELMORA_PLATFORM_WEB_CONNECTION_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/access_log.h"
#include "platform/web/extension_loader.h"
#include "platform/web/http_server.h"
#include "platform/web/head_budget.h"
#include "platform/web/site_config.h"
#include "platform/web/static_files.h"
#include "platform/web/worker_pool.h"

namespace velmora {

class CHttpConnection;

class IConnectionHost {
 public:
  virtual ~IConnectionHost() = default;

  // The server's options; they never change while it runs.
  virtual const WebServerOptions& options() const = 0;
  virtual CExtensionLoader& loader() = 0;
  // The workers of extension `extension` (its index in kExtensionLibraries).
  virtual CWorkerPool& pool(size_t extension) = 0;
  virtual CAccessLog& accessLog() = 0;
  // What the connections may hold for unfinished heads beyond their own.
  virtual CHeadBudget& headBudget() = 0;
  // The opened folder of `dir`; nullptr when files may not be read from it.
  virtual const CStaticDirectory* StaticDirectory(const CVirtualDirectory* dir) const = 0;
  // The server is stopping: a connection takes no further request.
  virtual bool Stopping() const = 0;
  // The number of the next extension call (never 0).
  virtual uint32_t NextConnId() = 0;
  // A connection from `address` has ended, or its loop has seen it close:
  // it no longer counts against the caps. Once per connection.
  virtual void ReleaseSlot(const std::string& address) = 0;
  // From the connection's destructor: the server no longer knows it.
  virtual void Forget(CHttpConnection* connection) = 0;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_CONNECTION_HOST_H_
