#include "platform/rpc/rpc_loop_pipe.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace velmora {
namespace {

const RpcLoopHooks& Hooks() { return *RpcLoopHooksInUse(); }

}  // namespace

// ---- The opening fiber's waits ----

struct CRpcLoopPipe::COpening::OffLoopJob {
  std::function<void()> work;
  COpening* waiter = nullptr;  // on the loop's thread only; null once the wait ended without the job
  bool ran = false;            // written apart from the loop, read after the loop got it back
};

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

bool CRpcLoopPipe::COpening::RunOffLoop(std::function<void()> work) {
  if (m_deadline && RpcClock::now() >= *m_deadline) m_timedOut = true;
  if (m_timedOut) return false;
  m_job = new OffLoopJob{std::move(work), this};
  Hooks().offLoop(m_pipe->m_loop, &COpening::RunJob, &COpening::JobDone, m_job);
  return Suspend();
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
    // The job runs on; what it brings is dropped when it is done.
    m_job->waiter = nullptr;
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

void CRpcLoopPipe::COpening::RunJob(void* job) {
  auto* off = static_cast<OffLoopJob*>(job);
  off->work();
  off->ran = true;
}

void CRpcLoopPipe::COpening::JobDone(void* job) {
  std::unique_ptr<OffLoopJob> off(static_cast<OffLoopJob*>(job));
  COpening* self = off->waiter;
  if (self == nullptr || !self->m_armed) return;
  self->m_job = nullptr;
  self->End(off->ran);
}

// ---- The pipe ----

CRpcLoopPipe::CRpcLoopPipe(void* loop, RpcInterfaceVersion version, Opener open)
    : m_loop(loop), m_version(version), m_open(std::move(open)) {}

CRpcLoopPipe::~CRpcLoopPipe() = default;

int32_t CRpcLoopPipe::Call(uint16_t opnum, std::string_view request, std::optional<RpcClock::time_point> deadline,
                           std::string* reply) {
  if (deadline && RpcClock::now() >= *deadline) return kRpcCallTimedOut;  // nothing sent
  Waiting call;
  call.fiber = Hooks().currentFiber();
  call.opnum = opnum;
  call.reply = reply;
  call.deadline = deadline;
  // The first call opens the connection; the calls of the loop's other
  // fibers queue behind it meanwhile.
  if (m_connection == nullptr && !m_connecting) {
    if (const int32_t status = Open(deadline); status != kRpcOk) return status;
  }
  Queue(opnum, request, &call);
  try {
    while (!call.done) Hooks().suspend();
  } catch (...) {
    Withdraw(&call);
    throw;
  }
  return call.status;
}

int32_t CRpcLoopPipe::Open(std::optional<RpcClock::time_point> deadline) {
  m_connecting = true;
  COpening opening(this, deadline);
  std::unique_ptr<CRpcClientConnection> opened;
  int32_t status = kRpcCallFailed;
  try {
    status = m_open(&opened, opening);
  } catch (...) {
    Opened(nullptr, kRpcCallFailed);
    throw;
  }
  Opened(status == kRpcOk ? std::move(opened) : nullptr, status);
  return status;
}

// Queues a request (behind the opening of the connection, when that is
// under way); the first of a turn asks the loop to flush at the turn's end.
void CRpcLoopPipe::Queue(uint16_t opnum, std::string_view request, Waiting* call) {
  const uint32_t callId = ++m_lastCallId;
  AppendRequestFrame(m_version, opnum, callId, request, call->deadline, RpcClock::now(), &m_out);
  m_waiting[callId] = call;
  if (m_connection != nullptr) QueueFlush();
  ArmSweep(call->deadline);
}

// A call whose fiber is unwound while it waits (destroyed at stop): its
// answer, should one come, is dropped.
void CRpcLoopPipe::Withdraw(Waiting* call) {
  for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
    if (it->second != call) continue;
    m_abandoned.insert(it->first);
    m_waiting.erase(it);
    return;
  }
}

// The opening fiber's connection, or its failure: the requests queued
// behind it leave now, or fail with `status` (nothing of them was sent).
void CRpcLoopPipe::Opened(std::unique_ptr<CRpcClientConnection> opened, int32_t status) {
  m_connecting = false;
  if (opened != nullptr) {
    m_connection = std::move(opened);
    if (!m_out.empty()) QueueFlush();
    return;
  }
  ResumeAll(FailAll(status));
}

