// The listening side of a server (rpc_server.h), on one I/O thread: it opens
// the endpoints (a local socket, and a TCP endpoint when one is asked for),
// accepts peers, and greets and checks each of them without blocking
// (rpc_server_handshake.h), so that a peer that has not been accepted costs
// no thread. An accepted peer's socket goes to `serve`.
//
// Thread-safe; `serve` runs on the I/O thread.
#ifndef VELMORA_PLATFORM_RPC_RPC_SERVER_LISTENER_H_
#define VELMORA_PLATFORM_RPC_RPC_SERVER_LISTENER_H_

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/rpc_auth_throttle.h"
#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_server.h"
#include "platform/rpc/rpc_server_handshake.h"

namespace velmora {

class CRpcServerListener final : private IRpcHandshakeHost {
 public:
  using ServeFn = std::function<void(int fd, std::string peer)>;

  // `options` must outlive the listener.
  CRpcServerListener(const CRpcServerOptions& options, ServeFn serve);
  // Stop.
  ~CRpcServerListener();
  CRpcServerListener(const CRpcServerListener&) = delete;
  CRpcServerListener& operator=(const CRpcServerListener&) = delete;

  // As CRpcServer::UseEndpoint and InquireBindings.
  int32_t UseEndpoint(const CRpcBinding& listenOn, std::string* why = nullptr);
  std::vector<CRpcBinding> InquireBindings() const;
  // Closes every endpoint and ends the handshakes under way: no peer is
  // handed on after. The socket files of the local endpoints closed, for
  // the caller to remove.
  std::vector<std::string> CloseEndpoints();
  // Ends the I/O thread.
  void Stop();

 private:
  using Acceptor = boost::asio::basic_socket_acceptor<boost::asio::generic::stream_protocol>;

  struct Listener {
    CRpcBinding listenOn;    // as the caller asked
    CRpcBinding exported;    // as InquireBindings reports it
    std::string socketPath;  // local endpoints: the file to remove on close
    std::shared_ptr<Acceptor> acceptor;
  };

  // Each sets *why when it fails.
  int32_t OpenLocal(const CRpcBinding& listenOn, Listener* listener, std::string* why);
  int32_t OpenTcp(const CRpcBinding& listenOn, Listener* listener, std::string* why);
  void Accept(std::shared_ptr<Acceptor> acceptor, bool isTcp);
  void AcceptLater(std::shared_ptr<Acceptor> acceptor, bool isTcp);

  // IRpcHandshakeHost, on the I/O thread.
  const CRpcServerOptions& Options() const override { return m_options; }
  CRpcAuthThrottle& AuthThrottle() override { return m_authThrottle; }
  void HandshakeEnded(const std::shared_ptr<CRpcServerHandshake>& handshake) override;
  void Serve(int fd, std::string peer) override { m_serve(fd, std::move(peer)); }

  const CRpcServerOptions& m_options;
  const ServeFn m_serve;
  boost::asio::io_context m_io;  // listening and handshakes only
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
  std::thread m_ioThread;

  mutable std::mutex m_mutex;  // guards m_listeners
  std::vector<Listener> m_listeners;

  std::set<std::shared_ptr<CRpcServerHandshake>> m_handshakes;  // I/O thread only
  CRpcAuthThrottle m_authThrottle;                              // I/O thread only
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_SERVER_LISTENER_H_
