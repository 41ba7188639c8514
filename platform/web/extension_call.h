// An extension call in flight, from the request that asked for it to the
// answer it hands back to its connection: where it runs (a fiber of the
// connection's loop, or a worker of the extension's pool), and how it ends
// (on return, or later for a deferred call). Kept apart from the connection
// so that the routing of a call between loop and workers reads on its own.
#ifndef VELMORA_PLATFORM_WEB_EXTENSION_CALL_H_
#define VELMORA_PLATFORM_WEB_EXTENSION_CALL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <boost/asio/any_io_executor.hpp>

#include "platform/web/extension_loader.h"
#include "platform/web/host_control_block.h"
#include "platform/web/io_loop_fibers.h"
#include "platform/web/worker_pool.h"

namespace velmora {

class CHttpConnection;

// What a finished extension call leaves for its connection to do.
struct ExtensionOutcome {
  bool keepAlive = false;
  int status = 0;
  uint64_t bodyBytes = 0;        // the whole body, the unsent part included
  uint64_t unsentBodyBytes = 0;  // body bytes among those still to write
};

// A call: runs on a worker or on the connection's loop, answers through the
// connection.
struct ExtensionCall {
  std::shared_ptr<CHttpConnection> connection;
  // Keeps the event loop running while the call has no I/O of its own.
  boost::asio::any_io_executor work;
  HostRequestInfo info;
  int extension = -1;
  // How long the call's service calls may wait in all, retries included,
  // from when the extension takes the call: the server's
  // serviceCallDeadline (http_server.h).
  std::chrono::milliseconds serviceBudget{0};
  uint32_t connId = 0;
  std::optional<CHostControlBlock> block;  // made by the thread that runs the call
  // A deferred call keeps itself until its end: the extension holds only
  // the block.
  std::shared_ptr<ExtensionCall> self;
  bool answered = false;  // the answer went to the connection, or will from the deferred end
};

// Runs `call` on a fiber of `fibers`' loop (the connection's, on its
// thread), so that waiting for the service suspends the call and not the
// loop; a call on a loop gathers its whole answer, so the loop never waits
// for a browser. False when no stack can be had for it: the caller hands
// it to the workers instead.
bool RunExtensionCallOnLoop(CExtensionLoader* loader, LoopFibers* fibers, const std::shared_ptr<ExtensionCall>& call);

// Queues `call` for a worker of `pool`; false once the pool is shut down.
bool SubmitExtensionCall(CExtensionLoader* loader, CWorkerPool* pool, std::shared_ptr<ExtensionCall> call);

// The deadline of the service calls of the extension call that runs on the
// calling fiber, or off the loops on the calling thread, in nanoseconds of
// the steady clock; INT64_MAX when no call runs there. The loops' hooks
// hand it to the extensions' RPC client (requestDeadline).
int64_t ExtensionCallDeadline();

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_EXTENSION_CALL_H_
