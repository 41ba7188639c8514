#include "platform/rpc/rpc_loop_pipe.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <set>
#include <utility>

#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

const RpcLoopHooks& Hooks() { return *RpcLoopHooksInUse(); }

}  // namespace

// ---- The lookup apart from the loop ----

struct CRpcLoopPipe::LookupJob {
  LookupJob(std::shared_ptr<CRpcEndpointLookup> lookup, uint64_t number)
      : endpoints(std::move(lookup)), ticket(number) {}

  // Apart from the loop, when the job's turn comes: whether it runs. One
  // that no opening awaits then is skipped, for good.
  bool Begin() {
    int seen = course.load();
    for (;;) {
      const int next = seen == kAwaited ? kRunning : kSkipped;
      if (course.compare_exchange_weak(seen, next)) return next == kRunning;
    }
  }
  // On the loop: an opening waits for it from now on; false when it was
  // skipped already, and will bring nothing.
  bool Adopt() {
    int seen = course.load();
    while (seen == kUnawaited && !course.compare_exchange_weak(seen, kAwaited)) {
    }
    return seen != kSkipped;
  }
  // On the loop: its opening gave up on it.
  void Abandon() {
    int seen = kAwaited;
    course.compare_exchange_strong(seen, kUnawaited);
  }

  // The job's course, which the loop and the thread apart from it change.
  enum Course : int { kAwaited, kUnawaited, kRunning, kSkipped };
  std::atomic<int> course{kAwaited};
  const std::shared_ptr<CRpcEndpointLookup> endpoints;
  const uint64_t ticket;       // the lookup whose result it takes (CRpcEndpointLookup::Ask)
  COpening* waiter = nullptr;  // the loop's thread only
  // Set by LookupDone: on the loop's thread, or, once the loop has ended,
  // on the thread apart from it, when no pipe reads it any more.
  bool over = false;
  // Written apart from the loop; read on it once LookupDone ran.
  bool ran = false;
  int32_t status = kRpcServerUnavailable;
  CRpcEndpoints found;
};

void CRpcLoopPipe::RunLookup(void* job) {
  LookupJob& lookup = **static_cast<std::shared_ptr<LookupJob>*>(job);
  // A lookup whose call gave up before its turn came costs nothing.
  if (!lookup.Begin()) return;
  lookup.status = lookup.endpoints->Take(lookup.ticket, &lookup.found);
  lookup.ran = true;
}

void CRpcLoopPipe::LookupDone(void* job) {
  const std::unique_ptr<std::shared_ptr<LookupJob>> held(static_cast<std::shared_ptr<LookupJob>*>(job));
  LookupJob& lookup = **held;
  lookup.over = true;
  COpening* const waiter = std::exchange(lookup.waiter, nullptr);
  if (waiter == nullptr || !waiter->m_armed) return;
  waiter->m_job = nullptr;
  waiter->End(lookup.ran);
}

// ---- The opening fiber's waits ----

CRpcLoopPipe::COpening::COpening(CRpcLoopPipe* pipe, std::optional<RpcClock::time_point> deadline)
    : m_pipe(pipe), m_deadline(deadline) {}

bool CRpcLoopPipe::COpening::Wait(int fd, bool forWriting) {
  if (m_deadline && RpcClock::now() >= *m_deadline) m_timedOut = true;
  if (m_timedOut) return false;
  m_fd = fd;
  (forWriting ? Hooks().whenWritable : Hooks().whenReadable)(m_pipe->m_loop, fd, &COpening::SocketReady, m_pipe);
  return Suspend();
}

void CRpcLoopPipe::COpening::Closing(int fd) {
  if (fd == m_fd) Hooks().forget(m_pipe->m_loop, fd);
}

