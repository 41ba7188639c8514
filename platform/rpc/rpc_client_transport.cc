#include "platform/rpc/rpc_client_transport.h"

#include <poll.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_socket_wait.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using Socket = asio::generic::stream_protocol::socket;
using GenericEndpoint = asio::generic::stream_protocol::endpoint;
using ErrorCode = boost::system::error_code;

// A fault frame's payload: one negative status.
int32_t FaultStatus(const std::string& payload) {
  CRpcWireReader reader(payload);
  int32_t status = 0;
  if (!reader.Read(&status) || !reader.AtEnd() || status >= 0) return kRpcProtocolError;
  return status;
}

}  // namespace

// One connection that has passed the server's greeting. Not thread-safe: the
// transport gives it to one call at a time.
class CRpcClientTransport::Connection {
 public:
  explicit Connection(asio::io_context& io) : m_socket(io) {}

  // Connects and passes the greeting (and the key proof for TCP).
  int32_t Open(const CRpcBinding& binding, const std::string& sharedKey) {
    if (const int32_t status = ConnectSocket(binding); status != kRpcOk) return status;
    RpcFrameHeader header;
    std::string payload;
    if (!ReadFrame(&header, &payload)) return kRpcServerUnavailable;
    if (binding.protseq == RpcProtseq::kTcp) {
      if (header.type != RpcFrameType::kChallenge || payload.size() != kRpcChallengeBytes) {
        return kRpcProtocolError;
      }
      if (sharedKey.empty()) return kRpcAccessDenied;
      RpcChallenge challenge;
      std::copy(payload.begin(), payload.end(), challenge.begin());
      const RpcKeyProof proof = MakeKeyProof(sharedKey, challenge);
      RpcFrameHeader auth;
      auth.type = RpcFrameType::kAuth;
      if (WriteFrame(auth, std::string_view(reinterpret_cast<const char*>(proof.data()), proof.size())) !=
              kRpcFrameHeaderBytes + proof.size() ||
          !ReadFrame(&header, &payload)) {
        return kRpcServerUnavailable;
      }
    }
    if (header.type == RpcFrameType::kFault) return FaultStatus(payload);
    return header.type == RpcFrameType::kAccepted ? kRpcOk : kRpcProtocolError;
  }

  // One round trip. Sets m_usable to false when the connection cannot carry
  // another call.
  int32_t Call(RpcInterfaceVersion version, uint16_t opnum, std::string_view request,
               std::string* reply) {
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = RpcFrameType::kRequest;
    header.opnum = opnum;
    header.callId = ++m_lastCallId;
    m_usable = false;
    const size_t sent = WriteFrame(header, request);
    if (sent == 0) return kRpcServerUnavailable;  // refused whole: the server never saw it
    if (sent < kRpcFrameHeaderBytes + request.size()) return kRpcCallFailed;
    RpcFrameHeader answer;
    std::string payload;
    if (!WaitForAnswer() || !ReadFrame(&answer, &payload)) {
      return m_protocolError ? kRpcProtocolError : kRpcCallFailed;
    }
    if (answer.callId != header.callId || answer.opnum != opnum) return kRpcProtocolError;
    if (answer.type == RpcFrameType::kFault) {
      m_usable = true;
      return FaultStatus(payload);
    }
    if (answer.type != RpcFrameType::kReply) return kRpcProtocolError;
    m_usable = true;
    *reply = std::move(payload);
    return kRpcOk;
  }

  bool Usable() const { return m_usable; }
  int NativeHandle() { return m_socket.native_handle(); }
  uint32_t NextCallId() { return ++m_lastCallId; }

  // An idle connection has nothing to read; anything readable means the
  // server closed it (or broke the protocol), so it must not carry a call.
  // Only TCP needs the look: a write to a local socket whose server end is
  // closed or shut down fails whole (EPIPE), so Call finds out for free.
  bool StillOpen() {
    if (m_isLocal) return true;
    pollfd entry{m_socket.native_handle(), POLLIN | POLLRDHUP, 0};
    return poll(&entry, 1, 0) == 0;
  }

 private:
  // A local connection waits for the answer in poll (see
  // rpc_socket_wait.h); false when the wait failed.
  bool WaitForAnswer() {
    return !m_isLocal || WaitForInput(m_socket.native_handle(), std::chrono::milliseconds::max());
  }

