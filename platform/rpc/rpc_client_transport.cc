#include "platform/rpc/rpc_client_transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

// A fault frame's payload: one negative status.
int32_t FaultStatus(const std::string& payload) {
  CRpcWireReader reader(payload);
  int32_t status = 0;
  if (!reader.Read(&status) || !reader.AtEnd() || status >= 0) return kRpcProtocolError;
  return status;
}

}  // namespace

// How a connection waits for its socket: a plain thread blocks in poll for
// as long as it takes; a fiber of a loop suspends until the loop sees the
// socket ready, or until the call's deadline.
class CRpcClientTransport::SocketWaiter {
 public:
  virtual ~SocketWaiter() = default;
  // True once `fd` is ready; false when the wait failed or timed out.
  virtual bool Wait(int fd, bool forWriting) = 0;
  virtual bool TimedOut() const { return false; }
  // `fd`, waited on before, is about to be closed.
  virtual void Closing(int /*fd*/) {}
};

namespace {

// A plain thread's wait, until `deadline` (none: as long as it takes).
class CBlockingWaiter : public CRpcClientTransport::SocketWaiter {
 public:
  explicit CBlockingWaiter(std::optional<std::chrono::steady_clock::time_point> deadline) : m_deadline(deadline) {}

  bool Wait(int fd, bool forWriting) override {
    pollfd entry{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
      int timeout = -1;
      if (m_deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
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
  const std::optional<std::chrono::steady_clock::time_point> m_deadline;
  bool m_timedOut = false;
};

}  // namespace

// One connection that has passed the server's greeting. Its socket is
// non-blocking throughout, each wait going through the caller's waiter. Not
// thread-safe: the transport gives it to one call at a time.
class CRpcClientTransport::Connection {
 public:
  Connection() = default;
  ~Connection() {
    if (m_fd >= 0) close(m_fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects and passes the greeting (and the key proof for TCP).
  int32_t Open(const CRpcBinding& binding, const std::string& sharedKey, SocketWaiter& waiter) {
    if (const int32_t status = ConnectSocket(binding, waiter); status != kRpcOk) return status;
    RpcFrameHeader header;
    std::string payload;
    if (!ReadFrame(&header, &payload, waiter)) return Unreached(waiter);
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
      if (WriteFrame(auth, std::string_view(reinterpret_cast<const char*>(proof.data()), proof.size()), waiter) !=
              kRpcFrameHeaderBytes + proof.size() ||
          !ReadFrame(&header, &payload, waiter)) {
        return Unreached(waiter);
      }
    }
    if (header.type == RpcFrameType::kFault) return FaultStatus(payload);
    return header.type == RpcFrameType::kAccepted ? kRpcOk : kRpcProtocolError;
  }

  // One round trip, on a plain thread. Sets m_usable to false when the
  // connection cannot carry another call.
  int32_t Call(RpcInterfaceVersion version, uint16_t opnum, std::string_view request, std::string* reply,
               SocketWaiter& waiter) {
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = RpcFrameType::kRequest;
    header.opnum = opnum;
    header.callId = NextCallId();
    m_usable = false;
    const size_t sent = WriteFrame(header, request, waiter);
    if (sent == 0) return kRpcServerUnavailable;  // refused whole: the server never saw it
    if (sent < kRpcFrameHeaderBytes + request.size()) return waiter.TimedOut() ? kRpcCallTimedOut : kRpcCallFailed;
    RpcFrameHeader answer;
    std::string payload;
    if (!ReadFrame(&answer, &payload, waiter)) {
      if (waiter.TimedOut()) return kRpcCallTimedOut;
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

  // Closes the socket of a connection that failed to open.
  void Discard(SocketWaiter& waiter) {
    if (m_fd < 0) return;
    waiter.Closing(m_fd);
    close(std::exchange(m_fd, -1));
  }

  bool Usable() const { return m_usable; }
  int NativeHandle() const { return m_fd; }
  uint32_t NextCallId() { return ++m_lastCallId; }

  // An idle connection has nothing to read; anything readable means the
  // server closed it (or broke the protocol), so it must not carry a call.
  // Only TCP needs the look: a write to a local socket whose server end is
  // closed or shut down fails whole (EPIPE), so Call finds out for free.
  bool StillOpen() {
    if (m_isLocal) return true;
    pollfd entry{m_fd, POLLIN | POLLRDHUP, 0};
    return poll(&entry, 1, 0) == 0;
  }

 private:
  // What a handshake that broke off returns: the deadline's status when
  // that is what ended it.
  int32_t Unreached(const SocketWaiter& waiter) const {
    if (waiter.TimedOut()) return kRpcCallTimedOut;
    return m_protocolError ? kRpcProtocolError : kRpcServerUnavailable;
  }

  // kRpcOk, kRpcAccessDenied when the socket file's mode keeps this user
  // out, kRpcCallTimedOut, or kRpcServerUnavailable.
  int32_t ConnectSocket(const CRpcBinding& binding, SocketWaiter& waiter) {
    m_isLocal = binding.protseq == RpcProtseq::kLocal;
    if (m_isLocal) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = LocalEndpointPath(binding.endpoint);
      if (path.empty() || path.size() >= sizeof address.sun_path) return kRpcServerUnavailable;
      std::memcpy(address.sun_path, path.data(), path.size());
      const int error = ConnectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address, waiter);
      if (error == EACCES || error == EPERM) return kRpcAccessDenied;
      return error == 0 ? kRpcOk : ConnectFailure(error, waiter);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(binding.networkAddress.c_str(), binding.endpoint.c_str(), &hints, &found) != 0) {
      return kRpcServerUnavailable;
    }
    int error = ECONNREFUSED;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      Discard(waiter);
      error = ConnectTo(entry->ai_family, entry->ai_addr, entry->ai_addrlen, waiter);
      if (error == 0 || waiter.TimedOut()) break;
    }
    freeaddrinfo(found);
    if (error != 0) return ConnectFailure(error, waiter);
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return kRpcOk;
  }

  static int32_t ConnectFailure(int /*error*/, const SocketWaiter& waiter) {
    return waiter.TimedOut() ? kRpcCallTimedOut : kRpcServerUnavailable;
  }

  // Connects a new non-blocking socket; 0 or the errno of the failure.
  int ConnectTo(int family, const sockaddr* address, socklen_t size, SocketWaiter& waiter) {
    m_fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return errno;
    if (connect(m_fd, address, size) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    if (!waiter.Wait(m_fd, true)) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }

  // Header and payload in one sendmsg (as far as the socket takes them);
  // the bytes written, all of them unless the connection broke.
  size_t WriteFrame(RpcFrameHeader header, std::string_view payload, SocketWaiter& waiter) {
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    const size_t total = bytes.size() + payload.size();
    size_t done = 0;
    while (done < total) {
      iovec parts[2];
      int count = 0;
      if (done < bytes.size()) {
        parts[count++] = {const_cast<uint8_t*>(bytes.data()) + done, bytes.size() - done};
        parts[count++] = {const_cast<char*>(payload.data()), payload.size()};
      } else {
        parts[count++] = {const_cast<char*>(payload.data()) + (done - bytes.size()), total - done};
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      const ssize_t n = sendmsg(m_fd, &message, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waiter.Wait(m_fd, true)) break;
      } else {
        break;
      }
    }
    return done;
  }

  // Reads into `buffer` what has come, waiting for at least one byte;
  // false at the connection's end, its failure or the waiter's.
  bool ReceiveSome(char* buffer, size_t capacity, size_t* got, SocketWaiter& waiter) {
    for (;;) {
      const ssize_t n = recv(m_fd, buffer, capacity, 0);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!waiter.Wait(m_fd, false)) return false;
    }
  }

  // One recv brings a whole answer of the usual size; only a larger payload
  // is read on into *payload. The server sends nothing unasked, so bytes
  // beyond the frame break the protocol.
  bool ReadFrame(RpcFrameHeader* header, std::string* payload, SocketWaiter& waiter) {
    std::array<char, kReadChunkBytes> chunk;
    size_t got = 0;
    while (got < kRpcFrameHeaderBytes) {
      size_t n = 0;
      if (!ReceiveSome(chunk.data() + got, chunk.size() - got, &n, waiter)) return false;
      got += n;
    }
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(chunk.data()), kRpcMaxPayloadBytes,
                          header) != RpcFrameError::kNone ||
        got > kRpcFrameHeaderBytes + header->payloadBytes) {
      m_protocolError = true;
      return false;
    }
    const size_t early = got - kRpcFrameHeaderBytes;
    payload->assign(chunk.data() + kRpcFrameHeaderBytes, early);
    payload->resize(header->payloadBytes);
    for (size_t have = early; have < payload->size();) {
      size_t n = 0;
      if (!ReceiveSome(payload->data() + have, payload->size() - have, &n, waiter)) return false;
      have += n;
    }
    return true;
  }

