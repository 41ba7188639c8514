// The calls of one event loop's fibers (rpc_loop_hooks.h) on one connection
// to the server: the requests of a loop turn leave together in one write
// once the turn has served what it had at hand, the answers are read as
// they come and handed, by call id, to the fibers that wait for them, and
// nothing here ever blocks the loop. A server woken once answers the whole
// turn: one wake-up on each side for many calls instead of one for each.
//
// A request is written into a frame when it leaves, not when it is queued:
// the budget a frame carries over TCP is what its call has left then, and
// a call that has ended by then (its deadline passed) sends nothing. What
// the socket does not take goes back to the queue, except the one frame the
// socket took a part of, whose rest must leave first and whole.
//
// Every call waits until its deadline at most (kRpcCallTimedOut): a sweep,
// armed at or before the earliest deadline while calls wait, and cancelled
// once none does, first takes the answers that have come and then ends the
// calls past theirs; the answer that comes for one of them later is read
// and dropped.
//
// Opening the connection is one of the calls' waits too: the fiber of the
// first call connects without blocking, by its own deadline, and the calls
// of other fibers queue behind it meanwhile. When the service cannot be
// had (refused, not there, not listed) they all fail with its status, as
// they never ran; when the opener gives up by its own deadline, the next
// call queued opens by its own instead. The lookup of the endpoints the
// opening may need (rpc_endpoint_lookup.h) runs apart from the loop (the
// hooks' offLoop) while the fiber waits, by its deadline too; one runs for
// the pipe at a time: an opening that finds one under way, begun for a
// call that has given up on it since, waits for that one instead of
// queuing another, unless the thread apart from the loop has skipped it
// already (one that nobody awaits when its turn comes does not run).
//
// A call whose connection breaks ends with kRpcCallFailed when the socket
// took its whole frame (the server may have run it), else with
// kRpcServerUnavailable (it never ran: a server runs only whole frames).
// A connection on which no call is in flight may have been closed by the
// service meanwhile (its idle limit): over TCP what came is read before a
// request goes into it, and a local socket refuses the whole write; either
// way the calls queued go on a new connection, which the first of them
// opens. A connection that never answered a call is not replaced so: a
// service that closes each one at once would be reopened without end.
//
// The pipe's states and their transitions (CheckState asserts the rules
// of each in debug builds after every change):
//   kClosed   no connection: nothing is sent, read, watched or owed, and
//             no call waits (the next call opens).
//   kOpening  `m_opener`'s fiber opens the connection; every waiting call
//             (the opener's included) is queued.
//   kOpen     `m_connection`. Each waiting call is queued (its frame has
//             not left), the one whose frame left in part (`m_partlySent`;
//             `m_out` holds exactly the rest), or sent. `m_abandoned` holds
//             the calls that ended after their frame began to leave, whose
//             answers may still come.
//
//   kClosed  --BeginOpening-->    kOpening  a call comes
//   kOpening --Opened-->          kOpen     the queued calls leave at the turn's end
//   kOpening --HandOverOpening--> kOpening  the opener gave up by its own deadline:
//                                           the next queued call opens by its own
//            --HandOverOpening--> kClosed   ... when none is queued
//   kOpening --OpeningFailed-->   kClosed   the service cannot be had: the calls fail
//   kOpen    --Break-->           kClosed   the connection broke: the calls fail
//   kOpen    --Reopen-->          kOpening  the service closed the idle connection
//
// Every state's calls move on by themselves (the liveness rules, asserted
// with the rest): on an open connection a flush is armed while live calls
// are queued, and a waiting call has a sweep at or before its deadline.
// The loop's waits on the connection: the pipe keeps them only for calls
// that wait, so that a loop that stops never waits for an answer no call
// awaits, nor to send the rest of a frame no call awaits, nor for a sweep:
//   `m_watching`           a readable wait is armed: some call waits;
//   `m_flushWhenWritable`  a writable wait is armed: the socket took only
//                          part of what there was to send, and some call
//                          waits;
//   `m_flushAtTurnEnd`     a flush is queued for the turn's end (it runs
//                          however the connection fares meanwhile);
//   `m_sweep`              the sweep's timer, while calls wait.
// Whatever drops the connection drops its waits with it (the hooks'
// forget), and both wait flags.
//
// Thread-safety: only the loop's thread touches a pipe, from its handlers
// and fibers.
#ifndef VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_
#define VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_client_connection.h"
#include "platform/rpc/rpc_endpoint_lookup.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {

class CRpcLoopPipe {
  // A lookup of the endpoints under way apart from the loop.
  struct LookupJob;

 public:
  class COpening;
  // Opens a connection for the pipe, waiting through `opening`: kRpcOk with
  // *opened set, or the failure's status.
  using Opener = std::function<int32_t(std::unique_ptr<CRpcClientConnection>* opened, COpening& opening)>;

  // `loop` as the hooks know it; `endpoints`, what the openings look up.
  // The pipe must outlive the loop's use of it (a handler it armed may
  // still run).
  CRpcLoopPipe(void* loop, RpcInterfaceVersion version, std::shared_ptr<CRpcEndpointLookup> endpoints,
               Opener open);
  ~CRpcLoopPipe();
  CRpcLoopPipe(const CRpcLoopPipe&) = delete;
  CRpcLoopPipe& operator=(const CRpcLoopPipe&) = delete;

  // On a fiber of the loop: one call, ended by `deadline` (none: it waits
  // for its answer or the connection's end). The statuses of
  // CRpcClientTransport::Call. `request` must stay valid until it returns.
  int32_t Call(uint16_t opnum, std::string_view request, std::optional<RpcClock::time_point> deadline,
               std::string* reply);

  // The opening fiber's waits: for its socket (as a CRpcSocketWaiter) and
  // for the lookup of the endpoints, each ended by the socket or the
  // lookup, or by the sweep at the deadline.
  class COpening : public CRpcSocketWaiter {
   public:
    COpening(CRpcLoopPipe* pipe, std::optional<RpcClock::time_point> deadline);
    bool Wait(int fd, bool forWriting) override;
    bool TimedOut() const override { return m_timedOut; }
    // A descriptor whose wait ran keeps the loop's watch until forgotten.
    void Closing(int fd) override;
    // The endpoints, looked up apart from the loop: the lookup's status,
    // kRpcCallTimedOut when the deadline came first, kRpcServerUnavailable
    // when the lookup could not run.
    int32_t LookUp(CRpcEndpoints* found);

   private:
    friend class CRpcLoopPipe;

    // Arms the wait and suspends the fiber until it ends.
    bool Suspend();
    // From the sweep: ends the wait once the deadline passed.
    void Expire(RpcClock::time_point now);
    // The wait ends without its event: the watch or the lookup let go.
    void Disarm();
    void End(bool ready);
    static void SocketReady(void* pipe);

    CRpcLoopPipe* m_pipe;
    std::optional<RpcClock::time_point> m_deadline;
    CFiberWait m_wait;
    int m_fd = -1;               // the socket waited on, or -1
    LookupJob* m_job = nullptr;  // the lookup waited for, or nullptr
    bool m_armed = false;
    bool m_ready = false;
    bool m_timedOut = false;
  };

 private:
  enum class State { kClosed, kOpening, kOpen };

  struct Waiting {
    uint32_t id = 0;
    void* fiber = nullptr;
    uint16_t opnum = 0;
    std::string_view request;  // the caller's, read when its frame is written
    std::string* reply = nullptr;
    std::optional<RpcClock::time_point> deadline;
    bool sent = false;  // the socket took its whole frame
    int32_t status = kRpcCallFailed;
    bool done = false;
  };
  using WaitingCalls = std::map<uint32_t, Waiting*>;

  // Queues a call behind the others: it leaves at the turn's end on an
  // open connection, else once the connection is open; the first call of
  // a closed pipe opens it.
  void Queue(Waiting* call);
  void Withdraw(Waiting* call);
  // The opener's fiber opens the connection, by its own deadline.
  void Open(Waiting* opener);
  // A connection no call uses may have ended meanwhile (the server's idle
  // limit, a restart). Over TCP a write into it may seem to succeed, and
  // its call would then count as one that may have run, so what came is
  // read first (late answers are dropped), and a connection that ended is
  // dropped before a request goes into it. A local socket refuses the
  // whole write instead (FlushNow).
  void TakeWhatCameWhileIdle();