  // kRpcOk, kRpcAccessDenied when the socket file's mode keeps this user
  // out, or kRpcServerUnavailable.
  int32_t ConnectSocket(const CRpcBinding& binding) {
    ErrorCode ec;
    m_isLocal = binding.protseq == RpcProtseq::kLocal;
    if (m_isLocal) {
      try {
        const asio::local::stream_protocol::endpoint endpoint(LocalEndpointPath(binding.endpoint));
        m_socket.connect(GenericEndpoint(endpoint), ec);
      } catch (const std::exception&) {
        return kRpcServerUnavailable;  // the path does not fit a socket address
      }
      if (ec == asio::error::access_denied || ec == asio::error::no_permission) return kRpcAccessDenied;
      return ec ? kRpcServerUnavailable : kRpcOk;
    }
    asio::ip::tcp::resolver resolver(m_socket.get_executor());
    const auto results = resolver.resolve(binding.networkAddress, binding.endpoint,
                                          asio::ip::tcp::resolver::numeric_service, ec);
    if (ec) return kRpcServerUnavailable;
    for (const auto& result : results) {
      ErrorCode ignored;
      m_socket.close(ignored);
      m_socket.connect(GenericEndpoint(result.endpoint()), ec);
      if (!ec) {
        m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        return kRpcOk;
      }
    }
    return kRpcServerUnavailable;
  }

  // Header and payload in one sendmsg; the bytes written, all of them
  // unless the connection broke.
  size_t WriteFrame(RpcFrameHeader header, std::string_view payload) {
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    const std::array<asio::const_buffer, 2> buffers = {asio::buffer(bytes),
                                                       asio::buffer(payload.data(), payload.size())};
    ErrorCode ec;
    return asio::write(m_socket, buffers, ec);
  }

  // One recv brings a whole answer of the usual size; only a larger payload
  // is read on into *payload. The server sends nothing unasked, so bytes
  // beyond the frame break the protocol.
  bool ReadFrame(RpcFrameHeader* header, std::string* payload) {
    std::array<char, kReadChunkBytes> chunk;
    size_t got = 0;
    ErrorCode ec;
    while (got < kRpcFrameHeaderBytes) {
      got += m_socket.read_some(asio::buffer(chunk.data() + got, chunk.size() - got), ec);
      if (ec) return false;
    }
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(chunk.data()), kRpcMaxPayloadBytes,
                          header) != RpcFrameError::kNone ||
        got > kRpcFrameHeaderBytes + header->payloadBytes) {
      m_protocolError = true;
      return false;
    }
    const size_t early = got - kRpcFrameHeaderBytes;
    payload->assign(chunk.data() + kRpcFrameHeaderBytes, early);
    if (early == header->payloadBytes) return true;
    payload->resize(header->payloadBytes);
    asio::read(m_socket, asio::buffer(payload->data() + early, payload->size() - early), ec);
    return !ec;
  }

  static constexpr size_t kReadChunkBytes = 4096;

  Socket m_socket;
  bool m_isLocal = false;
  uint32_t m_lastCallId = 0;
  bool m_usable = true;
  bool m_protocolError = false;
};

namespace {
const RpcLoopHooks* g_loopHooks = nullptr;
}  // namespace

void SetRpcLoopHooks(const RpcLoopHooks* hooks) { g_loopHooks = hooks; }

bool PauseOnLoop(int milliseconds) {
  if (g_loopHooks == nullptr) return false;
  void* loop = g_loopHooks->currentLoop();
  if (loop == nullptr) return false;
  g_loopHooks->pauseFor(loop, milliseconds);
  return true;
}

// The calls of one loop: one connection that carries them all, the
// requests of the loop's turn written together, the answers read as they
// come and handed to the fibers that wait for them. The loop's thread
// touches it, and a fiber's thread that the watch took the loop from while
// it ran (a thread stalled past the watch's tick): hence the mutex, never
// held while a fiber runs.
struct CRpcClientTransport::LoopPipe {
  struct Waiting {
    void* fiber = nullptr;
    uint16_t opnum = 0;
    std::string* reply = nullptr;
    int32_t status = kRpcCallFailed;
    bool done = false;
  };

  void* loop = nullptr;
  std::mutex mutex;  // guards the fields below
  std::unique_ptr<Connection> connection;
  std::string out;
  std::string in;
  std::map<uint32_t, Waiting*> waiting;
  bool flushQueued = false;
  bool watching = false;

  static void Flush(void* self) { static_cast<LoopPipe*>(self)->FlushNow(); }
  static void Readable(void* self) { static_cast<LoopPipe*>(self)->ReadNow(); }

