#include "platform/rpc/rpc_client_transport.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

// A plain thread's wait, until `deadline` (none: as long as it takes).
class CBlockingWaiter : public CRpcSocketWaiter {
 public:
  explicit CBlockingWaiter(std::optional<RpcClock::time_point> deadline) : m_deadline(deadline) {}

  bool Wait(int fd, bool forWriting) override {
    pollfd entry{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
      int timeout = -1;
      if (m_deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - RpcClock::now());
        timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
      }
      const int ready = poll(&entry, 1, timeout);
      if (ready > 0) return true;
      if (ready == 0) {
        m_timedOut = true;
        return false;
      }
      if (errno != EINTR) return false;
    }
  }
  bool TimedOut() const override { return m_timedOut; }

 private:
  const std::optional<RpcClock::time_point> m_deadline;
  bool m_timedOut = false;
};

std::atomic<uint64_t> g_lastTransportId{0};

// The pipe a loop's thread used last, so that its calls find the loop's
// pipe without the transport's lock: a loop runs on one thread for its
// life, so after its first call every call of that loop finds it here.
struct LastPipe {
  uint64_t transport = 0;
  void* loop = nullptr;
  CRpcLoopPipe* pipe = nullptr;
};
thread_local LastPipe t_lastPipe;

}  // namespace

struct CRpcClientTransport::Shared {
  explicit Shared(RpcBindingResolver resolver)
      : endpoints(std::make_shared<CRpcEndpointLookup>(std::move(resolver))) {}

  const std::shared_ptr<CRpcEndpointLookup> endpoints;  // shared with the lookups under way apart from a loop
  std::mutex mutex;  // guards the fields below
  std::vector<std::unique_ptr<CRpcClientConnection>> idle;
  std::map<void*, std::unique_ptr<CRpcLoopPipe>> pipes;  // by loop
};

CRpcClientTransport::CRpcClientTransport(RpcInterfaceVersion version, RpcBindingResolver resolver)
    : m_version(version), m_id(++g_lastTransportId), m_shared(std::make_unique<Shared>(std::move(resolver))) {}

CRpcClientTransport::~CRpcClientTransport() = default;

int32_t CRpcClientTransport::Call(uint16_t opnum, std::string_view request, std::string* reply) {
  const std::optional<RpcClock::time_point> deadline = RpcCallerDeadline();
  if (request.size() + (deadline ? kRpcDeadlineBlockBytes : 0) > kRpcMaxPayloadBytes) return kRpcBadStubData;
  if (void* loop = CurrentRpcLoop()) return PipeOf(loop)->Call(opnum, request, deadline, reply);
  if (deadline && RpcClock::now() >= *deadline) return kRpcCallTimedOut;  // nothing sent
  CBlockingWaiter waiter(deadline);
  const LookUp lookUp = [this](CRpcEndpoints* found) { return m_shared->endpoints->LookUp(found); };
  for (;;) {
    std::unique_ptr<CRpcClientConnection> connection = TakeIdle();
    const bool pooled = connection != nullptr;
    if (!pooled) {
      const int32_t status = Connect(&connection, waiter, lookUp);
      if (status != kRpcOk) return status;
    }
    const int32_t status = connection->Call(m_version, opnum, request, deadline, reply, waiter);
    // A pooled connection the server closed while it sat idle: the request
    // did not leave, so the next connection may carry it.
    if (pooled && status == kRpcServerUnavailable) continue;
    if (connection->Usable()) GiveBack(std::move(connection));
    return status;
  }
}

CRpcLoopPipe* CRpcClientTransport::PipeOf(void* loop) {
  if (t_lastPipe.transport == m_id && t_lastPipe.loop == loop) return t_lastPipe.pipe;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  std::unique_ptr<CRpcLoopPipe>& pipe = m_shared->pipes[loop];
  if (pipe == nullptr) {
    pipe = std::make_unique<CRpcLoopPipe>(
        loop, m_version, m_shared->endpoints,
        [this](std::unique_ptr<CRpcClientConnection>* opened, CRpcLoopPipe::COpening& opening) {
          return Connect(opened, opening, [&](CRpcEndpoints* found) { return opening.LookUp(found); });
        });
  }
  t_lastPipe = LastPipe{m_id, loop, pipe.get()};
  return pipe.get();
}

void CRpcClientTransport::Reset() {
  m_shared->endpoints->Forget();
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->idle.clear();
}

int32_t CRpcClientTransport::Connect(std::unique_ptr<CRpcClientConnection>* connection, CRpcSocketWaiter& waiter,
                                     const LookUp& lookUp) {
  if (const std::optional<CRpcEndpoints> known = m_shared->endpoints->Known()) {
    const int32_t status = ConnectAny(*known, connection, waiter);
    if (status == kRpcOk || status == kRpcCallTimedOut) return status;
  }
  // Nothing known answers: the server may have started since, or moved.
  CRpcEndpoints fresh;
  const int32_t status = lookUp(&fresh);
  if (status != kRpcOk) return status;
  return ConnectAny(fresh, connection, waiter);
}

int32_t CRpcClientTransport::ConnectAny(const CRpcEndpoints& endpoints,
                                        std::unique_ptr<CRpcClientConnection>* connection, CRpcSocketWaiter& waiter) {
  int32_t result = kRpcServerUnavailable;
  for (const CRpcEndpoint& endpoint : endpoints.endpoints) {
    auto candidate = std::make_unique<CRpcClientConnection>();
    const int32_t status = candidate->Open(endpoint, endpoints.sharedKey, waiter);
    if (status == kRpcOk) {
      *connection = std::move(candidate);
      return kRpcOk;
    }
    candidate->Discard(waiter);
    if (status == kRpcCallTimedOut) return status;
    // A refusal tells more than an endpoint that is not there.
    if (result == kRpcServerUnavailable) result = status;
  }
  return result;
}

std::unique_ptr<CRpcClientConnection> CRpcClientTransport::TakeIdle() {
  for (;;) {
    std::unique_ptr<CRpcClientConnection> connection;
    {
      std::lock_guard<std::mutex> lock(m_shared->mutex);
      if (m_shared->idle.empty()) return nullptr;
      connection = std::move(m_shared->idle.back());
      m_shared->idle.pop_back();
    }
    // Checked outside the lock: it is a system call, and other callers wait.
    if (connection->StillOpen()) return connection;
  }
}

void CRpcClientTransport::GiveBack(std::unique_ptr<CRpcClientConnection> connection) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  if (m_shared->idle.size() < kRpcMaxIdleConnections) m_shared->idle.push_back(std::move(connection));
}

}  // namespace velmora
