#include "shared/log/background_log_writer.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shared/log/log_files.h"
#include "shared/log/log_line_group.h"
#include "shared/log/log_text.h"

namespace velmora {

namespace {

// A thread lets the writer know early once its buffer holds this much.
constexpr size_t kWakeBytes = 256 * 1024;
// A thread whose buffer holds this much writes the lines itself.
constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;
// The most bytes of lines one write takes.
constexpr size_t kMaxWriteBytes = 64 * 1024;
// A spent buffer larger than this goes back to the heap, not to a thread.
constexpr size_t kMaxSpareBytes = 2 * kWakeBytes;

// A line in a thread's buffer: this head, then `size` bytes: the text when
// `make` is null, else the copy of the formatter `make` runs. No padding,
// so every byte appended is a value.
struct CTakenLine {
  uint64_t sequence;  // the order of taking over all threads
  double days;        // when it was taken, as CDateTime::Days()
  LogTextMaker make;
  uint64_t size;
};
static_assert(sizeof(CTakenLine) == 32);

// One thread's lines until the writer takes them.
struct CThreadLines {
  std::mutex mutex;
  std::string bytes;  // guarded by mutex: CTakenLine heads, each followed by its bytes
  bool ownerEnded = false;  // guarded by CWriterState::registryMutex
};

// The state of the process's one background writer. Never destroyed:
// threads may end, and hand their lines over, after main has returned.
struct CWriterState {
  std::mutex registryMutex;
  std::vector<CThreadLines*> threads;  // guarded by registryMutex; owned

  // One pass at a time: the writer's, a flush's, an overfull thread's.
  std::mutex passMutex;
  // Lines taken out of a buffer that a later pass writes: they were taken
  // after the pass that found them began. Guarded by passMutex.
  std::vector<std::string> carried;
  std::vector<std::string> spares;  // spent buffers with room; guarded by passMutex
  std::string output;               // guarded by passMutex
  char outputPath[kMaxLogPath] = {};  // the file `output` goes to; guarded by passMutex

  std::mutex wakeMutex;
  std::condition_variable wake;
  bool wakeAsked = false;  // guarded by wakeMutex
  bool stopping = false;   // guarded by wakeMutex
  std::thread thread;
};

CWriterState& State() {
  static CWriterState* const state = new CWriterState();
  return *state;
}

// Lines are taken into buffers while a writer runs.
constinit std::atomic<bool> g_taking{false};
constinit std::atomic<uint64_t> g_nextSequence{0};

constinit thread_local CThreadLines* t_lines = nullptr;
// The thread is ending: its buffer is handed over, lines go out at once.
constinit thread_local bool t_ended = false;

// Hands the thread's buffer over when the thread ends: the next pass writes
// what it holds and frees it.
struct CThreadLinesOwner {
  ~CThreadLinesOwner() {
    t_ended = true;
    CThreadLines* const lines = std::exchange(t_lines, nullptr);
    if (lines == nullptr) return;
    CWriterState& state = State();
    std::lock_guard<std::mutex> registry(state.registryMutex);
    bool empty;
    {
      std::lock_guard<std::mutex> lock(lines->mutex);
      empty = lines->bytes.empty();
    }
    if (!empty) {
      lines->ownerEnded = true;
      return;
    }
    std::erase(state.threads, lines);
    delete lines;
  }
};
thread_local CThreadLinesOwner t_linesOwner;

// The calling thread's buffer, made at its first line; null when the
// thread is ending or there is no memory for one.
CThreadLines* ThisThreadsLines() {
  if (t_lines != nullptr || t_ended) return t_lines;
  try {
    (void)&t_linesOwner;  // its destructor runs when the thread ends
    auto lines = std::make_unique<CThreadLines>();
    CWriterState& state = State();
    std::lock_guard<std::mutex> registry(state.registryMutex);
    state.threads.push_back(lines.get());
    t_lines = lines.release();
  } catch (const std::exception&) {
    return nullptr;
  }
  return t_lines;
}

// ---- A pass: the lines taken go to their files ----

// Under passMutex: an empty buffer, with room where one was spent.
std::string TakeSpare(CWriterState& state) {
  if (state.spares.empty()) return std::string();
  std::string spare = std::move(state.spares.back());
  state.spares.pop_back();
  return spare;
}

void KeepSpare(CWriterState& state, std::string&& spent) {
  if (spent.capacity() > kMaxSpareBytes) return;
  spent.clear();
  try {
    state.spares.push_back(std::move(spent));
  } catch (const std::bad_alloc&) {
    // Only the room is lost.
  }
}

// Under passMutex: moves every thread's lines into `taken`, each thread's
// buffer left with a spare, and frees the buffers of ended threads.
void TakeEveryThreadsLines(CWriterState& state, std::vector<std::string>& taken) {
  std::lock_guard<std::mutex> registry(state.registryMutex);
  for (size_t i = 0; i < state.threads.size();) {
    CThreadLines* const lines = state.threads[i];
    std::string spare = TakeSpare(state);
    {
      std::lock_guard<std::mutex> lock(lines->mutex);
      spare.swap(lines->bytes);
    }
    if (spare.empty()) {
      KeepSpare(state, std::move(spare));
    } else {
      taken.push_back(std::move(spare));
    }
    if (lines->ownerEnded) {
      delete lines;
      state.threads[i] = state.threads.back();
      state.threads.pop_back();
    } else {
      ++i;
    }
  }
}

// Under passMutex: writes the lines gathered in `output`.
void WriteOutput(CWriterState& state) {
  if (state.output.empty()) return;
  AppendToLogFile(state.outputPath, state.output.data(), state.output.size());
  state.output.clear();
}

// Under passMutex: adds one line to the output, stamped with the time it
// was taken, behind the lines of the same hour's file.
void AddLine(CWriterState& state, const CTakenLine& head, const char* bytes) {
  const CLogStamp* const stamp = LogStampFor(CDateTime::FromDays(head.days));
  if (stamp == nullptr) return;
  char line[kLogStampRoom + kMaxLogText + 1];
  char* const text = line + kLogStampRoom;
  size_t length = head.size;
  if (head.make != nullptr) {
    CLogText made(text, kMaxLogText);
    head.make(bytes, made);
    length = made.Length();
  } else {
    std::memcpy(text, bytes, length);
  }
  const size_t stampLength = static_cast<size_t>(stamp->length);
  char* const lineStart = text - stampLength;
  std::memcpy(lineStart, stamp->stamp, stampLength);
  const size_t lineLength = stampLength + length;

  if (!state.output.empty() && (std::strcmp(state.outputPath, stamp->path) != 0 ||
                                state.output.size() + lineLength > kMaxWriteBytes)) {
    WriteOutput(state);
  }
  if (state.output.empty()) {
    std::memcpy(state.outputPath, stamp->path, std::strlen(stamp->path) + 1);
  }
  try {
    state.output.append(lineStart, lineLength);
  } catch (const std::bad_alloc&) {
    // Without room to gather lines they go out one at a time.
    WriteOutput(state);
    AppendToLogFile(stamp->path, lineStart, lineLength);
  }
}

// A place in one taken buffer, for the merge.
struct CCursor {
  const std::string* bytes;
  size_t at;
  CTakenLine head;

