#include "service/host/service_life.h"

#include <cassert>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/service/service_host.h"
#include "service/core/model_loader.h"
#include "service/host/service_locks.h"
#include "service/selection/default_banner_loader.h"
#include "shared/db/db_session.h"
#include "shared/db/service_connection.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_settings.h"

namespace velmora {

namespace {

// What an operator reads when the service started before its database.
constexpr const char* kDatabaseUnreachableEvent =
    "The database cannot be reached: banners come from the default-banner cache until the "
    "data is loaded, which is tried again until the database answers";
constexpr const char* kDataLoadedEvent = "The database answers: the data is loaded";

}  // namespace

CServiceLife::CServiceLife(IServiceLifeHost& host, const CServiceParts& parts,
                           IVelmoraRpcHandler* procedures, const CServiceLifeTimes& times)
    : m_host(host),
      m_parts(parts),
      m_times(times),
      m_rpcServer(procedures,
                  [this](const std::string& text) {
                    m_host.WriteEvent(EVENTLOG_INFORMATION_TYPE, text);
                  }),
      m_loadRetry(times.loadRetry),
      m_rpcRetry({times.rpcRetry, 0, times.rpcRetry}) {}

CServiceLife::~CServiceLife() {
  // Work the stop did not wait for (the program ends before it gets here).
  if (m_stopThread.joinable()) m_stopThread.join();
}

CServiceLife::State CServiceLife::GetState() const {
  CLock<CMutex> lock(m_stateMutex);
  return m_state;
}

std::string CServiceLife::StatusText() const {
  CLock<CMutex> lock(m_stateMutex);
  return StatusTextLocked();
}

std::string CServiceLife::StatusTextLocked() const {
  switch (m_state) {
    case State::kLoading:
      if (m_lastLoadEnd == CLoadOutcome::kLoaded) return "loading its data since " + m_loadingSince.ToIsoText();
      return "loading its data since " + m_loadingSince.ToIsoText() + "; the last try: " +
             DescribeLoadEnd(m_lastLoadEnd) + ", tried again";
    case State::kNotAnswering:
      return "not answering: " + m_rpcWhy;
    default:
      return "";
  }
}

// ---- Transitions ----

// A stop that has begun wins: the start's later steps leave the state to it.
void CServiceLife::Enter(State from, State to) {
  if (m_state == State::kStopping && to != State::kStopped) return;
  assert(m_state == from);
  (void)from;
  m_state = to;
  CheckState();
}

void CServiceLife::CheckState() const {
  const bool rpcStarted = m_rpcServer.RpcState() == kRpcStateStarted;
  switch (m_state) {
    case State::kLoading:
      assert(rpcStarted || !m_bRpcTried);
      // Something brings the model: the start's load, or its retry.
      assert(m_bStartLoadRunning || m_loadRetry.IsRetrying() || m_loadRetry.StopRaised());
      break;
    case State::kServing:
      assert(rpcStarted);
      assert(m_bLoadedWhole.load());
      break;
    case State::kNotAnswering:
      assert(!rpcStarted);
      // Something opens the endpoints, unless a call closed them on purpose.
      assert(m_rpcRetry.IsRetrying() || m_rpcRetry.StopRaised() || m_bRpcStoppedByCall);
      break;
    case State::kStopped:
      assert(!m_bStopEntered || m_parts.modelState.load() == kModelStateStopped);
      break;
    case State::kStarting:
    case State::kStopping:
      break;
  }
  (void)rpcStarted;
}

void CServiceLife::BeginStart() {
  CLock<CMutex> lock(m_stateMutex);
  Enter(State::kStopped, State::kStarting);
}

void CServiceLife::RefuseStart(const std::string& why) {
  CLock<CMutex> lock(m_stateMutex);
  Enter(State::kStarting, State::kStopped);
  m_host.ReportStartRefused(why);
}

void CServiceLife::Running() {
  CLock<CMutex> lock(m_stateMutex);
  m_bStartLoadRunning = true;
  m_loadingSince = GetNow();
  Enter(State::kStarting, State::kLoading);
  m_host.ReportRunning(StatusTextLocked());
}

void CServiceLife::StartLoadEnded() {
  CLock<CMutex> lock(m_stateMutex);
  m_bStartLoadRunning = false;
  CheckState();
}

void CServiceLife::ModelWhole() {
  m_bLoadedWhole = true;
  CLock<CMutex> lock(m_stateMutex);
  // Serving already, not answering (it serves once the endpoints open), or
  // stopping.
  if (m_state != State::kLoading) return;
  Enter(State::kLoading, State::kServing);
  m_host.ReportStatusText(StatusTextLocked());
}

// The retry is armed under the state's lock, so its first attempt finds
// the state it is to end.
void CServiceLife::RpcClosed(const std::string& why) {
  CLock<CMutex> lock(m_stateMutex);
  if (m_state == State::kStopping) return;
  if (m_state == State::kNotAnswering) {  // tried again, still closed
    if (why == m_rpcWhy) return;
  } else {
    m_rpcRetry.Start([this](int) { return RetryRpcServer(); },
                     [](int, std::chrono::milliseconds) {});
    Enter(m_state == State::kServing ? State::kServing : State::kLoading, State::kNotAnswering);
  }
  m_rpcWhy = why;
  WriteLog(LOG_ERROR, "RPC: %s; the service does not answer until it is open\r\n", why.c_str());
  m_host.ReportStatusText(StatusTextLocked());
}

void CServiceLife::RpcOpened() {
  CLock<CMutex> lock(m_stateMutex);
  if (m_state != State::kNotAnswering) return;  // stopping
  m_rpcWhy.clear();
  Enter(State::kNotAnswering, m_bLoadedWhole.load() ? State::kServing : State::kLoading);
  m_host.ReportStatusText(StatusTextLocked());
}

void CServiceLife::EndStop() {
  CLock<CMutex> lock(m_stateMutex);
  Enter(State::kStopping, State::kStopped);
}

// ---- The start order ----

bool CServiceLife::Start() {
  BeginStart();
  m_host.PrepareStart();
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string wrong;
  if (!CheckRpcSettings(ReadRpcSettings(registry), &wrong)) {
    WriteLog(LOG_ERROR, "RPC: %s: the service does not start\r\n", wrong.c_str());
    RefuseStart(wrong);
    return false;
  }
  {
    CLock<CMutex> reload(g_csReload);
    m_dtToday = GetToday();
  }
  m_host.WriteEvent(EVENTLOG_INFORMATION_TYPE, kServiceStartedEvent);
  // The manager sees the service running from here, before the model loads:
  // banner requests are answered from the default-banner cache meanwhile,
  // and the words beside the state say that it loads.
  Running();
  m_host.StartMonitor();
  const bool loaded = LoadModelUnderLock();
  ReleaseFreedMemory();  // what the load read and let go
  m_parts.scheduler.StartScheduler();
  if (!loaded) {
    CLock<CMutex> reload(g_csReload);
    m_host.WriteEvent(EVENTLOG_WARNING_TYPE, StartLoadFailedEvent());
    StartLoadRetry();
  }
  StartLoadEnded();
  return true;
}

bool CServiceLife::LoadModelUnderLock() {
  CLock<CMutex> reload(g_csReload);
  CLock<CRecursiveMutex> lock(g_csModel);
  m_parts.modelState = kModelStateLoading;
  InitCom();
  LoadDefaultBanners(m_parts.defaultBanners, LoadTimeout());
  OpenRpcServer();
  m_parts.statistics.RestoreStatPageList();
  m_parts.statistics.RestoreStatImageList();
  m_parts.statistics.RestoreStatClickList();
  const auto start = std::chrono::steady_clock::now();
  const CLoadOutcome outcome = LoadModelWithin(m_parts.served.model, ReInitPeriod(), LoadTimeout());
  const bool loaded = outcome == CLoadOutcome::kLoaded;
  m_parts.modelState = kModelStateReady;
  if (loaded) {
    m_parts.served.stamp.Set({GetNow(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)});
    // Said before the lock goes: a model procedure that waited for the load
    // finds the service serving.
    ModelWhole();
  } else {
    m_bModelIncomplete = true;
    LoadFailed(outcome);
  }
  return loaded;
}

std::chrono::milliseconds CServiceLife::LoadTimeout() const {
  return std::chrono::seconds(m_host.Settings().m_nLoadTimeoutSeconds);
}

void CServiceLife::LoadFailed(CLoadOutcome outcome) {
  CLock<CMutex> lock(m_stateMutex);
  m_lastLoadEnd = outcome;
  if (m_state == State::kLoading) m_host.ReportStatusText(StatusTextLocked());
}

std::string CServiceLife::DescribeLoadEnd(CLoadOutcome outcome) const {
  if (outcome != CLoadOutcome::kTimedOut) return LoadOutcomeText(outcome);
  return std::string(LoadOutcomeText(outcome)) + " after " +
         std::to_string(m_host.Settings().m_nLoadTimeoutSeconds) + " seconds";
}

void CServiceLife::OpenRpcServer() {
  std::string why;
  const bool opened = m_rpcServer.RpcServerStartup(&why) == 0;
  {
    CLock<CMutex> lock(m_stateMutex);
    m_bRpcTried = true;
    if (opened) return;
  }
  RpcClosed(why);
}

bool CServiceLife::RetryRpcServer() {
  std::string why;
  if (m_rpcServer.RpcServerStartup(&why) == 0) {
    RpcOpened();
    return true;
  }
  RpcClosed(why);
  return false;
}

int32_t CServiceLife::RpcServerShutdownCalled() {
  const int32_t result = m_rpcServer.RpcServerShutdown();
  CLock<CMutex> lock(m_stateMutex);
  if (m_state != State::kLoading && m_state != State::kServing) return result;
  m_bRpcStoppedByCall = true;
  m_rpcWhy = "a call of RpcServerShutdown stopped its RPC server";
  Enter(m_state, State::kNotAnswering);
  m_host.ReportStatusText(StatusTextLocked());
  return result;
}

// What an operator reads when the start's load failed: the database
// unreachable (it started before its database), or the load ended
// otherwise.
std::string CServiceLife::StartLoadFailedEvent() const {
  CLoadOutcome outcome;
  {
    CLock<CMutex> lock(m_stateMutex);
    outcome = m_lastLoadEnd;
  }
  if (outcome == CLoadOutcome::kUnreachable) return kDatabaseUnreachableEvent;
  return "The data could not be loaded (" + DescribeLoadEnd(outcome) +
         "): banners come from the default-banner cache until it is, which is tried again";
}

// The log says before each wait what ended the last try.
void CServiceLife::StartLoadRetry() {
  m_bModelIncomplete = true;
  m_loadRetry.Start([this](int retry) { return RetryLoad(retry); },
                    [this](int retry, std::chrono::milliseconds delay) {
                      CLoadOutcome outcome;
                      {
                        CLock<CMutex> lock(m_stateMutex);
                        outcome = m_lastLoadEnd;
                      }
                      WriteLog(LOG_ERROR, "Load Retry: %s, try %d in %lld seconds\r\n",
                               DescribeLoadEnd(outcome).c_str(), retry,
                               static_cast<long long>(delay.count() / 1000));
                    });
}

bool CServiceLife::RetryLoad(int retry) {
  // Asked first without the reload lock: while the server does not answer,
  // model changes and the pacing step must not wait behind the open.
  CAdoConnection probe;
  const bool reached = OpenServiceConnection(&probe);
  probe.Close();
  if (!reached) {
    LoadFailed(CLoadOutcome::kUnreachable);
    return false;
  }
  LoadDefaultBannersIfEmpty();
  {
    CLock<CMutex> reload(g_csReload);
    // A reload asked for meanwhile may have loaded it already.
    if (m_bModelIncomplete) {
      const uint64_t replacement = m_parts.statistics.ReplacementUnderWay();
      CLoadRun run{LoadTimeout()};
      if (LoadModelBeside(m_parts.served, ReInitPeriod(), &run) == 0) {
        LoadFailed(run.outcome);
        return false;
      }
      EndDatabaseReplacement(replacement);
    }
    m_bModelIncomplete = false;
    ModelWhole();
  }
  WriteLog(LOG_ERROR, "Load Retry: the data is loaded at try %d\r\n", retry);
  m_host.WriteEvent(EVENTLOG_INFORMATION_TYPE, kDataLoadedEvent);
  return true;
}

// The cache is built once, at start-up; a start without the database left
// it empty. It is read under g_csBanner only, so it is filled aside and
// swapped in under that lock.
void CServiceLife::LoadDefaultBannersIfEmpty() {
  if (m_parts.defaultBanners.Entries().empty()) ReloadDefaultBanners();
}

void CServiceLife::ReloadDefaultBanners() {
  CDefaultBannerCache loaded;
  if (!LoadDefaultBanners(loaded, LoadTimeout())) return;
  CLock<CSpinningMutex> banner(g_csBanner);
  m_parts.defaultBanners.Swap(loaded);
}

// The model now in service was read from the database that took the place
// of the one setup replaced: the default banners are read from it too before
// the counts are kept again, or a default banner served from the replaced
// database's rows would be counted under ids the new database may give to
// other objects.
void CServiceLife::EndDatabaseReplacement(uint64_t replacement) {
  if (replacement == 0) return;
  ReloadDefaultBanners();
  // Setup renewed the key with the database: links served from now on
  // name objects of the new one.
  m_host.ReloadLinkKey();
  m_parts.statistics.KeepCountsAgain(replacement);
}

// ---- Reloads ----

int CServiceLife::ReInitAllIntervals(const CIntervalPeriod& period) {
  CLoadRun run{LoadTimeout()};
  const int result =
      ::velmora::ReInitAllIntervals(m_parts.served, m_dtToday, m_parts.flush, period, &run);
  if (result == 0) {  // the day's reload failed
    LoadFailed(run.outcome);
    StartLoadRetry();
  }
  return result;
}

int CServiceLife::ReInitAllData() {
  const uint64_t replacement = m_parts.statistics.ReplacementUnderWay();
  CLoadRun run{LoadTimeout()};
  const int loaded = ::velmora::ReInitAllData(m_parts.served, m_parts.flush, ReInitPeriod(), &run);
  if (loaded == 1) {
    m_bModelIncomplete = false;
    EndDatabaseReplacement(replacement);
    ModelWhole();
  } else {
    LoadFailed(run.outcome);
    StartLoadRetry();
  }
  return loaded;
}

// ---- The stop order ----

// What is counted goes to the disk before anything else, so that from here
// a kill loses nothing; the rest waits for the calls under way (a reload
// among them) and for the database, so it runs aside and the control
// handler answers at once.
void CServiceLife::BeginStop() {
  m_parts.statistics.DumpAll();
  FlushLog();  // and the log lines taken so far
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_bStopBegun) return;
    m_bStopBegun = true;
  }
  {
    CLock<CMutex> lock(m_stateMutex);
    m_state = State::kStopping;
    m_bStopEntered = true;
    CheckState();
    m_host.ReportStatusText("");
  }
  std::lock_guard<std::mutex> lock(m_stopMutex);
  try {
    m_stopThread = std::thread([this] { StopWork(); });
  } catch (const std::system_error&) {
    m_stopThread = std::thread();
    StopWork();
  }
}