int32_t CRpcLoopPipe::COpening::LookUp(CRpcEndpoints* found) {
  if (m_deadline && RpcClock::now() >= *m_deadline) m_timedOut = true;
  if (m_timedOut) return kRpcCallTimedOut;
  // The one under way, whose call gave up on it, unless it was skipped.
  std::shared_ptr<LookupJob>& pending = m_pipe->m_lookup;
  if (pending == nullptr || pending->over || !pending->Adopt()) {
    pending = std::make_shared<LookupJob>(m_pipe->m_endpoints, m_pipe->m_endpoints->Ask());
    Hooks().offLoop(m_pipe->m_loop, &CRpcLoopPipe::RunLookup, &CRpcLoopPipe::LookupDone,
                    new std::shared_ptr<LookupJob>(pending));
  }
  const std::shared_ptr<LookupJob> job = pending;
  job->waiter = this;
  m_job = job.get();
  if (!Suspend()) return m_timedOut ? kRpcCallTimedOut : kRpcServerUnavailable;
  if (!job->ran) return kRpcServerUnavailable;
  *found = job->found;
  return job->status;
}

bool CRpcLoopPipe::COpening::Suspend() {
  m_ready = false;
  m_armed = true;
  m_wait = CFiberWait{m_pipe->m_loop, Hooks().currentFiber()};
  m_pipe->m_openingWait = this;
  m_pipe->ArmSweep(m_deadline);
  try {
    m_wait.Suspend();
  } catch (...) {
    // The fiber is unwound (destroyed at stop): the wait ends with it.
    if (m_armed) Disarm();
    m_pipe->m_openingWait = nullptr;
    throw;
  }
  m_pipe->m_openingWait = nullptr;
  return m_ready;
}

void CRpcLoopPipe::COpening::Expire(RpcClock::time_point now) {
  if (!m_armed || !m_deadline || now < *m_deadline) return;
  m_timedOut = true;
  Disarm();
  CFiberWait::End(&m_wait);
}

void CRpcLoopPipe::COpening::Disarm() {
  m_armed = false;
  if (m_job != nullptr) {
    // The lookup goes on without its call, and is not begun when its turn
    // comes only now; the next opening waits for it.
    m_job->waiter = nullptr;
    m_job->Abandon();
    m_job = nullptr;
  } else {
    Hooks().forget(m_pipe->m_loop, m_fd);
  }
}

void CRpcLoopPipe::COpening::End(bool ready) {
  m_armed = false;
  m_ready = ready;
  CFiberWait::End(&m_wait);
}

// The socket is ready (the pipe's watch ran), unless the sweep ended the
// wait first.
void CRpcLoopPipe::COpening::SocketReady(void* pipe) {
  COpening* self = static_cast<CRpcLoopPipe*>(pipe)->m_openingWait;
  if (self == nullptr || !self->m_armed || self->m_job != nullptr) return;
  self->End(true);
}

// ---- The pipe ----

CRpcLoopPipe::CRpcLoopPipe(void* loop, RpcInterfaceVersion version, std::shared_ptr<CRpcEndpointLookup> endpoints,
                           Opener open)
    : m_loop(loop), m_version(version), m_endpoints(std::move(endpoints)), m_open(std::move(open)) {}

CRpcLoopPipe::~CRpcLoopPipe() = default;

int32_t CRpcLoopPipe::Call(uint16_t opnum, std::string_view request, std::optional<RpcClock::time_point> deadline,
                           std::string* reply) {
  if (deadline && RpcClock::now() >= *deadline) return kRpcCallTimedOut;  // nothing sent
  Waiting call;
  call.fiber = Hooks().currentFiber();
  call.opnum = opnum;
  call.request = request;
  call.reply = reply;
  call.deadline = deadline;
  TakeWhatCameWhileIdle();
  Queue(&call);
  try {
    // Resumed once it ended, or to open the connection for the calls queued.
    while (!call.done) {
      if (m_opener == &call) {
        Open(&call);
      } else {
        Hooks().suspend();
      }
    }
  } catch (...) {
    Withdraw(&call);
    throw;
  }
  return call.status;
}

