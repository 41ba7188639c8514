// An accepted peer of the server (rpc_server.h), served on a thread of its
// own: it reads a request, has its call run and answers it, again, until the
// peer leaves, breaks the protocol or the server shuts the socket down. A
// peer may send many requests without waiting (a loop's pipe sends a turn's
// requests at once); they run one after another, in the order they came.
//
// What the batching holds back: the answers of requests that came in one
// read leave together, in one write that wakes the client once, instead of
// one write (and wake-up) each. An answer is held only while the next
// request is already whole in the buffer, so it waits for no more than the
// calls that came with it, and the held answers leave at the latest:
//   - when the next request is not whole at hand (before the thread reads
//     or waits for input),
//   - when they reach kHeldAnswersKeptBytes,
//   - before the thread waits for a call slot (they must not wait for a
//     slot as well),
//   - when the connection ends (a frame that ends it may follow requests
//     already answered).
//
// Only its thread reads or writes the socket; the server closes the fd only
// after the connection has left its list, so Shutdown (under the list's
// lock) never reaches a reused fd.
#ifndef VELMORA_PLATFORM_RPC_RPC_SERVER_CONNECTION_H_
#define VELMORA_PLATFORM_RPC_RPC_SERVER_CONNECTION_H_

#include <sys/socket.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_dispatcher.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_server.h"

namespace velmora {

class CRpcServerConnection;
using RpcServerConnections = std::list<std::unique_ptr<CRpcServerConnection>>;

// What a served connection asks of its server, on the connection's thread.
class IRpcCallRunner {
 public:
  // Takes a call slot for the call of `header` (when every slot is taken,
  // `caller`'s held answers leave first): the dispatcher to run the call
  // with, or null, with no slot taken, when its interface is not
  // registered.
  virtual IRpcDispatcher* BeginCall(const RpcFrameHeader& header, CRpcServerConnection& caller) = 0;
  // Runs the call's procedure: its status, and its reply payload in *reply.
  virtual int32_t RunCall(IRpcDispatcher* dispatcher, uint16_t opnum, std::string_view request,
                          std::string* reply) = 0;
  // Gives the call's slot back.
  virtual void EndCall() = 0;
  // The connection's last use of its server: from then on it may only be
  // joined.
  virtual void ConnectionEnded(RpcServerConnections::iterator connection) = 0;

 protected:
  ~IRpcCallRunner() = default;
};

class CRpcServerConnection {
 public:
  // Answers held at most, in bytes, before they leave.
  static constexpr size_t kHeldAnswersKeptBytes = 64 * 1024;

  // `server` and `options` must outlive the connection's thread.
  CRpcServerConnection(IRpcCallRunner& server, const CRpcServerOptions& options, int fd, std::string peer);
  // Joins the thread.
  ~CRpcServerConnection();
  CRpcServerConnection(const CRpcServerConnection&) = delete;
  CRpcServerConnection& operator=(const CRpcServerConnection&) = delete;

  // Starts the thread; `self` is the connection's place in its server's
  // list.
  void Start(RpcServerConnections::iterator self);
  // Ends the connection from outside: a blocked read sees the end of the
  // stream and a write fails, so the thread leaves.
  void Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

  // On the connection's thread: writes the answers held so far in one send
  // (more only for answers larger than the socket buffer); blocks while the
  // peer does not read. false when the connection failed.
  bool SendHeldAnswers();

 private:
  // What one read asks for: a banner request and its reply fit many times.
  static constexpr size_t kReadChunkBytes = 4096;
  enum class AtHand { kSome, kNone, kEnd };

  void Serve();
  bool ReadRequest(RpcFrameHeader* header, std::string_view* request, std::optional<RpcClock::time_point>* deadline);
  void DropFrame();
  bool ReceiveWaiting();
  AtHand ReceiveAtHand();
  bool Receive();
  void NoteArrival(msghdr& message);
  RpcClock::time_point ArrivedAt() const;
  bool Malformed(const char* reason);
  bool Answer(const RpcFrameHeader& header, std::string_view request, std::optional<RpcClock::time_point> deadline);
  void HoldAnswer(RpcFrameHeader header, std::string_view payload);
  bool NextRequestAtHand() const;

  IRpcCallRunner& m_server;
  const CRpcServerOptions& m_options;
  const int m_fd;
  const std::string m_peer;               // for log lines
  RpcServerConnections::iterator m_self;  // this connection's place in the server's list
  std::thread m_thread;
  bool m_isLocal = false;             // a Unix-domain socket (else TCP)
  std::string m_in;                   // received bytes: the current frame, then any early bytes of the next
  size_t m_inBytes = 0;               // how much of m_in holds received bytes
  size_t m_frameBytes = 0;            // the current frame's length, 0 before one is complete
  std::optional<timespec> m_arrival;  // TCP: when the bytes read last arrived, on the wall clock
  std::string m_out;                  // answers held to leave with the next ones (HoldAnswer)
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_SERVER_CONNECTION_H_
