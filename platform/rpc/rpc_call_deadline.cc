/*
 * Keeps two thread-local deadlines: one for the calls this thread makes and one for the call it
 * serves. Each is set by a scope object that restores the outer value on exit, so scopes nest. The
 * caller writes its deadline into a frame as a 12-byte block. The server turns that block back
 * into a deadline, reading it differently for a local peer and a TCP peer. On the caller's side,
 * the loop hooks' request deadline is folded in.
 */
#include "platform/rpc/rpc_call_deadline.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "platform/rpc/rpc_loop_hooks.h"

namespace velmora {
namespace {

// Plain threads only (CRpcDeadlineScope, and the server's connection
// threads): nothing here is read across a fiber's suspension.
thread_local std::optional<RpcClock::time_point> t_callerDeadline;
thread_local std::optional<RpcClock::time_point> t_servedDeadline;

void PutLittleEndian(uint64_t value, size_t bytes, std::string* out) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t GetLittleEndian(std::string_view in, size_t offset, size_t bytes) {
  uint64_t value = 0;
  // Each byte is cast through uint8_t first, so a char with its high bit set is not sign-extended
  // into the higher bits.
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
  return value;
}

int64_t ToNanoseconds(RpcClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

RpcClock::time_point FromNanoseconds(int64_t nanoseconds) {
  return RpcClock::time_point(std::chrono::duration_cast<RpcClock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::optional<RpcClock::time_point> HostRequestDeadline() {
  const RpcLoopHooks* hooks = RpcLoopHooksInUse();
  if (hooks == nullptr) return std::nullopt;
  const int64_t nanoseconds = hooks->requestDeadline();
  // The largest int64 value from the hooks means the request has no deadline.
  if (nanoseconds == std::numeric_limits<int64_t>::max()) return std::nullopt;
  return FromNanoseconds(nanoseconds);
}

std::optional<RpcClock::time_point> Earliest(std::optional<RpcClock::time_point> a,
                                             std::optional<RpcClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::optional<RpcClock::time_point> RpcCallerDeadline() {
  // On a loop's fiber the thread-local value is ignored, and only the host's request deadline
  // counts.
  if (CurrentRpcLoop() != nullptr) return HostRequestDeadline();
  return Earliest(t_callerDeadline, HostRequestDeadline());
}

// The outer value is saved before it is overwritten. Earliest means a scope can only tighten: an
// outer 5s with a new 10s stays 5s, and nullopt keeps the outer deadline.
CRpcDeadlineScope::CRpcDeadlineScope(std::optional<RpcClock::time_point> deadline) : m_outer(t_callerDeadline) {
  assert(CurrentRpcLoop() == nullptr && "a loop's fiber takes its host's request deadline");
  t_callerDeadline = Earliest(m_outer, deadline);
}

CRpcDeadlineScope::~CRpcDeadlineScope() { t_callerDeadline = m_outer; }

void AppendDeadlineBlock(RpcClock::time_point deadline, RpcClock::time_point now, std::string* frame) {
  // Rounded up, so 1.2ms left is written as 2. A deadline already past is written as 0, and more
  // than the uint32 range is capped at its maximum.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  const uint64_t budget = static_cast<uint64_t>(std::clamp<int64_t>(left, 0, std::numeric_limits<uint32_t>::max()));
  PutLittleEndian(budget, 4, frame);
  PutLittleEndian(static_cast<uint64_t>(ToNanoseconds(deadline)), 8, frame);
}

std::optional<RpcClock::time_point> ServedCallDeadline(std::string_view block, bool localPeer,
                                                       RpcClock::time_point arrivedAt) {
  if (block.size() < kRpcDeadlineBlockBytes) return std::nullopt;
  if (localPeer) {
    // A local peer shares the machine's monotonic clock, so the absolute deadline at offset 4 is
    // used as it is.
    return FromNanoseconds(static_cast<int64_t>(GetLittleEndian(block, 4, 8)));
  }
  // Over TCP only the budget at offset 0 is used, counted from the frame's arrival on the server's
  // clock.
  return arrivedAt + std::chrono::milliseconds(GetLittleEndian(block, 0, 4));
}

CRpcServedCallScope::CRpcServedCallScope(std::optional<RpcClock::time_point> deadline) : m_outer(t_servedDeadline) {
  // Unlike CRpcDeadlineScope, this replaces the outer deadline rather than taking the earlier one,
  // so a served call without a deadline clears it.
  t_servedDeadline = deadline;
}

CRpcServedCallScope::~CRpcServedCallScope() { t_servedDeadline = m_outer; }

// True from the moment the deadline is reached, and false when the served call has no deadline.
bool RpcServedCallExpired() { return t_servedDeadline && RpcClock::now() >= *t_servedDeadline; }

}  // namespace velmora
