#include "platform/rpc/rpc_server.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/log/platform_log.h"
#include "platform/rpc/rpc_call_slots.h"
#include "platform/rpc/rpc_server_connection.h"
#include "platform/rpc/rpc_server_listener.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

// The server whose dispatcher the current thread is running, so that a call
// which unregisters the interface does not wait for itself.
thread_local const void* t_dispatchingServer = nullptr;

// An interface version in one word, so a call compares it without a lock.
constexpr uint16_t PackedVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major << 8 | minor);
}

}  // namespace

// The listening side hands each accepted peer to a connection of its own;
// the connections take call slots and run their calls through the
// registered dispatcher.
class CRpcServer::Impl final : private IRpcCallRunner {
 public:
  explicit Impl(CRpcServerOptions options);
  ~Impl();

  int32_t UseEndpoint(const CRpcBinding& listenOn, std::string* why) {
    return m_listener.UseEndpoint(listenOn, why);
  }
  std::vector<CRpcBinding> InquireBindings() const { return m_listener.InquireBindings(); }
  int32_t RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher);
  void UnregisterInterface(bool waitForCalls);
  void CloseEndpoints();
  size_t CallsRunning() const { return m_slots.Running(); }
  size_t CallsQueued() const { return m_slots.Waiting(); }

 private:
  // On the I/O thread, for a peer that passed the handshake.
  void Serve(int fd, std::string peer);
  void JoinEndedConnections();

  // IRpcCallRunner, on the connections' threads.
  IRpcDispatcher* BeginCall(const RpcFrameHeader& header, CRpcServerConnection& caller) override;
  int32_t RunCall(IRpcDispatcher* dispatcher, uint16_t opnum, std::string_view request,
                  std::string* reply) override;
  void EndCall() override { m_slots.Release(); }
  void ConnectionEnded(RpcServerConnections::iterator connection) override;

  const CRpcServerOptions m_options;
  CRpcCallSlots m_slots;
  std::atomic<IRpcDispatcher*> m_dispatcher{nullptr};  // null while not registered
  std::atomic<uint16_t> m_version{0};                  // major << 8 | minor, set before m_dispatcher
  std::mutex m_registerMutex;                          // orders RegisterInterface and UnregisterInterface

  std::mutex m_connectionsMutex;  // guards the two lists and their fds (CRpcServerConnection::Shutdown)
  std::condition_variable m_connectionsEnded;  // signalled when m_connections shrinks
  RpcServerConnections m_connections;          // served, thread running
  RpcServerConnections m_ended;                // thread done or about to return; to be joined

  // Last, so that its I/O thread, which hands peers to Serve, goes first.
  CRpcServerListener m_listener;
};

CRpcServer::Impl::Impl(CRpcServerOptions options)
    : m_options(std::move(options)),
      m_slots(m_options.maxConcurrentCalls),
      m_listener(m_options, [this](int fd, std::string peer) { Serve(fd, std::move(peer)); }) {}

CRpcServer::Impl::~Impl() {
  UnregisterInterface(true);
  CloseEndpoints();
  m_listener.Stop();  // no connection is handed over after this
  {
    // CloseEndpoints shut every connection down; their threads are leaving.
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    m_connectionsEnded.wait(lock, [&] { return m_connections.empty(); });
  }
  JoinEndedConnections();
}

int32_t CRpcServer::Impl::RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher) {
  std::lock_guard<std::mutex> lock(m_registerMutex);
  m_version = PackedVersion(version.major, version.minor);
  m_dispatcher = dispatcher;
  return kRpcOk;
}

void CRpcServer::Impl::UnregisterInterface(bool waitForCalls) {
  {
    std::lock_guard<std::mutex> lock(m_registerMutex);
    m_dispatcher = nullptr;
  }
  if (waitForCalls) m_slots.WaitUntilRunningAtMost(t_dispatchingServer == this ? 1 : 0);
}