void CRpcLoopPipe::TakeWhatCameWhileIdle() {
  if (m_state != State::kOpen || !m_waiting.empty() || m_connection->IsLocal()) return;
  std::vector<Waiting*> none;  // nobody waits: nobody fails
  TakeWhatCame(&none);
  Settle();
  CheckState();
}

void CRpcLoopPipe::Queue(Waiting* call) {
  if (++m_lastCallId == 0) ++m_lastCallId;  // ids of calls still waiting are never reused
  call->id = m_lastCallId;
  m_waiting[call->id] = call;
  m_queued.push_back(call->id);
  ArmSweep(call->deadline);
  if (m_state == State::kOpen) QueueFlush();
  if (m_state == State::kClosed) BeginOpening(call);
  CheckState();
}

// A call whose fiber is unwound while it waits (destroyed at stop): its
// answer, should one come, is dropped.
void CRpcLoopPipe::Withdraw(Waiting* call) {
  // Unwound as it opened: the calls queued behind it never left.
  if (call == m_opener) return HandOverOpening(kRpcCallFailed);
  const auto it = m_waiting.find(call->id);
  if (it == m_waiting.end() || it->second != call) return;
  GiveUp(it, kRpcCallFailed);
  Settle();
  CheckState();
}

void CRpcLoopPipe::Open(Waiting* opener) {
  COpening opening(this, opener->deadline);
  std::unique_ptr<CRpcClientConnection> opened;
  const int32_t status = m_open(&opened, opening);
  if (status == kRpcOk) return Opened(std::move(opened));
  // The opener's deadline is its own: the calls behind it keep theirs.
  if (opening.TimedOut() || status == kRpcCallTimedOut) return HandOverOpening(status);
  OpeningFailed(status);
}

void CRpcLoopPipe::BeginOpening(Waiting* opener) {
  assert(m_state == State::kClosed);
  m_state = State::kOpening;
  m_opener = opener;
}

void CRpcLoopPipe::Opened(std::unique_ptr<CRpcClientConnection> opened) {
  assert(m_state == State::kOpening && opened != nullptr);
  m_state = State::kOpen;
  m_opener = nullptr;
  m_connection = std::move(opened);
  m_connectionAnswered = false;
  QueueFlush();
  CheckState();
}

// The opener ends with `status` (it is past its deadline, or unwound); the
// next call queued opens in its stead, on its own fiber and by its own
// deadline.
void CRpcLoopPipe::HandOverOpening(int32_t status) {
  assert(m_state == State::kOpening);
  const uint32_t openerId = m_opener->id;
  m_opener = nullptr;
  m_state = State::kClosed;
  if (const auto it = m_waiting.find(openerId); it != m_waiting.end()) GiveUp(it, status);
  Waiting* next = FirstQueued();
  if (next != nullptr) {
    BeginOpening(next);
  } else {
    m_queued.clear();  // of calls that ended
  }
  Settle();
  CheckState();
  if (next != nullptr) Hooks().resume(m_loop, next->fiber);
}

// The service could not be had: the opener and every call queued behind
// it end with its status (none of them left).
void CRpcLoopPipe::OpeningFailed(int32_t status) {
  assert(m_state == State::kOpening);
  Waiting* const opener = std::exchange(m_opener, nullptr);
  m_state = State::kClosed;
  std::vector<Waiting*> failed = FailAll(status);
  std::erase(failed, opener);  // its own fiber runs
  Settle();
  CheckState();
  ResumeAll(failed);
}

// The connection broke: it is dropped, and every waiting call fails
// (returned, to be resumed once the pipe is sound again).
std::vector<CRpcLoopPipe::Waiting*> CRpcLoopPipe::Break() {
  assert(m_state == State::kOpen);
  DropConnection();
  m_state = State::kClosed;
  m_queued.clear();
  std::vector<Waiting*> failed;
  for (auto& [id, call] : m_waiting) {
    // The server runs only whole frames: a call whose frame did not leave
    // whole never ran, and may be made again.
    call->status = call->sent ? kRpcCallFailed : kRpcServerUnavailable;
    call->done = true;
    failed.push_back(call);
  }
  m_waiting.clear();
  return failed;
}

