#include "platform/rpc/rpc_client_transport.h"

#include <poll.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <mutex>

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

struct CRpcClientTransport::Shared {
  asio::io_context io;  // only for its sockets' synchronous operations
  std::mutex mutex;     // guards the fields below
  bool haveBindings = false;
  CRpcBindingSet bindings;
  std::vector<std::unique_ptr<Connection>> idle;
};

CRpcClientTransport::CRpcClientTransport(RpcInterfaceVersion version, RpcBindingResolver resolver)
    : m_version(version), m_resolver(std::move(resolver)), m_shared(std::make_unique<Shared>()) {}

CRpcClientTransport::~CRpcClientTransport() = default;

int32_t CRpcClientTransport::Call(uint16_t opnum, std::string_view request, std::string* reply) {
  if (request.size() > kRpcMaxPayloadBytes) return kRpcBadStubData;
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