  static constexpr size_t kReadChunkBytes = 4096;

  int m_fd = -1;
  bool m_isLocal = false;
  uint32_t m_lastCallId = 0;
  bool m_usable = true;
  bool m_protocolError = false;
};

namespace {
const RpcLoopHooks* g_loopHooks = nullptr;

// A fiber that waits for one event of its loop; whoever sees it first sets
// `over` and resumes the fiber, and no one touches it after.
struct FiberWait {
  void* loop = nullptr;
  void* fiber = nullptr;
  bool over = false;

  static void End(void* self) {
    auto* wait = static_cast<FiberWait*>(self);
    wait->over = true;
    g_loopHooks->resume(wait->loop, wait->fiber);
  }
  void Suspend() {
    while (!over) g_loopHooks->suspend();
  }
};

}  // namespace

void SetRpcLoopHooks(const RpcLoopHooks* hooks) { g_loopHooks = hooks; }

bool PauseOnLoop(int milliseconds) {
  if (g_loopHooks == nullptr) return false;
  void* loop = g_loopHooks->currentLoop();
  if (loop == nullptr) return false;
  FiberWait pause{loop, g_loopHooks->currentFiber()};
  g_loopHooks->after(loop, milliseconds, &FiberWait::End, &pause);
  pause.Suspend();
  return true;
}

// The calls of one loop: one connection that carries them all, the
// requests of the loop's turn written together, the answers read as they
// come and handed to the fibers that wait for them. Only the loop's thread
// touches it, from its handlers and fibers: nothing here ever blocks it.
//
// Every call waits until its deadline at most: a sweep that runs while any
// call waits ends those past theirs (kRpcCallTimedOut), and the answer that
// comes for one of them later is read and dropped. Opening the connection
// is one of the calls' waits too: its fiber connects without blocking, the
// calls of other fibers queue behind it meanwhile, and all of them fail
// together when it cannot be had.
struct CRpcClientTransport::LoopPipe {
  struct Waiting {
    void* fiber = nullptr;
    uint16_t opnum = 0;
    std::string* reply = nullptr;
    std::chrono::steady_clock::time_point deadline;
    int32_t status = kRpcCallFailed;
    bool done = false;
  };