// The service closed the connection while no call was in flight on it:
// the calls queued go on a new connection, which the first of them opens
// (returned, to be resumed once the pipe is sound again); none left: the
// pipe is closed.
CRpcLoopPipe::Waiting* CRpcLoopPipe::Reopen() {
  assert(m_state == State::kOpen && !AnyCallInFlight());
  DropConnection();
  m_state = State::kClosed;
  Waiting* opener = FirstQueued();
  if (opener != nullptr) BeginOpening(opener);
  return opener;
}

CRpcLoopPipe::Waiting* CRpcLoopPipe::FirstQueued() const {
  for (const uint32_t callId : m_queued) {
    if (const auto it = m_waiting.find(callId); it != m_waiting.end()) return it->second;
  }
  return nullptr;
}

void CRpcLoopPipe::DropConnection() {
  // The loop drops its watch of the descriptor whether a wait is armed or
  // not: the next connection may get the same descriptor number, and a
  // watch kept under that number would wait on an epoll entry that closing
  // this socket removed, so its calls would never resume.
  Hooks().forget(m_loop, m_connection->NativeHandle());
  m_connection.reset();
  m_watching = false;
  m_flushWhenWritable = false;
  m_partlySent.reset();
  m_out.clear();
  m_in.clear();
  m_abandoned.clear();
  // The frames of the calls still queued are written anew on the next
  // connection; those of calls that ended are dropped.
  std::erase_if(m_queued, [&](uint32_t callId) { return m_waiting.count(callId) == 0; });
}

void CRpcLoopPipe::FlushAtTurnEnd(void* self) {
  auto* pipe = static_cast<CRpcLoopPipe*>(self);
  pipe->m_flushAtTurnEnd = false;
  pipe->FlushNow();
}

void CRpcLoopPipe::FlushWhenWritable(void* self) {
  auto* pipe = static_cast<CRpcLoopPipe*>(self);
  pipe->m_flushWhenWritable = false;
  pipe->FlushNow();
}

void CRpcLoopPipe::FlushNow() {
  if (m_state != State::kOpen) return;
  std::vector<Waiting*> ready;
  Waiting* opener = nullptr;
  SendResult sent = SendResult::kAllTaken;
  size_t takenInAll = 0;
  do {
    const size_t rest = m_out.size();
    WriteQueued(&ready);
    size_t taken = 0;
    sent = Send(&taken);
    NoteSent(rest, taken);
    takenInAll += taken;
  } while (sent == SendResult::kAllTaken && !m_queued.empty());
  if (sent == SendResult::kBroken && takenInAll == 0 && m_connectionAnswered && !AnyCallInFlight()) {
    // Refused whole with no call in flight (a socket that took nothing
    // marked none sent): the service closed the connection (its idle
    // limit), and is no less there for it.
    opener = Reopen();
  } else if (sent == SendResult::kBroken) {
    const std::vector<Waiting*> failed = Break();
    ready.insert(ready.end(), failed.begin(), failed.end());
  } else if (sent == SendResult::kFull && !m_waiting.empty()) {
    // A server that reads slowly (or not at all) leaves the rest for when
    // its socket takes more; the loop never waits for it.
    m_flushWhenWritable = true;
    Hooks().whenWritable(m_loop, m_connection->NativeHandle(), &CRpcLoopPipe::FlushWhenWritable, this);
  }
  Settle();
  CheckState();
  if (opener != nullptr) Hooks().resume(m_loop, opener->fiber);
  ResumeAll(ready);
}

