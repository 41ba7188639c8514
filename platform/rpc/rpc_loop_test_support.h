// For tests of the client's loop path: CFakeLoop, a stand-in for the event
// loop of a program that hosts the RPC client (rpc_loop_hooks.h), without
// any web host: one thread runs the loop (posted tasks, timers, readiness
// of descriptors), each fiber is a thread of its own that runs only while
// it holds the loop's baton, so the loop and its fibers take turns as on
// one thread (a fiber may resume another, which hands the baton back to it
// when it suspends), and the hooks' offLoop work runs on a thread of its
// own, which the loop does not wait for at its end, or, while the test
// holds it back, when and where the test says; and
// CScriptedService, the server's end of a local socket that the test
// drives frame by frame. Tests only.
#ifndef VELMORA_PLATFORM_RPC_RPC_LOOP_TEST_SUPPORT_H_
#define VELMORA_PLATFORM_RPC_RPC_LOOP_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_hooks.h"

namespace velmora {
namespace rpc_testing {

// A fiber of the fake loop: a thread that runs while it holds the baton.
class CFakeFiber {
 public:
  // What Suspend throws in a fiber whose loop is going.
  struct Unwind {};

  CFakeFiber(std::function<void()> body, std::optional<std::chrono::steady_clock::time_point> deadline)
      : m_body(std::move(body)), m_deadline(deadline) {}
  ~CFakeFiber() {
    if (m_thread.joinable()) m_thread.join();
  }

  static CFakeFiber* Current() { return t_current; }
  std::optional<std::chrono::steady_clock::time_point> Deadline() const { return m_deadline; }
  bool Ended() const { return m_ended; }

 private:
  friend class CFakeLoop;
  static inline thread_local CFakeFiber* t_current = nullptr;

  std::function<void()> m_body;
  std::optional<std::chrono::steady_clock::time_point> m_deadline;
  std::thread m_thread;
  bool m_ended = false;
  CFakeFiber* m_resumer = nullptr;  // who gets the baton back when it suspends; nullptr: the loop
};

class CFakeLoop {
 public:
  CFakeLoop() {
    s_current = this;
    m_thread = std::thread([this] { Run(); });
  }
  // Unwinds the fibers still suspended, then stops the loop.
  ~CFakeLoop() {
    Post([this] {
      m_unwinding = true;
      for (const auto& fiber : m_fibers) {
        if (!fiber->m_ended) Switch(fiber.get());
      }
      m_stop = true;
    });
    m_thread.join();
    for (std::thread& worker : m_offLoopThreads) worker.join();
    m_fibers.clear();
    close(m_wake);
    s_current = nullptr;
  }
  CFakeLoop(const CFakeLoop&) = delete;
  CFakeLoop& operator=(const CFakeLoop&) = delete;

  static const RpcLoopHooks* Hooks() {
    static const RpcLoopHooks hooks{
        [] { return CFakeFiber::Current() != nullptr ? static_cast<void*>(s_current) : nullptr; },
        [] { return static_cast<void*>(CFakeFiber::Current()); },
        [] { s_current->Suspend(); },
        [](void*, void* fiber) { s_current->Switch(static_cast<CFakeFiber*>(fiber)); },
        [](void*, void (*fn)(void*), void* arg) { s_current->Post([fn, arg] { fn(arg); }); },
        [](void*, int fd, void (*fn)(void*), void* arg) { s_current->Watch(fd, POLLIN, fn, arg); },
        [](void*, int fd, void (*fn)(void*), void* arg) { s_current->Watch(fd, POLLOUT, fn, arg); },
        [](void*, int fd) {
          s_current->m_watches.erase({fd, POLLIN});
          s_current->m_watches.erase({fd, POLLOUT});
        },
        [](void*, int milliseconds, void (*fn)(void*), void* arg) -> void* {
          const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
          return &*s_current->m_timers.emplace(at, [fn, arg] { fn(arg); });
        },
        [](void*, void* timer) {
          auto& timers = s_current->m_timers;
          for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (&*it != timer) continue;
            timers.erase(it);
            return;
          }
          ADD_FAILURE() << "a timer cancelled that was not armed";
        },
        [](void*, void (*work)(void*), void (*done)(void*), void* arg) { s_current->OffLoop(work, done, arg); },
        [] {
          const CFakeFiber* fiber = CFakeFiber::Current();
          if (fiber == nullptr || !fiber->Deadline()) return std::numeric_limits<int64_t>::max();
          return static_cast<int64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(fiber->Deadline()->time_since_epoch()).count());
        },
    };
    return &hooks;
  }

  // Thread-safe: the watches of descriptors the loop keeps armed (each
  // descriptor and event once), and its timers that have not run.
  size_t Watches() {
    return OnLoop([this] { return m_watches.size(); });
  }
  size_t Timers() {
    return OnLoop([this] { return m_timers.size(); });
  }