  // The opening fiber's wait for its socket, ended by the socket or by the
  // sweep at its deadline.
  class ConnectWaiter : public SocketWaiter {
   public:
    ConnectWaiter(LoopPipe* pipe, std::chrono::steady_clock::time_point deadline)
        : m_pipe(pipe), m_deadline(deadline) {}
    bool Wait(int fd, bool forWriting) override {
      if (m_timedOut || std::chrono::steady_clock::now() >= m_deadline) {
        m_timedOut = true;
        return false;
      }
      m_fd = fd;
      m_ready = false;
      m_armed = true;
      m_wait = FiberWait{m_pipe->loop, g_loopHooks->currentFiber()};
      m_pipe->connectWait = this;
      (forWriting ? g_loopHooks->whenWritable : g_loopHooks->whenReadable)(m_pipe->loop, fd, &ConnectWaiter::Ready,
                                                                          m_pipe);
      m_pipe->ArmSweep();
      try {
        m_wait.Suspend();
      } catch (...) {
        // The fiber is unwound (destroyed at stop): the wait ends with it.
        m_armed = false;
        m_pipe->connectWait = nullptr;
        g_loopHooks->forget(m_pipe->loop, fd);
        throw;
      }
      m_pipe->connectWait = nullptr;
      return m_ready;
    }
    bool TimedOut() const override { return m_timedOut; }
    // A descriptor whose wait ran keeps the loop's watch until forgotten.
    void Closing(int fd) override {
      if (fd == m_fd) g_loopHooks->forget(m_pipe->loop, fd);
    }

    // The socket is ready (the pipe's watch ran), unless the sweep ended
    // the wait first.
    static void Ready(void* pipe) {
      ConnectWaiter* self = static_cast<LoopPipe*>(pipe)->connectWait;
      if (self == nullptr || !self->m_armed) return;
      self->m_armed = false;
      self->m_ready = true;
      FiberWait::End(&self->m_wait);
    }
    // From the sweep: ends the wait once the deadline passed.
    void Expire(std::chrono::steady_clock::time_point now) {
      if (!m_armed || now < m_deadline) return;
      m_armed = false;
      m_timedOut = true;
      g_loopHooks->forget(m_pipe->loop, m_fd);
      FiberWait::End(&m_wait);
    }
    bool Armed() const { return m_armed; }

