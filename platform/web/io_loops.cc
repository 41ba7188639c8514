#include "platform/web/io_loops.h"

#include <system_error>

#include <boost/asio/post.hpp>

namespace velmora {
namespace {

// Set on a runner's thread by EndCall when its loop went to another thread.
thread_local bool t_leaveLoop = false;

}  // namespace

CIoLoops::CIoLoops(const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts) {
  for (const auto& context : contexts) {
    auto loop = std::make_unique<Loop>();
    loop->context = context.get();
    m_loops.push_back(std::move(loop));
  }
}

CIoLoops::~CIoLoops() { JoinEnded(); }

void CIoLoops::Run() {
  for (const auto& loop : m_loops) Release(&StartRunner(loop.get()), true);
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_liveRunners != 0) {
    if (m_runnerEnded.wait_for(lock, kHandOverTick, [this] { return m_liveRunners == 0; })) break;
    lock.unlock();
    Watch();
    JoinEnded();
    lock.lock();
  }
  lock.unlock();
  JoinEnded();
}

uint64_t CIoLoops::BeginCall(size_t loop) {
  Loop& state = *m_loops[loop];
  const uint64_t number = ++state.lastNumber;
  // Release: a thread that takes the loop over sees all this one did to it.
  state.call.store(number, std::memory_order_release);
  return number;
}

bool CIoLoops::EndCall(size_t loop, uint64_t number) {
  uint64_t expected = number;
  if (m_loops[loop]->call.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return true;
  t_leaveLoop = true;
  m_handedOverCalls.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

CIoLoops::Runner& CIoLoops::StartRunner(Loop* loop) {
  Runner& runner = m_runners.emplace_back();
  try {
    runner.thread = std::thread([this, loop, &runner] { RunLoop(loop, &runner); });
  } catch (...) {
    m_runners.pop_back();
    throw;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_liveRunners;
  return runner;
}

void CIoLoops::Release(Runner* runner, bool run) {
  runner->run = run;
  runner->go.release();
}

void CIoLoops::RunLoop(Loop* loop, Runner* runner) {
  runner->go.acquire();
  t_leaveLoop = false;
  while (runner->run && loop->context->run_one() != 0) {
    if (!t_leaveLoop) continue;
    // What the handler posted went to the queue without waking the loop's
    // new thread, which may be waiting for the network: wake it, from
    // outside the loop, so that it runs them.
    boost::asio::post(*loop->context, [] {});
    break;
  }
  runner->done.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_liveRunners;
  m_runnerEnded.notify_all();
}

void CIoLoops::Watch() {
  for (const auto& loop : m_loops) {
    uint64_t now = loop->call.load(std::memory_order_acquire);
    const bool stuck = now != 0 && now != kHandedOver && now == loop->seen;
    loop->seen = now;
    if (!stuck) continue;
    Runner* runner = nullptr;
    try {
      runner = &StartRunner(loop.get());
    } catch (const std::system_error&) {
      continue;  // no thread to be had now; the loop waits for its call meanwhile
    }
    m_handedOverCalls.fetch_add(1, std::memory_order_relaxed);
    const bool handedOver = loop->call.compare_exchange_strong(now, kHandedOver, std::memory_order_acq_rel);
    if (!handedOver) m_handedOverCalls.fetch_sub(1, std::memory_order_relaxed);  // the call ended just now
    Release(runner, handedOver);
  }
}

void CIoLoops::JoinEnded() {
  for (auto it = m_runners.begin(); it != m_runners.end();) {
    if (!it->done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    it->thread.join();
    it = m_runners.erase(it);
  }
}

}  // namespace velmora