void CServiceLife::RaiseStop() {
  m_parts.scheduler.RaiseStop();
  m_loadRetry.RaiseStop();
  m_rpcRetry.RaiseStop();
}

void CServiceLife::StopWork() {
  m_rpcRetry.Stop();  // it would open the endpoints again
  if (m_rpcServer.RpcState() == kRpcStateStarted) m_rpcServer.RpcServerShutdown();
  m_rpcServer.CloseEndpoints();
  // What the calls under way counted until the server stopped.
  m_parts.statistics.DumpAll();
  m_parts.scheduler.Stop();
  m_loadRetry.Stop();
  {
    CLock<CMutex> reload(g_csReload);
    CLock<CRecursiveMutex> lock(g_csModel);
    // A start that the stop overtook may have opened the server since.
    if (m_rpcServer.RpcState() == kRpcStateStarted) m_rpcServer.RpcServerShutdown();
    m_rpcServer.CloseEndpoints();
    m_parts.modelState = kModelStateStopping;
    FreeModelAtStop(m_parts.served.model);
    m_parts.defaultBanners.Free();
    UninitCom();
  }
  std::lock_guard<std::mutex> lock(m_stopMutex);
  m_bStopWorkEnded = true;
  m_stopWorkEnded.notify_all();
}

// The cancels go to the server, which may not answer: they are sent aside
// and waited for a bounded time.
void CServiceLife::CancelStatementsWithin(std::chrono::milliseconds wait) {
  WriteLog(LOG_ERROR, "The stop ends the statements its work still runs on the database\r\n");
  auto sent = std::make_shared<std::promise<void>>();
  std::future<void> done = sent->get_future();
  try {
    std::thread([sent] {
      CancelOpenStatements();
      sent->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return;
  }
  done.wait_for(wait);
}

bool CServiceLife::WaitForStopWork(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  return m_stopWorkEnded.wait_for(lock, wait, [this] { return m_bStopWorkEnded; });
}

// The statistics were put on the disk when the stop began and are again at
// its end: no flush writes them now, however long the database would take.
void CServiceLife::Stop() {
  BeginStop();
  bool workEnded = WaitForStopWork(m_times.stopWorkWait);
  if (!workEnded) {
    // The work waits on the database. Its statements end now: a backend
    // left running for a process that has gone keeps its locks until it
    // gets what it waits for, and the next start's upgrade and flushes
    // would wait behind it. Failed, the work ends by itself.
    CancelStatementsWithin(kCancelWait);
    workEnded = WaitForStopWork(kCancelWait);
  }
  m_parts.statistics.DumpStatPageList();
  m_parts.statistics.DumpStatImageList();
  m_parts.statistics.DumpStatClickList();
  if (workEnded) {
    if (m_stopThread.joinable()) m_stopThread.join();
    CLock<CRecursiveMutex> lock(g_csModel);
    m_parts.modelState = kModelStateStopped;
  } else {
    m_parts.modelState = kModelStateStopped;  // the model lock may be held for ever
    m_bWorkLeftRunning = true;
    WriteLog(LOG_ERROR,
             "The stop does not wait for the work still waiting on the database: what it "
             "counted is in the dump files\r\n");
  }
  EndStop();
}

}  // namespace velmora