  bool Read() {
    if (at >= bytes->size()) return false;
    std::memcpy(&head, bytes->data() + at, sizeof head);
    return true;
  }
};

// Under passMutex: writes the lines of `taken` taken before `before`, in
// the order they were taken; each buffer holds its thread's lines in order,
// so a merge gives it. The lines taken later are carried to the next pass.
void WriteInOrder(CWriterState& state, const std::vector<std::string>& taken, uint64_t before) {
  std::vector<CCursor> cursors;
  cursors.reserve(taken.size());
  for (const std::string& bytes : taken) {
    CCursor cursor{&bytes, 0, {}};
    if (cursor.Read()) cursors.push_back(cursor);
  }
  for (;;) {
    CCursor* next = nullptr;
    for (CCursor& cursor : cursors) {
      const uint64_t sequence = cursor.head.sequence;
      if (sequence < before && (next == nullptr || sequence < next->head.sequence)) next = &cursor;
    }
    if (next == nullptr) break;
    AddLine(state, next->head, next->bytes->data() + next->at + sizeof(CTakenLine));
    next->at += sizeof(CTakenLine) + next->head.size;
    if (!next->Read()) next->head.sequence = std::numeric_limits<uint64_t>::max();
  }
  WriteOutput(state);
  for (const CCursor& cursor : cursors) {
    if (cursor.at < cursor.bytes->size()) state.carried.push_back(cursor.bytes->substr(cursor.at));
  }
}

// One pass: writes the lines taken before it began (every line when `all`).
// Out of memory, the lines the pass holds may be lost, never the writer.
void WriteTakenLines(bool all) {
  CWriterState& state = State();
  std::lock_guard<std::mutex> pass(state.passMutex);
  // Every line numbered below this is in its thread's buffer by the time
  // the pass takes it: a line is numbered and appended under its buffer's
  // lock, which the pass takes after reading the number.
  const uint64_t before =
      all ? std::numeric_limits<uint64_t>::max() : g_nextSequence.load(std::memory_order_relaxed);
  std::vector<std::string> taken = std::move(state.carried);
  state.carried.clear();
  try {
    TakeEveryThreadsLines(state, taken);
    WriteInOrder(state, taken, before);
  } catch (const std::bad_alloc&) {
    state.output.clear();
  }
  for (std::string& spent : taken) KeepSpare(state, std::move(spent));
}

// ---- Taking a line ----

void AskForPass() {
  CWriterState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.wakeMutex);
    state.wakeAsked = true;
  }
  state.wake.notify_one();
}