void CRpcLoopPipe::WriteQueued(std::vector<Waiting*>* ready) {
  const RpcClock::time_point now = RpcClock::now();
  size_t used = 0;
  // No more at once than a socket takes: a server that reads slowly would
  // leave most of it to be written anew.
  for (; used < m_queued.size() && m_out.size() < kMostBytesPerWrite; ++used) {
    const uint32_t callId = m_queued[used];
    const auto it = m_waiting.find(callId);
    if (it == m_waiting.end()) continue;  // ended before it left: nothing of it is sent
    Waiting* call = it->second;
    if (call->deadline && now >= *call->deadline) {
      ready->push_back(GiveUp(it, kRpcCallTimedOut));
      continue;
    }
    AppendRequestFrame(m_version, call->opnum, callId, call->request, call->deadline, now, &m_out);
    m_writing.emplace_back(callId, m_out.size());
  }
  m_queued.erase(m_queued.begin(), m_queued.begin() + static_cast<std::ptrdiff_t>(used));
}

CRpcLoopPipe::SendResult CRpcLoopPipe::Send(size_t* taken) {
  const int fd = m_connection->NativeHandle();
  while (*taken < m_out.size()) {
    const ssize_t n = ::send(fd, m_out.data() + *taken, m_out.size() - *taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendResult::kFull;
    if (n <= 0) return SendResult::kBroken;
    *taken += static_cast<size_t>(n);
  }
  return SendResult::kAllTaken;
}

void CRpcLoopPipe::NoteSent(size_t rest, size_t taken) {
  if (m_partlySent && taken >= rest) {
    MarkSent(*m_partlySent);
    m_partlySent.reset();
  }
  size_t begun = rest;  // m_out up to the end of the last frame the socket took any of
  size_t next = 0;
  for (; next < m_writing.size() && begun < taken; ++next) {
    const auto [callId, end] = m_writing[next];
    begun = end;
    if (end <= taken) {
      MarkSent(callId);
    } else {
      m_partlySent = callId;
    }
  }
  // The frames the socket took nothing of are written anew when it takes
  // more, with the time their calls have left then.
  for (size_t i = m_writing.size(); i > next; --i) m_queued.push_front(m_writing[i - 1].first);
  m_writing.clear();
  m_out.resize(begun);
  m_out.erase(0, taken);
}

void CRpcLoopPipe::MarkSent(uint32_t callId) {
  const auto it = m_waiting.find(callId);
  if (it != m_waiting.end()) it->second->sent = true;
}

bool CRpcLoopPipe::AnyCallInFlight() const {
  if (m_partlySent && m_waiting.count(*m_partlySent) != 0) return true;
  return std::any_of(m_waiting.begin(), m_waiting.end(), [](const auto& entry) { return entry.second->sent; });
}

void CRpcLoopPipe::ReadNow() {
  m_watching = false;
  if (m_state != State::kOpen) return;
  std::vector<Waiting*> ready;
  TakeWhatCame(&ready);
  Settle();
  CheckState();
  // Resumed once the pipe is sound again: a fiber may call again, or end.
  ResumeAll(ready);
}

void CRpcLoopPipe::TakeWhatCame(std::vector<Waiting*>* ready) {
  // Answers that came before the connection ended are answers: a count
  // the server took must not be asked again.
  const bool open = Receive();
  if (!TakeAnswers(ready) || !open) {
    const std::vector<Waiting*> failed = Break();
    ready->insert(ready->end(), failed.begin(), failed.end());
  }
}

void CRpcLoopPipe::Sweep(void* self) {
  auto* pipe = static_cast<CRpcLoopPipe*>(self);
  pipe->m_sweep = nullptr;
  pipe->m_sweepAt.reset();
  pipe->SweepNow();
}

void CRpcLoopPipe::SweepNow() {
  std::vector<Waiting*> ready;
  // An answer that reached the socket by its call's deadline is the
  // call's, though the loop had not read it yet: the server ran the call
  // in time, and counted it.
  if (m_state == State::kOpen) TakeWhatCame(&ready);
  const auto now = RpcClock::now();
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    const auto next = std::next(it);
    // The opener's wait ends by the same deadline, and its fiber with it.
    if (it->second != m_opener && it->second->deadline && now >= *it->second->deadline) {
      ready.push_back(GiveUp(it, kRpcCallTimedOut));
    }
    it = next;
  }
  ArmSweep(EarliestDeadline());
  Settle();
  CheckState();
  // The opener's fiber resumes, as the others do, once the pipe is sound.
  if (m_openingWait != nullptr) m_openingWait->Expire(now);
  ResumeAll(ready);
}