   private:
    LoopPipe* m_pipe;
    std::chrono::steady_clock::time_point m_deadline;
    FiberWait m_wait;
    int m_fd = -1;
    bool m_armed = false;
    bool m_ready = false;
    bool m_timedOut = false;
  };

  void* loop = nullptr;
  std::unique_ptr<Connection> connection;
  bool connecting = false;  // a fiber is opening the connection
  ConnectWaiter* connectWait = nullptr;
  uint32_t lastCallId = 0;
  std::string out;
  std::string in;
  std::map<uint32_t, Waiting*> waiting;
  std::set<uint32_t> abandoned;  // calls past their deadline whose answers may still come
  bool flushQueued = false;
  bool watching = false;
  bool sweepArmed = false;

  static void Flush(void* self) { static_cast<LoopPipe*>(self)->FlushNow(); }
  static void Readable(void* self) { static_cast<LoopPipe*>(self)->ReadNow(); }
  static void Sweep(void* self) { static_cast<LoopPipe*>(self)->SweepNow(); }

  // Queues a request (behind the opening of the connection, when that is
  // under way); the first of a turn asks the loop to flush at the turn's
  // end. False when there is no connection (the caller opens one).
  bool Queue(RpcInterfaceVersion version, uint16_t opnum, std::string_view request, Waiting* call) {
    if (connection == nullptr && !connecting) return false;
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = RpcFrameType::kRequest;
    header.opnum = opnum;
    header.callId = ++lastCallId;
    header.payloadBytes = static_cast<uint32_t>(request.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.append(request.data(), request.size());
    waiting[header.callId] = call;
    if (connection != nullptr) QueueFlush();
    ArmSweep();
    return true;
  }

  // A call whose fiber is unwound while it waits (destroyed at stop): its
  // answer, should one come, is dropped.
  void Withdraw(Waiting* call) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->second != call) continue;
      abandoned.insert(it->first);
      waiting.erase(it);
      return;
    }
  }

  // The opening fiber's connection, or its failure: the requests queued
  // behind it leave now, or fail with `status` (nothing of them was sent).
  void Opened(std::unique_ptr<Connection> opened, int32_t status) {
    connecting = false;
    if (opened != nullptr) {
      connection = std::move(opened);
      if (!out.empty()) QueueFlush();
      return;
    }
    ResumeAll(FailAll(status));
  }

  void FlushNow() {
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
    if (broken) return ResumeAll(FailAll(kRpcCallFailed));
    out.erase(0, done);
    // A service that reads slowly (or not at all) leaves the rest for
    // when its socket takes more; the loop never waits for it.
    if (!out.empty()) {
      flushQueued = true;
      g_loopHooks->whenWritable(loop, fd, &LoopPipe::Flush, this);
    }
    Watch();
  }

  void ReadNow() {
    watching = false;
    if (connection == nullptr) return;
    std::vector<Waiting*> ready;
    // Answers that came before the connection ended are answers: a count
    // the service took must not be asked again.
    const bool open = Receive();
    if (!TakeAnswers(&ready) || !open) {
      std::vector<Waiting*> failed = FailAll(kRpcCallFailed);
      ready.insert(ready.end(), failed.begin(), failed.end());
    } else {
      Watch();
    }
    // Resumed once the pipe is sound again: a fiber may call again, or end.
    ResumeAll(ready);
  }

  void SweepNow() {
    sweepArmed = false;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Waiting*> late;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (now < it->second->deadline) {
        ++it;
        continue;
      }
      it->second->status = kRpcCallTimedOut;
      it->second->done = true;
      late.push_back(it->second);
      // Its request may still leave (it waits behind the opening, or in
      // `out`): the answer it gets is dropped.
      abandoned.insert(it->first);
      it = waiting.erase(it);
    }
    if (connectWait != nullptr) connectWait->Expire(now);
    ArmSweep();
    ResumeAll(late);
  }

  // The sweep runs while a call or the opening waits.
  void ArmSweep() {
    if (sweepArmed || (waiting.empty() && (connectWait == nullptr || !connectWait->Armed()))) return;
    sweepArmed = true;
    g_loopHooks->after(loop, kSweepMilliseconds, &LoopPipe::Sweep, this);
  }

 private:
  // How far past its deadline a call may wait at most: a tenth of the
  // usual deadline, so a sweep costs nothing beside the calls.
  static constexpr int kSweepMilliseconds = 100;

  void QueueFlush() {
    if (flushQueued) return;
    flushQueued = true;
    g_loopHooks->atTurnEnd(loop, &LoopPipe::Flush, this);
  }

  void Watch() {
    if (watching || (waiting.empty() && abandoned.empty()) || connection == nullptr) return;
    watching = true;
    g_loopHooks->whenReadable(loop, connection->NativeHandle(), &LoopPipe::Readable, this);
  }

  // Reads what the socket holds; false when the connection ended.
  bool Receive() {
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

  // Hands each whole answer to its call, and drops those of calls past
  // their deadline; false when the stream breaks the protocol (an answer
  // no call asked for included).
  bool TakeAnswers(std::vector<Waiting*>* ready) {
    size_t used = 0;
    while (in.size() - used >= kRpcFrameHeaderBytes) {
      RpcFrameHeader header;
      if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in.data() + used), kRpcMaxPayloadBytes, &header) !=
          RpcFrameError::kNone) {
        return false;
      }
      if (in.size() - used - kRpcFrameHeaderBytes < header.payloadBytes) break;
      const size_t payloadAt = used + kRpcFrameHeaderBytes;
      used = payloadAt + header.payloadBytes;
      if (abandoned.erase(header.callId) != 0) continue;  // came too late
      const auto it = waiting.find(header.callId);
      if (it == waiting.end() || it->second->opnum != header.opnum) return false;
      Waiting* call = it->second;
      waiting.erase(it);
      std::string payload = in.substr(payloadAt, header.payloadBytes);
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

  // The connection broke (or never came): every waiting call fails with
  // `status` (returned, to be resumed once the pipe is sound), and the next
  // call opens another connection.
  std::vector<Waiting*> FailAll(int32_t status) {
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
    abandoned.clear();
    std::vector<Waiting*> failed;
    for (auto& [id, call] : waiting) {
      call->status = status;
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
  // The web host's extensions wait for the service until its deadline on
  // their workers too; other programs' calls take as long as they take.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (g_loopHooks != nullptr) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_loopHooks->callDeadlineMilliseconds());
  }
  CBlockingWaiter waiter(deadline);
  for (;;) {
    std::unique_ptr<Connection> connection = TakeIdle();
    const bool pooled = connection != nullptr;
    if (!pooled) {
      const int32_t status = Connect(&connection, waiter);
      if (status != kRpcOk) return status;
    }
    const int32_t status = connection->Call(m_version, opnum, request, reply, waiter);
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
  call.deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(g_loopHooks->callDeadlineMilliseconds());
  if (!pipe->Queue(m_version, opnum, request, &call)) {
    // This fiber opens the loop's connection; the calls of the loop's other
    // fibers queue behind it meanwhile.
    pipe->connecting = true;
    LoopPipe::ConnectWaiter waiter(pipe, call.deadline);
    std::unique_ptr<Connection> opened;
    int32_t status = kRpcCallFailed;
    try {
      status = Connect(&opened, waiter);
    } catch (...) {
      pipe->Opened(nullptr, kRpcCallFailed);
      throw;
    }
    pipe->Opened(status == kRpcOk ? std::move(opened) : nullptr, status);
    if (status != kRpcOk) return status;
    pipe->Queue(m_version, opnum, request, &call);
  }
  try {
    while (!call.done) g_loopHooks->suspend();
  } catch (...) {
    pipe->Withdraw(&call);
    throw;
  }
  return call.status;
}

void CRpcClientTransport::Reset() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->haveBindings = false;
  m_shared->bindings = {};
  m_shared->idle.clear();
}

int32_t CRpcClientTransport::Connect(std::unique_ptr<Connection>* connection, SocketWaiter& waiter) {
  CRpcBindingSet known;
  bool haveKnown = false;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    haveKnown = m_shared->haveBindings;
    if (haveKnown) known = m_shared->bindings;
  }
  if (haveKnown) {
    const int32_t status = ConnectAny(known, connection, waiter);
    if (status == kRpcOk || status == kRpcCallTimedOut) return status;
  }
  // Nothing known answers: the server may have started since, or moved.
  CRpcBindingSet fresh;
  const int32_t status = Resolve(&fresh);
  if (status != kRpcOk) return status;
  return ConnectAny(fresh, connection, waiter);
}

int32_t CRpcClientTransport::ConnectAny(const CRpcBindingSet& set, std::unique_ptr<Connection>* connection,
                                        SocketWaiter& waiter) {
  int32_t result = kRpcServerUnavailable;
  for (const CRpcBinding& binding : set.bindings) {
    auto candidate = std::make_unique<Connection>();
    const int32_t status = candidate->Open(binding, set.sharedKey, waiter);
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