void CRpcServer::Impl::CloseEndpoints() {
  // Listeners and handshakes first, so no connection is handed over after
  // the served ones are shut down below.
  const std::vector<std::string> socketFiles = m_listener.CloseEndpoints();
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    for (const auto& connection : m_connections) connection->Shutdown();
  }
  for (const std::string& file : socketFiles) unlink(file.c_str());
}

void CRpcServer::Impl::Serve(int fd, std::string peer) {
  JoinEndedConnections();
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  m_connections.push_front(std::make_unique<CRpcServerConnection>(static_cast<IRpcCallRunner&>(*this), m_options, fd, peer));
  try {
    m_connections.front()->Start(m_connections.begin());
  } catch (const std::system_error& error) {
    PlatformLogError("RPC: no thread to serve %s (%s), connection closed\r\n", peer.c_str(), error.what());
    m_connections.pop_front();
    close(fd);
  }
}

void CRpcServer::Impl::ConnectionEnded(RpcServerConnections::iterator connection) {
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_ended.splice(m_ended.end(), m_connections, connection);
  }
  m_connectionsEnded.notify_all();
}

void CRpcServer::Impl::JoinEndedConnections() {
  RpcServerConnections ended;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    ended.swap(m_ended);
  }
  ended.clear();  // each joins its thread
}

IRpcDispatcher* CRpcServer::Impl::BeginCall(const RpcFrameHeader& header, CRpcServerConnection& caller) {
  if (!m_slots.TryTake()) {
    caller.SendHeldAnswers();  // they must not wait for a slot as well
    m_slots.Wait();
  }
  // The version is stored before the dispatcher, so a dispatcher seen here
  // comes with its own version or a later one.
  IRpcDispatcher* const dispatcher = m_dispatcher.load();
  if (dispatcher != nullptr && m_version.load() == PackedVersion(header.versionMajor, header.versionMinor)) {
    return dispatcher;
  }
  m_slots.Release();
  return nullptr;
}

int32_t CRpcServer::Impl::RunCall(IRpcDispatcher* dispatcher, uint16_t opnum, std::string_view request,
                                  std::string* reply) {
  int32_t status = kRpcCallFailed;
  t_dispatchingServer = this;
  try {
    status = dispatcher->Dispatch(opnum, request, reply);
  } catch (const std::exception& error) {
    PlatformLogError("RPC: procedure %u failed: %s\r\n", opnum, error.what());
  } catch (...) {
    PlatformLogError("RPC: procedure %u failed\r\n", opnum);
  }
  t_dispatchingServer = nullptr;
  if (status == kRpcOk && reply->size() > m_options.maxPayloadBytes) status = kRpcBadStubData;
  return status;
}

CRpcServer::CRpcServer(CRpcServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

CRpcServer::~CRpcServer() = default;

int32_t CRpcServer::UseEndpoint(const CRpcBinding& listenOn, std::string* why) {
  return m_impl->UseEndpoint(listenOn, why);
}

std::vector<CRpcBinding> CRpcServer::InquireBindings() const { return m_impl->InquireBindings(); }

int32_t CRpcServer::RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher) {
  return m_impl->RegisterInterface(version, dispatcher);
}

void CRpcServer::UnregisterInterface(bool waitForCalls) { m_impl->UnregisterInterface(waitForCalls); }

void CRpcServer::CloseEndpoints() { m_impl->CloseEndpoints(); }

int32_t CRpcServer::Start(const std::vector<CRpcBinding>& endpoints, RpcInterfaceVersion version,
                          IRpcDispatcher* dispatcher) {
  for (const CRpcBinding& endpoint : endpoints) {
    const int32_t status = UseEndpoint(endpoint, nullptr);
    if (status != kRpcOk) {
      CloseEndpoints();
      return status;
    }
  }
  return RegisterInterface(version, dispatcher);
}

void CRpcServer::Stop() {
  UnregisterInterface(true);
  CloseEndpoints();
}

size_t CRpcServer::CallsRunning() const { return m_impl->CallsRunning(); }

size_t CRpcServer::CallsQueued() const { return m_impl->CallsQueued(); }

}  // namespace velmora