void CRpcLoopPipe::FlushNow() {
  m_flushQueued = false;
  if (m_connection == nullptr) return;
  const int fd = m_connection->NativeHandle();
  size_t done = 0;
  bool broken = false;
  while (done < m_out.size()) {
    const ssize_t n = ::send(fd, m_out.data() + done, m_out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      broken = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (broken) return ResumeAll(FailAll(kRpcCallFailed));
  m_out.erase(0, done);
  // A server that reads slowly (or not at all) leaves the rest for when
  // its socket takes more; the loop never waits for it.
  if (!m_out.empty()) {
    m_flushQueued = true;
    Hooks().whenWritable(m_loop, fd, &CRpcLoopPipe::Flush, this);
  }
  Watch();
}

void CRpcLoopPipe::ReadNow() {
  m_watching = false;
  if (m_connection == nullptr) return;
  std::vector<Waiting*> ready;
  TakeWhatCame(&ready);
  Watch();
  // Resumed once the pipe is sound again: a fiber may call again, or end.
  ResumeAll(ready);
}

void CRpcLoopPipe::TakeWhatCame(std::vector<Waiting*>* ready) {
  // Answers that came before the connection ended are answers: a count
  // the server took must not be asked again.
  const bool open = Receive();
  if (!TakeAnswers(ready) || !open) {
    const std::vector<Waiting*> failed = FailAll(kRpcCallFailed);
    ready->insert(ready->end(), failed.begin(), failed.end());
  }
}

void CRpcLoopPipe::Sweep(void* self) {
  auto* pipe = static_cast<CRpcLoopPipe*>(self);
  // The sweep armed last is due (this one, or it runs right after): the
  // next is armed anew. A sweep armed for a later time than the last only
  // sweeps early.
  if (pipe->m_sweepAt && RpcClock::now() >= *pipe->m_sweepAt) pipe->m_sweepAt.reset();
  pipe->SweepNow();
}

void CRpcLoopPipe::SweepNow() {
  std::vector<Waiting*> ready;
  // An answer that reached the socket by its call's deadline is the
  // call's, though the loop had not read it yet: the server ran the call
  // in time, and counted it.
  if (m_connection != nullptr) TakeWhatCame(&ready);
  const auto now = RpcClock::now();
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    Waiting* call = it->second;
    if (!call->deadline || now < *call->deadline) {
      ++it;
      continue;
    }
    call->status = kRpcCallTimedOut;
    call->done = true;
    ready.push_back(call);
    // Its request may still leave (it waits behind the opening, or in
    // m_out), and the server drops it; an answer that comes anyway is
    // dropped here.
    m_abandoned.insert(it->first);
    it = m_waiting.erase(it);
  }
  if (m_openingWait != nullptr) m_openingWait->Expire(now);
  ArmSweep(EarliestDeadline());
  ResumeAll(ready);
}

// A sweep at `deadline`, unless one armed for that time or earlier runs
// first (it arms the next).
void CRpcLoopPipe::ArmSweep(std::optional<RpcClock::time_point> deadline) {
  if (!deadline || (m_sweepAt && *m_sweepAt <= *deadline)) return;
  m_sweepAt = *deadline;
  const int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - RpcClock::now()).count();
  Hooks().after(m_loop, static_cast<int>(std::clamp<int64_t>(wait, 0, INT_MAX)), &CRpcLoopPipe::Sweep, this);
}

std::optional<RpcClock::time_point> CRpcLoopPipe::EarliestDeadline() const {
  std::optional<RpcClock::time_point> earliest;
  if (m_openingWait != nullptr && m_openingWait->m_armed) earliest = m_openingWait->m_deadline;
  for (const auto& [id, call] : m_waiting) {
    if (call->deadline && (!earliest || *call->deadline < *earliest)) earliest = call->deadline;
  }
  return earliest;
}

void CRpcLoopPipe::QueueFlush() {
  if (m_flushQueued) return;
  m_flushQueued = true;
  Hooks().atTurnEnd(m_loop, &CRpcLoopPipe::Flush, this);
}

void CRpcLoopPipe::Watch() {
  if (m_watching || (m_waiting.empty() && m_abandoned.empty()) || m_connection == nullptr) return;
  m_watching = true;
  Hooks().whenReadable(m_loop, m_connection->NativeHandle(), &CRpcLoopPipe::Readable, this);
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

// Hands each whole answer to its call, and drops those of calls past their
// deadline; false when the stream breaks the protocol (an answer no call
// asked for included).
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
    if (m_abandoned.erase(header.callId) != 0) continue;  // came too late
    const auto it = m_waiting.find(header.callId);
    if (it == m_waiting.end() || it->second->opnum != header.opnum) return false;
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

// The connection broke (or never came): every waiting call fails with
// `status` (returned, to be resumed once the pipe is sound), and the next
// call opens another connection.
std::vector<CRpcLoopPipe::Waiting*> CRpcLoopPipe::FailAll(int32_t status) {
  if (m_connection != nullptr) {
    // The loop drops its watch of the descriptor whether a wait is armed
    // or not: the next connection may get the same descriptor number, and
    // a watch kept under that number would wait on an epoll entry that
    // closing this socket removed, so its calls would never resume.
    Hooks().forget(m_loop, m_connection->NativeHandle());
    m_connection.reset();
  }
  m_watching = false;
  m_out.clear();
  m_in.clear();
  m_abandoned.clear();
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

}  // namespace velmora