  // Queues a request; the first of a turn asks the loop to flush at the
  // turn's end. False when there is no connection (the caller opens one).
  bool Queue(RpcInterfaceVersion version, uint16_t opnum, std::string_view request, Waiting* call) {
    std::lock_guard<std::mutex> lock(mutex);
    if (connection == nullptr) return false;
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = RpcFrameType::kRequest;
    header.opnum = opnum;
    header.callId = connection->NextCallId();
    header.payloadBytes = static_cast<uint32_t>(request.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.append(request.data(), request.size());
    waiting[header.callId] = call;
    if (!flushQueued) {
      flushQueued = true;
      g_loopHooks->atTurnEnd(loop, &LoopPipe::Flush, this);
    }
    return true;
  }

  // Takes `opened` as the connection unless another call opened one
  // meanwhile; false then, and `opened` is left to the caller.
  bool Adopt(std::unique_ptr<Connection>* opened) {
    std::lock_guard<std::mutex> lock(mutex);
    if (connection != nullptr) return false;
    connection = std::move(*opened);
    return true;
  }

  void FlushNow() {
    std::vector<Waiting*> failed;
    {
      std::lock_guard<std::mutex> lock(mutex);
      flushQueued = false;
      if (connection == nullptr) return;
      const int fd = connection->NativeHandle();
      size_t done = 0;
      bool broken = false;
      while (done < out.size()) {
        const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
          broken = true;
          break;
        }
        done += static_cast<size_t>(n);
      }
      if (broken) {
        failed = FailLocked();
      } else {
        out.erase(0, done);
        // A service that reads slowly (or not at all) leaves the rest for
        // when its socket takes more; the loop never waits for it.
        if (!out.empty()) {
          flushQueued = true;
          g_loopHooks->whenWritable(loop, fd, &LoopPipe::Flush, this);
        }
        WatchLocked();
      }
    }
    ResumeAll(failed);
  }

  void ReadNow() {
    std::vector<Waiting*> ready;
    {
      std::lock_guard<std::mutex> lock(mutex);
      watching = false;
      if (connection == nullptr) return;
      // Answers that came before the connection ended are answers: a count
      // the service took must not be asked again.
      const bool open = ReceiveLocked();
      if (!TakeAnswersLocked(&ready) || !open) {
        std::vector<Waiting*> failed = FailLocked();
        ready.insert(ready.end(), failed.begin(), failed.end());
      } else {
        WatchLocked();
      }
    }
    // Resumed after: a fiber may call again, or end, while the pipe is sound.
    ResumeAll(ready);
  }

 private:
  void WatchLocked() {
    if (watching || waiting.empty() || connection == nullptr) return;
    watching = true;
    g_loopHooks->whenReadable(loop, connection->NativeHandle(), &LoopPipe::Readable, this);
  }

  // Reads what the socket holds; false when the connection ended.
  bool ReceiveLocked() {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(connection->NativeHandle(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        in.append(chunk, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof chunk) return true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  // Hands each whole answer to its call; false when the stream breaks the
  // protocol (an answer no call waits for included).
  bool TakeAnswersLocked(std::vector<Waiting*>* ready) {
    size_t used = 0;
    while (in.size() - used >= kRpcFrameHeaderBytes) {
      RpcFrameHeader header;
      if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in.data() + used), kRpcMaxPayloadBytes, &header) !=
          RpcFrameError::kNone) {
        return false;
      }
      if (in.size() - used - kRpcFrameHeaderBytes < header.payloadBytes) break;
      const auto it = waiting.find(header.callId);
      if (it == waiting.end() || it->second->opnum != header.opnum) return false;
      Waiting* call = it->second;
      waiting.erase(it);
      std::string payload = in.substr(used + kRpcFrameHeaderBytes, header.payloadBytes);
      used += kRpcFrameHeaderBytes + header.payloadBytes;
      if (header.type == RpcFrameType::kFault) {
        call->status = FaultStatus(payload);
      } else if (header.type == RpcFrameType::kReply) {
        call->status = kRpcOk;
        *call->reply = std::move(payload);
      } else {
        call->status = kRpcProtocolError;
      }
      call->done = true;
      ready->push_back(call);
    }
    in.erase(0, used);
    return true;
  }

  // The connection broke: every waiting call fails (returned, to be resumed
  // once the lock is let go), and the next call opens another connection.
  std::vector<Waiting*> FailLocked() {
    if (connection != nullptr) {
      // The loop drops its watch of the descriptor whether a wait is armed
      // or not: the next connection may get the same descriptor number,
      // and a watch kept under that number would wait on an epoll entry
      // that closing this socket removed, so its calls would never resume.
      g_loopHooks->forget(loop, connection->NativeHandle());
      connection.reset();
    }
    watching = false;
    out.clear();
    in.clear();
    std::vector<Waiting*> failed;
    for (auto& [id, call] : waiting) {
      call->status = kRpcCallFailed;
      call->done = true;
      failed.push_back(call);
    }
    waiting.clear();
    return failed;
  }

  void ResumeAll(const std::vector<Waiting*>& calls) {
    for (Waiting* call : calls) g_loopHooks->resume(loop, call->fiber);
  }
};