// A sweep at `deadline`, unless one is armed for that time or earlier; one
// armed for later is cancelled.
void CRpcLoopPipe::ArmSweep(std::optional<RpcClock::time_point> deadline) {
  if (!deadline || (m_sweep != nullptr && *m_sweepAt <= *deadline)) return;
  CancelSweep();
  const int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - RpcClock::now()).count();
  m_sweepAt = *deadline;
  m_sweep = Hooks().after(m_loop, static_cast<int>(std::clamp<int64_t>(wait, 0, INT_MAX)), &CRpcLoopPipe::Sweep, this);
}

void CRpcLoopPipe::CancelSweep() {
  if (m_sweep == nullptr) return;
  Hooks().cancel(m_loop, std::exchange(m_sweep, nullptr));
  m_sweepAt.reset();
}

std::optional<RpcClock::time_point> CRpcLoopPipe::EarliestDeadline() const {
  std::optional<RpcClock::time_point> earliest;
  for (const auto& [id, call] : m_waiting) {
    if (call->deadline && (!earliest || *call->deadline < *earliest)) earliest = call->deadline;
  }
  return earliest;
}

void CRpcLoopPipe::QueueFlush() {
  // A writable wait armed sends what is queued too, behind the rest it
  // waits to send.
  if (m_flushAtTurnEnd || m_flushWhenWritable) return;
  m_flushAtTurnEnd = true;
  Hooks().atTurnEnd(m_loop, &CRpcLoopPipe::FlushAtTurnEnd, this);
}

void CRpcLoopPipe::Settle() {
  if (m_state == State::kOpen) KeepWaitsForCalls();
  // A sweep for calls answered long ago would keep a stopping loop waiting.
  if (m_waiting.empty()) CancelSweep();
}

void CRpcLoopPipe::KeepWaitsForCalls() {
  if (m_waiting.empty()) {
    LetGo();
  } else {
    Watch();
  }
}

void CRpcLoopPipe::Watch() {
  if (m_watching) return;
  m_watching = true;
  Hooks().whenReadable(m_loop, m_connection->NativeHandle(), &CRpcLoopPipe::Readable, this);
}

// No call waits: the loop keeps no wait on the connection for answers no
// call awaits, nor for room to send the rest of a frame no call awaits
// (the next flush sends it first), so that a loop that stops never waits
// for a service that stopped answering. The socket keeps what comes
// meanwhile, and the next call's reads drop it.
void CRpcLoopPipe::LetGo() {
  if (!m_watching && !m_flushWhenWritable) return;
  Hooks().forget(m_loop, m_connection->NativeHandle());
  m_watching = false;
  m_flushWhenWritable = false;
}

// Reads what the socket holds; false when the connection ended.
bool CRpcLoopPipe::Receive() {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(m_connection->NativeHandle(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      m_in.append(chunk, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof chunk) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Hands each whole answer to its call, and drops those of calls that ended
// without theirs; false when the stream breaks the protocol (an answer no
// call asked for included).
bool CRpcLoopPipe::TakeAnswers(std::vector<Waiting*>* ready) {
  size_t used = 0;
  while (m_in.size() - used >= kRpcFrameHeaderBytes) {
    RpcFrameHeader header;
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data() + used), kRpcMaxPayloadBytes, &header) !=
        RpcFrameError::kNone) {
      return false;
    }
    if (m_in.size() - used - kRpcFrameHeaderBytes < header.payloadBytes) break;
    const size_t payloadAt = used + kRpcFrameHeaderBytes;
    used = payloadAt + header.payloadBytes;
    m_connectionAnswered = true;
    if (m_abandoned.erase(header.callId) != 0) continue;  // came too late
    const auto it = m_waiting.find(header.callId);
    if (it == m_waiting.end() || it->second->opnum != header.opnum || !it->second->sent) return false;
    Waiting* call = it->second;
    m_waiting.erase(it);
    std::string payload = m_in.substr(payloadAt, header.payloadBytes);
    if (header.type == RpcFrameType::kFault) {
      call->status = RpcFaultStatus(payload);
    } else if (header.type == RpcFrameType::kReply) {
      call->status = kRpcOk;
      *call->reply = std::move(payload);
    } else {
      call->status = kRpcProtocolError;
    }
    call->done = true;
    ready->push_back(call);
  }
  m_in.erase(0, used);
  return true;
}

