// The deadline a call carries from its caller to the server, so that the
// server neither runs nor counts a call whose caller has given up on it (as
// a gRPC deadline travels with its call and an expired call is dropped).
//
// The caller's side: a call ends by its caller's deadline (kRpcCallTimedOut)
// and is not sent once that has passed. The deadline is, on a plain thread,
// the earliest CRpcDeadlineScope around the call; else the deadline that
// the program hosting the caller gives the request it serves (the loop
// hooks' requestDeadline, rpc_loop_hooks.h: the web host gives each request
// a budget of its own); else there is none and the call takes as long as it
// takes.
//
// The wire: a request with a deadline carries this block (rpc_frame.h),
// both numbers little-endian:
//   offset  size
//    0      4     budget: the milliseconds the caller had left when it
//                 wrote the frame, rounded up
//    4      8     the deadline itself, in nanoseconds of the caller's
//                 steady clock (CLOCK_MONOTONIC, the clock of
//                 std::chrono::steady_clock)
//
// The server's side: a request's deadline is
//   - on a local socket, the caller's own: both ends read the one monotonic
//     clock of the machine, so whatever delayed the request counts, the
//     time it sat in the socket while the server was stopped included;
//   - over TCP, between machines whose clocks need not agree, the budget
//     counted from when the whole frame arrived at the server's socket (the
//     kernel's receive stamp, on the server's clock), so the time it sat
//     there, while the server was stopped or busy, counts too. The network's
//     transit is not subtracted: the server may take a call up after its
//     caller has given up by at most that time, and then runs and counts it
//     though the caller answered without it.
// The server takes a call up once it has a call slot for it (rpc_server.h):
// one that has expired by then is answered kRpcCallTimedOut and never
// dispatched. A procedure that waits for a lock of its own asks
// RpcServedCallExpired() once it holds it, and drops the call the same way.
// A call taken up in time runs to its end: a server stopped in the middle
// of one still counts it, though its answer may come too late.
#ifndef VELMORA_PLATFORM_RPC_RPC_CALL_DEADLINE_H_
#define VELMORA_PLATFORM_RPC_RPC_CALL_DEADLINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using RpcClock = std::chrono::steady_clock;

inline constexpr size_t kRpcDeadlineBlockBytes = 12;

// ---- The caller's side ----

// The deadline of the calls the caller makes now; nullopt: none.
std::optional<RpcClock::time_point> RpcCallerDeadline();

// The calls a plain thread makes inside the scope end by `deadline` (or an
// enclosing scope's, when that is earlier; none: by the enclosing scope's,
// if any). Not on a loop's fiber, whose
// calls take the deadline of the request the loop's host runs them for: a
// fiber suspends, and what it left in its thread would meet the loop's
// other fibers.
class CRpcDeadlineScope {
 public:
  explicit CRpcDeadlineScope(std::optional<RpcClock::time_point> deadline);
  ~CRpcDeadlineScope();
  CRpcDeadlineScope(const CRpcDeadlineScope&) = delete;
  CRpcDeadlineScope& operator=(const CRpcDeadlineScope&) = delete;

 private:
  std::optional<RpcClock::time_point> m_outer;
};

// Appends the block for `deadline`, written at `now`, to *frame.
void AppendDeadlineBlock(RpcClock::time_point deadline, RpcClock::time_point now, std::string* frame);

// ---- The server's side ----

// The deadline of a request whose frame holds `block` (its first
// kRpcDeadlineBlockBytes bytes) and arrived whole at `arrivedAt`, over a
// local socket or TCP as described above; nullopt when the block is too
// short.
std::optional<RpcClock::time_point> ServedCallDeadline(std::string_view block, bool localPeer,
                                                       RpcClock::time_point arrivedAt);

// Marks the call the current thread dispatches, for RpcServedCallExpired.
class CRpcServedCallScope {
 public:
  explicit CRpcServedCallScope(std::optional<RpcClock::time_point> deadline);
  ~CRpcServedCallScope();
  CRpcServedCallScope(const CRpcServedCallScope&) = delete;
  CRpcServedCallScope& operator=(const CRpcServedCallScope&) = delete;

 private:
  std::optional<RpcClock::time_point> m_outer;
};

// Whether the call this thread dispatches has a deadline that has passed:
// its caller has given up, and the procedure drops it (kRpcCallTimedOut).
// False outside a call, and for a call without a deadline.
bool RpcServedCallExpired();

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_CALL_DEADLINE_H_