struct CRpcClientTransport::Shared {
  asio::io_context io;  // only for its sockets' synchronous operations
  std::mutex mutex;     // guards the fields below
  bool haveBindings = false;
  CRpcBindingSet bindings;
  std::vector<std::unique_ptr<Connection>> idle;
  std::map<void*, std::unique_ptr<LoopPipe>> pipes;  // by loop
};

CRpcClientTransport::CRpcClientTransport(RpcInterfaceVersion version, RpcBindingResolver resolver)
    : m_version(version), m_resolver(std::move(resolver)), m_shared(std::make_unique<Shared>()) {}

CRpcClientTransport::~CRpcClientTransport() = default;

int32_t CRpcClientTransport::Call(uint16_t opnum, std::string_view request, std::string* reply) {
  if (request.size() > kRpcMaxPayloadBytes) return kRpcBadStubData;
  if (g_loopHooks != nullptr) {
    if (void* loop = g_loopHooks->currentLoop()) return CallOnLoop(loop, opnum, request, reply);
  }
  for (;;) {
    std::unique_ptr<Connection> connection = TakeIdle();
    const bool pooled = connection != nullptr;
    if (!pooled) {
      const int32_t status = Connect(&connection);
      if (status != kRpcOk) return status;
    }
    const int32_t status = connection->Call(m_version, opnum, request, reply);
    // A pooled connection the server closed while it sat idle: the request
    // did not leave, so the next connection may carry it.
    if (pooled && status == kRpcServerUnavailable) continue;
    if (connection->Usable()) GiveBack(std::move(connection));
    return status;
  }
}

int32_t CRpcClientTransport::CallOnLoop(void* loop, uint16_t opnum, std::string_view request,
                                        std::string* reply) {
  LoopPipe* pipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    std::unique_ptr<LoopPipe>& slot = m_shared->pipes[loop];
    if (slot == nullptr) {
      slot = std::make_unique<LoopPipe>();
      slot->loop = loop;
    }
    pipe = slot.get();
  }
  LoopPipe::Waiting call;
  call.fiber = g_loopHooks->currentFiber();
  call.opnum = opnum;
  call.reply = reply;
  while (!pipe->Queue(m_version, opnum, request, &call)) {
    // Opening blocks; should the loop go to another thread meanwhile, this
    // thread carries the call itself on what it opened.
    std::unique_ptr<Connection> opened;
    const int32_t status = Connect(&opened);
    if (status != kRpcOk) return status;
    if (g_loopHooks->currentLoop() != loop) {
      const int32_t callStatus = opened->Call(m_version, opnum, request, reply);
      if (opened->Usable()) GiveBack(std::move(opened));
      return callStatus;
    }
    if (!pipe->Adopt(&opened)) GiveBack(std::move(opened));
  }
  while (!call.done) g_loopHooks->suspend();
  return call.status;
}

void CRpcClientTransport::Reset() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->haveBindings = false;
  m_shared->bindings = {};
  m_shared->idle.clear();
}

int32_t CRpcClientTransport::Connect(std::unique_ptr<Connection>* connection) {
  CRpcBindingSet known;
  bool haveKnown = false;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    haveKnown = m_shared->haveBindings;
    if (haveKnown) known = m_shared->bindings;
  }
  if (haveKnown) {
    const int32_t status = ConnectAny(known, connection);
    if (status == kRpcOk) return status;
  }
  // Nothing known answers: the server may have started since, or moved.
  CRpcBindingSet fresh;
  const int32_t status = Resolve(&fresh);
  if (status != kRpcOk) return status;
  return ConnectAny(fresh, connection);
}

int32_t CRpcClientTransport::ConnectAny(const CRpcBindingSet& set,
                                        std::unique_ptr<Connection>* connection) {
  int32_t result = kRpcServerUnavailable;
  for (const CRpcBinding& binding : set.bindings) {
    auto candidate = std::make_unique<Connection>(m_shared->io);
    const int32_t status = candidate->Open(binding, set.sharedKey);
    if (status == kRpcOk) {
      *connection = std::move(candidate);
      return kRpcOk;
    }
    // A refusal tells more than an endpoint that is not there.
    if (result == kRpcServerUnavailable) result = status;
  }
  return result;
}

int32_t CRpcClientTransport::Resolve(CRpcBindingSet* set) {
  const int32_t status = m_resolver(set);
  if (status != kRpcOk) return status;
  if (set->bindings.empty()) return kRpcServerUnavailable;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->haveBindings = true;
  m_shared->bindings = *set;
  return kRpcOk;
}

std::unique_ptr<CRpcClientTransport::Connection> CRpcClientTransport::TakeIdle() {
  for (;;) {
    std::unique_ptr<Connection> connection;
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

void CRpcClientTransport::GiveBack(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  if (m_shared->idle.size() < kRpcMaxIdleConnections) m_shared->idle.push_back(std::move(connection));
}

}  // namespace velmora
