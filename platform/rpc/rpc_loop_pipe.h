// The calls of one event loop's fibers (rpc_loop_hooks.h) on one connection
// to the server: the requests of a loop turn leave together in one write
// once the turn has served what it had at hand, the answers are read as
// they come and handed, by call id, to the fibers that wait for them, and
// nothing here ever blocks the loop. A server woken once answers the whole
// turn: one wake-up on each side for many calls instead of one for each.
//
// Every call waits until its deadline at most (kRpcCallTimedOut): a sweep,
// armed for the earliest deadline while calls wait, first takes the answers
// that have come and then ends the calls past theirs; the answer that comes
// for one of them later is read and dropped. Opening the connection is one
// of the calls' waits too: its fiber connects without blocking, the calls
// of other fibers queue behind it meanwhile, and all of them fail together
// when it cannot be had. A lookup the opening needs (the bindings and their
// host names, rpc_endpoints.h) runs apart from the loop (the hooks'
// offLoop) while the fiber waits, by its deadline too.
//
// Thread-safety: only the loop's thread touches a pipe, from its handlers
// and fibers.
#ifndef VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_
#define VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_client_connection.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {

class CRpcLoopPipe {
 public:
  class COpening;
  // Opens a connection for the pipe, waiting through `opening`: kRpcOk with
  // *opened set, or the failure's status.
  using Opener = std::function<int32_t(std::unique_ptr<CRpcClientConnection>* opened, COpening& opening)>;

  // `loop` as the hooks know it. The pipe must outlive the loop's use of it
  // (a handler it armed may still run).
  CRpcLoopPipe(void* loop, RpcInterfaceVersion version, Opener open);
  ~CRpcLoopPipe();
  CRpcLoopPipe(const CRpcLoopPipe&) = delete;
  CRpcLoopPipe& operator=(const CRpcLoopPipe&) = delete;

  // On a fiber of the loop: one call, ended by `deadline` (none: it waits
  // for its answer or the connection's end). The statuses of
  // CRpcClientTransport::Call.
  int32_t Call(uint16_t opnum, std::string_view request, std::optional<RpcClock::time_point> deadline,
               std::string* reply);

  // The opening fiber's waits: for its socket (as a CRpcSocketWaiter) and
  // for work apart from the loop, each ended by the socket or the work, or
  // by the sweep at the deadline.
  class COpening : public CRpcSocketWaiter {
   public:
    COpening(CRpcLoopPipe* pipe, std::optional<RpcClock::time_point> deadline);
    bool Wait(int fd, bool forWriting) override;
    bool TimedOut() const override { return m_timedOut; }
    // A descriptor whose wait ran keeps the loop's watch until forgotten.
    void Closing(int fd) override;
    // Runs `work` apart from the loop and waits for it; false when the
    // deadline came first (the work runs on, and owns what it touches).
    bool RunOffLoop(std::function<void()> work);

   private:
    friend class CRpcLoopPipe;
    struct OffLoopJob;

    // Arms the wait and suspends the fiber until it ends.
    bool Suspend();
    // From the sweep: ends the wait once the deadline passed.
    void Expire(RpcClock::time_point now);
    // The wait ends without its event: the watch or the job let go.
    void Disarm();
    void End(bool ready);
    static void SocketReady(void* pipe);
    static void RunJob(void* job);
    static void JobDone(void* job);

    CRpcLoopPipe* m_pipe;
    std::optional<RpcClock::time_point> m_deadline;
    CFiberWait m_wait;
    int m_fd = -1;                 // the socket waited on, or -1
    OffLoopJob* m_job = nullptr;  // the work waited for, or nullptr
    bool m_armed = false;
    bool m_ready = false;
    bool m_timedOut = false;
  };

 private:
  struct Waiting {
    void* fiber = nullptr;
    uint16_t opnum = 0;
    std::string* reply = nullptr;
    std::optional<RpcClock::time_point> deadline;
    int32_t status = kRpcCallFailed;
    bool done = false;
  };

  // The calling fiber opens the connection, by `deadline`.
  int32_t Open(std::optional<RpcClock::time_point> deadline);
  void Queue(uint16_t opnum, std::string_view request, Waiting* call);
  void Withdraw(Waiting* call);
  void Opened(std::unique_ptr<CRpcClientConnection> opened, int32_t status);
  void FlushNow();
  void ReadNow();
  void SweepNow();
  // Hands the answers that have come to their calls (into *ready); false
  // when the connection ended or broke the protocol, and then every call
  // still waiting fails into *ready as well.
  void TakeWhatCame(std::vector<Waiting*>* ready);
  void ArmSweep(std::optional<RpcClock::time_point> deadline);
  std::optional<RpcClock::time_point> EarliestDeadline() const;
  void QueueFlush();
  void Watch();
  bool Receive();
  bool TakeAnswers(std::vector<Waiting*>* ready);
  std::vector<Waiting*> FailAll(int32_t status);
  void ResumeAll(const std::vector<Waiting*>& calls);

  static void Flush(void* self) { static_cast<CRpcLoopPipe*>(self)->FlushNow(); }
  static void Readable(void* self) { static_cast<CRpcLoopPipe*>(self)->ReadNow(); }
  static void Sweep(void* self);

  void* const m_loop;
  const RpcInterfaceVersion m_version;
  const Opener m_open;
  std::unique_ptr<CRpcClientConnection> m_connection;
  bool m_connecting = false;          // a fiber is opening the connection
  COpening* m_openingWait = nullptr;  // its wait, while one is armed
  uint32_t m_lastCallId = 0;
  std::string m_out;
  std::string m_in;
  std::map<uint32_t, Waiting*> m_waiting;
  std::set<uint32_t> m_abandoned;  // calls past their deadline whose answers may still come
  bool m_flushQueued = false;
  bool m_watching = false;
  // The time the sweep armed last runs at, until it is due.
  std::optional<RpcClock::time_point> m_sweepAt;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_LOOP_PIPE_H_