CRpcLoopPipe::Waiting* CRpcLoopPipe::GiveUp(WaitingCalls::iterator call, int32_t status) {
  const uint32_t callId = call->first;
  Waiting* ended = call->second;
  if (ended->sent || m_partlySent == callId) m_abandoned.insert(callId);
  m_waiting.erase(call);
  ended->status = status;
  ended->done = true;
  return ended;
}

std::vector<CRpcLoopPipe::Waiting*> CRpcLoopPipe::FailAll(int32_t status) {
  m_queued.clear();
  std::vector<Waiting*> failed;
  for (auto& [id, call] : m_waiting) {
    call->status = status;
    call->done = true;
    failed.push_back(call);
  }
  m_waiting.clear();
  return failed;
}

void CRpcLoopPipe::ResumeAll(const std::vector<Waiting*>& calls) {
  for (Waiting* call : calls) Hooks().resume(m_loop, call->fiber);
}

void CRpcLoopPipe::CheckState() const {
#ifndef NDEBUG
  // Safety: each state holds what it says, and nothing more.
  assert((m_state == State::kOpen) == (m_connection != nullptr));
  assert((m_state == State::kOpening) == (m_opener != nullptr));
  if (m_state != State::kOpen) {
    assert(m_out.empty() && m_in.empty() && m_abandoned.empty() && !m_partlySent);
    assert(!m_watching && !m_flushWhenWritable);
  }
  assert(m_out.empty() != m_partlySent.has_value());
  assert(m_writing.empty());
  assert((m_sweep != nullptr) == m_sweepAt.has_value());
  // The loop waits only for calls that wait.
  assert(!m_watching || !m_waiting.empty());
  assert(!m_flushWhenWritable || !m_waiting.empty());
  assert(m_sweep == nullptr || !m_waiting.empty());

  // Liveness: every waiting call is where something moves it on.
  const std::set<uint32_t> queued(m_queued.begin(), m_queued.end());
  bool liveQueued = false;
  for (const auto& [callId, call] : m_waiting) {
    assert(!call->done && call->id == callId);
    assert(m_abandoned.count(callId) == 0);
    const bool isQueued = queued.count(callId) != 0;
    const bool partlySent = m_partlySent == callId;
    // Open: queued, partly sent or sent, one of them; else queued.
    assert(static_cast<int>(isQueued) + static_cast<int>(partlySent) + static_cast<int>(call->sent) == 1);
    assert(m_state == State::kOpen || isQueued);
    liveQueued |= isQueued;
    // A sweep ends it by its deadline.
    assert(!call->deadline || (m_sweepAt && *m_sweepAt <= *call->deadline));
  }
  // A closed pipe has no call to open for; an opening one opens for its
  // calls, the opener's among them.
  assert(m_state != State::kClosed || (m_waiting.empty() && m_queued.empty()));
  assert(m_state != State::kOpening || m_waiting.count(m_opener->id) == 1);
  // Queued calls on an open connection leave by a flush armed.
  assert(m_state != State::kOpen || !liveQueued || m_flushAtTurnEnd || m_flushWhenWritable);
#endif
}

}  // namespace velmora