  // Thread-safe: holds back the offLoop work handed to the loop from now
  // on, until the test runs it (RunHeldWork, on the test's thread) and
  // hands its ends back to the loop (ReturnHeldWork); HoldWork(false) lets
  // what is still held go its usual way.
  void HoldWork(bool hold) {
    std::vector<std::function<void()>> released;
    {
      std::lock_guard<std::mutex> lock(m_offLoopMutex);
      m_holdWork = hold;
      if (!hold) {
        for (HeldWork& held : m_held) {
          m_offLoop.emplace_back([this, held] { RunOffLoop(held.work, held.done, held.arg); });
        }
        m_held.clear();
      }
    }
    Post([] {});
  }
  // The work held back so far: how many ran.
  size_t RunHeldWork() {
    std::vector<HeldWork> toRun;
    {
      std::lock_guard<std::mutex> lock(m_offLoopMutex);
      for (HeldWork& held : m_held) {
        if (!held.ran) toRun.push_back(held);
        held.ran = true;
      }
    }
    for (const HeldWork& held : toRun) held.work(held.arg);
    return toRun.size();
  }
  void ReturnHeldWork() {
    std::vector<HeldWork> returned;
    {
      std::lock_guard<std::mutex> lock(m_offLoopMutex);
      for (auto it = m_held.begin(); it != m_held.end();) {
        if (!it->ran) {
          ++it;
          continue;
        }
        returned.push_back(*it);
        it = m_held.erase(it);
      }
    }
    for (const HeldWork& held : returned) Post([held] { held.done(held.arg); });
  }

  // Thread-safe: runs `task` on the loop.
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_postMutex);
      m_posted.push_back(std::move(task));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
  }

  // On the loop: starts `body` on a fiber of its own, whose calls end by
  // `deadline`; returns once it has suspended or ended.
  void StartFiber(std::function<void()> body, std::optional<std::chrono::steady_clock::time_point> deadline) {
    m_fibers.push_back(std::make_unique<CFakeFiber>(std::move(body), deadline));
    CFakeFiber* fiber = m_fibers.back().get();
    fiber->m_thread = std::thread([this, fiber] {
      CFakeFiber::t_current = fiber;
      WaitForTurn(fiber);
      try {
        fiber->m_body();
      } catch (const CFakeFiber::Unwind&) {
      }
      std::lock_guard<std::mutex> lock(m_batonMutex);
      fiber->m_ended = true;
      m_running = fiber->m_resumer;
      m_baton.notify_all();
    });
    Switch(fiber);
  }

 private:
  struct WatchEntry {
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
  };
  struct HeldWork {
    void (*work)(void*) = nullptr;
    void (*done)(void*) = nullptr;
    void* arg = nullptr;
    bool ran = false;
  };

  // Thread-safe: what `query` returns on the loop.
  template <typename Query>
  size_t OnLoop(Query query) {
    std::promise<size_t> result;
    Post([&] { result.set_value(query()); });
    return result.get_future().get();
  }

  static inline CFakeLoop* s_current = nullptr;

  // The loop, or a fiber: hands the baton to `fiber` until it suspends or
  // ends.
  void Switch(CFakeFiber* fiber) {
    std::unique_lock<std::mutex> lock(m_batonMutex);
    if (fiber->m_ended) return;
    CFakeFiber* const self = m_running;
    fiber->m_resumer = self;
    m_running = fiber;
    m_baton.notify_all();
    m_baton.wait(lock, [&] { return m_running == self; });
  }
  // Fiber side.
  void Suspend() {
    CFakeFiber* self = CFakeFiber::Current();
    {
      std::unique_lock<std::mutex> lock(m_batonMutex);
      m_running = self->m_resumer;
      m_baton.notify_all();
    }
    WaitForTurn(self);
    if (m_unwinding) throw CFakeFiber::Unwind{};
  }
  void WaitForTurn(CFakeFiber* fiber) {
    std::unique_lock<std::mutex> lock(m_batonMutex);
    m_baton.wait(lock, [&] { return m_running == fiber; });
  }

  void Watch(int fd, short events, void (*fn)(void*), void* arg) { m_watches[{fd, events}] = WatchEntry{fn, arg}; }

  void OffLoop(void (*work)(void*), void (*done)(void*), void* arg) {
    std::lock_guard<std::mutex> lock(m_offLoopMutex);
    if (m_holdWork) {
      m_held.push_back(HeldWork{work, done, arg});
      return;
    }
    m_offLoop.emplace_back([this, work, done, arg] { RunOffLoop(work, done, arg); });
  }
  void RunOffLoop(void (*work)(void*), void (*done)(void*), void* arg) {
    work(arg);
    std::unique_lock<std::mutex> ended(m_endMutex);
    if (!m_ended) return Post([done, arg] { done(arg); });
    ended.unlock();
    done(arg);
  }

  void Run() {
    while (!m_stop) {
      RunPosted();
      RunDueTimers();
      if (m_stop) break;
      std::vector<pollfd> entries{{m_wake, POLLIN, 0}};
      for (const auto& [key, watch] : m_watches) entries.push_back({key.first, key.second, 0});
      int timeout = 1000;
      if (!m_timers.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_timers.begin()->first -
                                                                        std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
      }
      if (poll(entries.data(), entries.size(), timeout) <= 0) continue;
      if (entries[0].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
      }
      for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].revents == 0) continue;
        const auto found = m_watches.find({entries[i].fd, entries[i].events});
        if (found == m_watches.end()) continue;  // forgotten by an earlier handler
        const WatchEntry watch = found->second;
        m_watches.erase(found);
        watch.fn(watch.arg);
      }
    }
    {
      std::lock_guard<std::mutex> ended(m_endMutex);
      m_ended = true;
    }
    RunPosted();  // the ends of the work that came back meanwhile
  }

  void RunPosted() {
    std::deque<std::function<void()>> posted;
    {
      std::lock_guard<std::mutex> lock(m_postMutex);
      posted.swap(m_posted);
    }
    for (auto& task : posted) task();
    std::vector<std::function<void()>> offLoop;
    {
      std::lock_guard<std::mutex> lock(m_offLoopMutex);
      offLoop.swap(m_offLoop);
    }
    for (auto& job : offLoop) m_offLoopThreads.emplace_back(std::move(job));
  }

  void RunDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
      const std::function<void()> fn = std::move(m_timers.begin()->second);
      m_timers.erase(m_timers.begin());
      fn();
    }
  }

  int m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread m_thread;
  bool m_stop = false;
  bool m_unwinding = false;
  std::mutex m_postMutex;
  std::deque<std::function<void()>> m_posted;
  std::mutex m_offLoopMutex;  // guards m_offLoop, m_holdWork and m_held
  std::vector<std::function<void()>> m_offLoop;
  bool m_holdWork = false;
  std::vector<HeldWork> m_held;
  std::vector<std::thread> m_offLoopThreads;  // the loop's thread only, until it has ended
  std::mutex m_endMutex;
  bool m_ended = false;  // the loop has ended: the work apart from it ends where it ran
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_timers;
  std::map<std::pair<int, short>, WatchEntry> m_watches;  // by descriptor and event, each once
  std::vector<std::unique_ptr<CFakeFiber>> m_fibers;
  std::mutex m_batonMutex;
  std::condition_variable m_baton;
  CFakeFiber* m_running = nullptr;  // the fiber that holds the baton; nullptr: the loop
};