// Numbers the lines in `bytes` from `at` on with `sequence`.
void NumberLines(std::string& bytes, size_t at, uint64_t sequence) {
  while (at < bytes.size()) {
    CTakenLine head;
    std::memcpy(&head, bytes.data() + at, sizeof head);
    head.sequence = sequence;
    std::memcpy(bytes.data() + at, &head, sizeof head);
    at += sizeof head + head.size;
  }
}

// Appends one line (its head, then its bytes) or a group's lines (all in
// `first`) to the calling thread's buffer under one number, so that they
// stand together in the file. False when no writer takes them.
bool AppendToThreadsLines(std::string_view first, std::string_view second) {
  CThreadLines* const lines = ThisThreadsLines();
  if (lines == nullptr) return false;
  size_t held;
  {
    std::lock_guard<std::mutex> lock(lines->mutex);
    if (!g_taking.load(std::memory_order_relaxed)) return false;
    const size_t before = lines->bytes.size();
    try {
      lines->bytes.append(first);
      lines->bytes.append(second);
    } catch (const std::bad_alloc&) {
      // Written at once instead, rather out of order than lost.
      lines->bytes.resize(before);
      return false;
    }
    NumberLines(lines->bytes, before, g_nextSequence.fetch_add(1, std::memory_order_relaxed));
    held = lines->bytes.size();
  }
  const size_t added = first.size() + second.size();
  if (held >= kWakeBytes && held - added < kWakeBytes) AskForPass();
  if (held >= kMaxHeldBytes) WriteTakenLines(false);
  return true;
}

// The depth of the thread's open CLogLineGroups.
constinit thread_local int t_groupDepth = 0;

// The lines of the thread's open group, not yet numbered.
std::string& ThreadGroupLines() {
  thread_local std::string lines;
  return lines;
}

// Keeps a line for the open group; false when there is no room for it.
bool KeepForGroup(const CTakenLine& head, const void* bytes) {
  std::string& group = ThreadGroupLines();
  const size_t before = group.size();
  try {
    group.append(reinterpret_cast<const char*>(&head), sizeof head);
    group.append(static_cast<const char*>(bytes), head.size);
  } catch (const std::bad_alloc&) {
    group.resize(before);
    return false;
  }
  return true;
}

// Writes a group's lines whose writer stopped while the group was open.
void WriteGroupNow(std::string& group) {
  CWriterState& state = State();
  std::lock_guard<std::mutex> pass(state.passMutex);
  std::vector<std::string> lines(1);
  lines[0].swap(group);
  WriteInOrder(state, lines, std::numeric_limits<uint64_t>::max());
  lines[0].swap(group);
}

// ---- The writer's thread ----

void RunWriter(std::chrono::milliseconds period) {
  CWriterState& state = State();
  std::unique_lock<std::mutex> lock(state.wakeMutex);
  while (!state.stopping) {
    state.wake.wait_for(lock, period, [&] { return state.stopping || state.wakeAsked; });
    state.wakeAsked = false;
    lock.unlock();
    WriteTakenLines(false);
    lock.lock();
  }
}

}  // namespace

CBackgroundLogWriter::CBackgroundLogWriter(std::chrono::milliseconds flushPeriod) {
  CWriterState& state = State();
  std::lock_guard<std::mutex> lock(state.wakeMutex);
  assert(!state.thread.joinable() && "one background log writer at a time");
  if (state.thread.joinable()) return;
  state.stopping = false;
  state.wakeAsked = false;
  try {
    state.thread = std::thread(RunWriter, flushPeriod);
  } catch (const std::system_error&) {
    return;
  }
  g_taking.store(true, std::memory_order_release);
  m_bRunning = true;
}

void CBackgroundLogWriter::Stop() {
  if (!m_bRunning) return;
  m_bRunning = false;
  // A thread that finds the switch off under its buffer's lock writes its
  // line itself; one that found it on has appended before the last pass
  // takes its buffer.
  g_taking.store(false, std::memory_order_release);
  CWriterState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.wakeMutex);
    state.stopping = true;
  }
  state.wake.notify_one();
  state.thread.join();
  WriteTakenLines(true);
}

bool TakeLineForBackground(const CDateTime& taken, LogTextMaker make, const void* bytes,
                           size_t size) {
  if (!g_taking.load(std::memory_order_acquire)) return false;
  const CTakenLine head{0, taken.Days(), make, size};
  if (t_groupDepth > 0) return KeepForGroup(head, bytes);
  return AppendToThreadsLines({reinterpret_cast<const char*>(&head), sizeof head},
                              {static_cast<const char*>(bytes), size});
}

void FlushBackgroundLines() {
  if (g_taking.load(std::memory_order_acquire)) WriteTakenLines(false);
}

CLogLineGroup::CLogLineGroup() { ++t_groupDepth; }

CLogLineGroup::~CLogLineGroup() {
  if (--t_groupDepth > 0) return;
  std::string& group = ThreadGroupLines();
  if (group.empty()) return;
  const int savedErrno = errno;
  if (!AppendToThreadsLines(group, {})) WriteGroupNow(group);
  group.clear();
  errno = savedErrno;
}

}  // namespace velmora
