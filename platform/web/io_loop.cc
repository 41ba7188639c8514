#include "platform/web/io_loop.h"

#include <cassert>
#include <exception>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>

#include "platform/log/platform_log.h"

namespace velmora {

namespace net = boost::asio;

HttpListener::HttpListener(CIoLoop& owner)
    : loop(owner), acceptor(owner.context()), retryTimer(owner.context()) {}

CIoLoop::CIoLoop(const StaticDirectories& staticDirs, const WallClock& fileClock, COffLoopWorker* offLoop)
    : m_fibers(*this, offLoop) {
  for (const auto& [dir, opened] : staticDirs) {
    m_fileCaches.emplace(dir, std::make_unique<CStaticFileCache>(*opened, fileClock));
  }
}

CIoLoop::~CIoLoop() = default;

HttpListener& CIoLoop::AddListener() {
  m_listeners.push_back(std::make_unique<HttpListener>(*this));
  return *m_listeners.back();
}

void CIoLoop::Run() {
  m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  m_keepRunning = net::prefer(m_context.get_executor(), net::execution::outstanding_work.tracked);
  RunToEnd();
  // What came back from apart from the loop as it ended runs now; what
  // comes later runs where it was done.
  m_fibers.offLoopReturn->Close();
  m_context.restart();
  RunToEnd();
}

void CIoLoop::RunToEnd() {
  for (;;) {
    try {
      RunTurns();
      return;
    } catch (const std::exception& failure) {
      PlatformLogError("webhost: an I/O loop's handler failed: %s\r\n", failure.what());
    } catch (...) {
      PlatformLogError("webhost: an I/O loop's handler failed\r\n");
    }
  }
}

// A turn serves what is at hand, then its end tasks run: the service
// requests of the turn's calls leave together, once the loop is about to
// wait. Sent earlier, the wake-up they give the service lands while the
// loop still has work, and the two contend for one core.
void CIoLoop::RunTurns() {
  for (;;) {
    m_context.poll();
    const bool ranTasks = RunTurnEndTasks();
    if (m_context.stopped()) {
      if (!ranTasks) return;
      m_context.restart();  // the tasks may have left work
      continue;
    }
    m_context.run_one();
  }
}

bool CIoLoop::RunTurnEndTasks() {
  if (m_turnEnd.empty()) return false;
  while (!m_turnEnd.empty()) {
    const TurnEndTask task = m_turnEnd.front();
    m_turnEnd.pop_front();  // one that throws leaves the rest for the next turn
    task.fn(task.arg);
  }
  return true;
}

void CIoLoop::AtTurnEnd(void (*fn)(void*), void* arg) {
  assert(RunsOnThisThread());
  m_turnEnd.push_back({fn, arg});
}

void CIoLoop::StopAccepting() {
  assert(RunsOnThisThread());
  for (const auto& listener : m_listeners) {
    boost::system::error_code ec;
    listener->acceptor.close(ec);
    listener->retryTimer.cancel();
  }
  m_keepRunning = net::any_io_executor();
}

IdleList& CIoLoop::idle() {
  assert(RunsOnThisThread());
  return m_idle;
}

LoopFibers& CIoLoop::fibers() {
  assert(RunsOnThisThread());
  return m_fibers;
}

boost::asio::mutable_buffer CIoLoop::DiscardBuffer() {
  assert(RunsOnThisThread());
  if (!m_discard) m_discard = std::make_unique<std::array<char, 64 * 1024>>();
  return boost::asio::buffer(*m_discard);
}

CStaticFileCache* CIoLoop::FileCache(const CVirtualDirectory* dir) {
  assert(RunsOnThisThread());
  const auto found = m_fileCaches.find(dir);
  return found != m_fileCaches.end() ? found->second.get() : nullptr;
}

}  // namespace velmora