// What a resolver passes only once the test lets it go.
class CGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // False when the gate stayed shut for `limit`.
  bool Pass(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    const bool passed = m_changed.wait_for(lock, limit, [&] { return m_open; });
    ++m_left;
    return passed;
  }
  // How many came to the gate, and how many went on (through it, or when
  // they gave up waiting).
  int Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
  }
  int Left() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_left;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  int m_waiting = 0;
  int m_left = 0;
};

// A socket closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The service's end: a listening local socket that accepts, greets and
// answers only when the test says so.
class CScriptedService {
 public:
  CScriptedService() : m_listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LocalEndpointPath("Velmora");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(m_listener.get(), 16), 0);
  }

  // Whether a client's connection waits to be accepted.
  bool Pending() const {
    pollfd entry{m_listener.get(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  }
  int Accept() { return accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC); }

  static void Send(int fd, RpcFrameType type, uint16_t opnum, uint32_t callId, const std::string& payload,
                   RpcInterfaceVersion version = {0, 0}) {
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = type;
    header.opnum = opnum;
    header.callId = callId;
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    std::string frame(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frame += payload;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }

  // Reads `count` request frames (each with its payload), or fewer when
  // the client sends no more for a while.
  static std::vector<std::pair<RpcFrameHeader, std::string>> ReadRequests(int fd, size_t count) {
    std::vector<std::pair<RpcFrameHeader, std::string>> requests;
    std::string in;
    while (requests.size() < count) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 20000) != 1) break;
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
      while (in.size() >= kRpcFrameHeaderBytes) {
        RpcFrameHeader header;
        if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in.data()), kRpcMaxPayloadBytes, &header) !=
            RpcFrameError::kNone) {
          return requests;
        }
        if (in.size() < kRpcFrameHeaderBytes + header.payloadBytes) break;
        requests.emplace_back(header, in.substr(kRpcFrameHeaderBytes, header.payloadBytes));
        in.erase(0, kRpcFrameHeaderBytes + header.payloadBytes);
      }
    }
    return requests;
  }

 private:
  Fd m_listener;
};

}  // namespace rpc_testing
}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_LOOP_TEST_SUPPORT_H_