  // The transitions (see the states above).
  void BeginOpening(Waiting* opener);
  void Opened(std::unique_ptr<CRpcClientConnection> opened);
  void HandOverOpening(int32_t status);
  void OpeningFailed(int32_t status);
  std::vector<Waiting*> Break();
  Waiting* Reopen();
  // The first call queued that still waits, or nullptr.
  Waiting* FirstQueued() const;
  // Lets go of the connection and of what was sent or read on it.
  void DropConnection();

  void FlushNow();
  // Writes the frames of the queued calls behind the rest in m_out, each
  // with the time its call has left now; calls past their deadline end
  // (into *ready) instead.
  void WriteQueued(std::vector<Waiting*>* ready);
  // The frames written for one send: about what a socket's buffer holds.
  static constexpr size_t kMostBytesPerWrite = 256 * 1024;
  enum class SendResult { kAllTaken, kFull, kBroken };
  // Sends m_out; *taken: the bytes the socket took.
  SendResult Send(size_t* taken);
  // Notes which frames the socket took of m_out (`rest` bytes of the frame
  // that left in part before, then the frames just written), whole or in
  // part; those it took nothing of go back to the queue.
  void NoteSent(size_t rest, size_t taken);
  void MarkSent(uint32_t callId);
  // Whether some waiting call's frame has left, whole or in part.
  bool AnyCallInFlight() const;

  void ReadNow();
  void SweepNow();
  // Hands the answers that have come to their calls (into *ready); when
  // the connection ended or broke the protocol, every call still waiting
  // fails into *ready as well.
  void TakeWhatCame(std::vector<Waiting*>* ready);
  bool Receive();
  bool TakeAnswers(std::vector<Waiting*>* ready);

  // Ends a call without its answer; an answer that may still come for it
  // is dropped.
  Waiting* GiveUp(WaitingCalls::iterator call, int32_t status);
  // Every waiting call fails with `status`; returned, to be resumed once
  // the pipe is sound again.
  std::vector<Waiting*> FailAll(int32_t status);
  void ResumeAll(const std::vector<Waiting*>& calls);

  void QueueFlush();
  // Keeps the loop's waits (on the connection, and the sweep) as long as
  // calls wait, and no longer.
  void Settle();
  void KeepWaitsForCalls();
  void Watch();
  void LetGo();
  void ArmSweep(std::optional<RpcClock::time_point> deadline);
  void CancelSweep();
  std::optional<RpcClock::time_point> EarliestDeadline() const;
  void CheckState() const;

  static void FlushAtTurnEnd(void* self);
  static void FlushWhenWritable(void* self);
  static void Readable(void* self) { static_cast<CRpcLoopPipe*>(self)->ReadNow(); }
  static void Sweep(void* self);
  static void RunLookup(void* job);
  static void LookupDone(void* job);

  void* const m_loop;
  const RpcInterfaceVersion m_version;
  const std::shared_ptr<CRpcEndpointLookup> m_endpoints;
  const Opener m_open;
  State m_state = State::kClosed;
  std::unique_ptr<CRpcClientConnection> m_connection;  // kOpen
  bool m_connectionAnswered = false;  // the connection has answered a call
  Waiting* m_opener = nullptr;        // kOpening: the call whose fiber opens
  COpening* m_openingWait = nullptr;  // its wait, while one is armed
  std::shared_ptr<LookupJob> m_lookup;  // the last lookup begun apart from the loop
  uint32_t m_lastCallId = 0;
  WaitingCalls m_waiting;  // by call id
  // The calls whose frames have not left, in call order; ended ones are
  // skipped when their turn comes.
  std::deque<uint32_t> m_queued;
  std::optional<uint32_t> m_partlySent;  // the call whose frame the socket took a part of
  std::string m_out;                     // the rest of that frame (during a flush: the frames to send)
  std::vector<std::pair<uint32_t, size_t>> m_writing;  // during a flush: each frame's call, and its end in m_out
  std::string m_in;                // answers read, up to the last whole one
  std::set<uint32_t> m_abandoned;  // calls that ended after their frame began to leave
  bool m_flushAtTurnEnd = false;     // see the states above
  bool m_flushWhenWritable = false;
  bool m_watching = false;
  void* m_sweep = nullptr;  // the sweep's timer, until it runs or is cancelled
  std::optional<RpcClock::time_point> m_sweepAt;  // and when it runs
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_
