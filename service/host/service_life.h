// The service's life: its start order, the life of its RPC server, the load
// of its data with its retries, and its stop order, as one state machine.
//
// CServiceModule (the host) talks to the service manager and owns the data
// the service serves from; CServiceLife runs Run's two orders on that data
// and knows at every moment what the service does, so that what the
// manager reports is what the service does: running is not serving, and
// the words beside the state say so ("loading its data since ...", "not
// answering: ..."). Its states and their named transitions:
//
//   kStopped  --BeginStart-->  kStarting  --RefuseStart-->  kStopped
//   kStarting  --Running-->  kLoading  --ModelWhole-->  kServing
//   kLoading, kServing  --RpcClosed-->  kNotAnswering
//   kNotAnswering  --RpcOpened-->  kLoading or kServing
//   kStarting, kLoading, kServing, kNotAnswering  --BeginStop-->  kStopping
//   kStopping  --EndStop-->  kStopped
//
// A wrong RPC setting refuses the start, naming the setting: the service
// would not answer where it was meant to, and nothing could mend that but
// the operator. An endpoint another program holds is tried again on a
// timer; meanwhile the service runs and says that it does not answer, and
// why.
//
// Rules checked where the state changes (debug builds):
//   safety    kLoading, kServing: the RPC server is started (once its
//             first start was tried). kServing: a whole model is in
//             service. kNotAnswering: the RPC server is stopped.
//             kStopped after a stop: the model state word says stopped.
//   liveness  kLoading: the start's load runs, or its retry is armed.
//             kNotAnswering: the endpoints' retry is armed, unless a call
//             stopped the server on purpose (RpcServerShutdown).
//             kStopping: the stop's work has begun (and ends, or is left
//             to the end of the process).
//
// Threads: the start order runs on Run's thread, BeginStop on the control
// handler's, the retries on their own, the stop's work on one thread of its
// own. The state is guarded by a mutex of its own, taken last.
//
// Locks of the model (service_module.h): the start's load holds g_csReload
// and g_csModel; a reload holds g_csReload and takes g_csModel for its
// exchange; the stop's work takes both to free the model.
#ifndef VELMORA_SERVICE_HOST_SERVICE_LIFE_H_
#define VELMORA_SERVICE_HOST_SERVICE_LIFE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "service/core/capacity_pacing.h"
#include "service/core/model_loader.h"
#include "service/core/model_reload.h"
#include "service/core/service_settings.h"
#include "service/host/retry_timer.h"
#include "service/host/service_locks.h"
#include "service/scheduler/scheduler.h"
#include "service/selection/default_banner_cache.h"
#include "service/stats/pending_statistics.h"
#include "shared/log/date_time.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/sync/mutex.h"

namespace velmora {

// The event texts of the service's start and stop.
inline constexpr const char* kServiceStartedEvent = "Service started";
inline constexpr const char* kServiceStoppedEvent = "Service stopped";

// The exit code of a start refused for a wrong setting.
inline constexpr uint32_t kStartRefusedExitCode = 1;

// How long the stop's work may go on after the quiet period before the stop
// ends the statements it waits for, and how long it then waits for the
// cancels to be sent and for the work to end.
inline constexpr std::chrono::seconds kStopWorkWait{3};
inline constexpr std::chrono::seconds kCancelWait{1};

// What the life asks of the host it runs in.
class IServiceLifeHost {
 public:
  virtual ~IServiceLifeHost() = default;
  // Start-up steps 1 to 6: the random source, the program's directory, the
  // settings (read and handed to the layers that use them), the trace
  // lines, the pause flag.
  virtual void PrepareStart() = 0;
  virtual const CServiceSettings& Settings() const = 0;
  // The state the service manager sees: running, from the moment the data
  // begins to load, with the words beside it (ServiceStatus::statusText);
  // later only the words change.
  virtual void ReportRunning(const std::string& statusText) = 0;
  virtual void ReportStatusText(const std::string& statusText) = 0;
  // The start ends here: `why` names the wrong setting. The program ends
  // with kStartRefusedExitCode and `why` beside its stopped state.
  virtual void ReportStartRefused(const std::string& why) = 0;
  virtual void WriteEvent(uint16_t type, const std::string& text) = 0;
  virtual bool StartMonitor() = 0;
  // Signs tracking links with the key the settings hold now.
  virtual void ReloadLinkKey() = 0;
};

// The data the life loads, serves from and frees: the host's, each guarded
// as service_module.h says.
struct CServiceParts {
  CServedModel served;
  std::atomic<int>& modelState;  // m_nModelState, written under g_csModel
  CDefaultBannerCache& defaultBanners;
  CPendingStatistics& statistics;
  IPendingStatistics& flush;  // the whole reload's flush of `statistics`
  CScheduler& scheduler;
};

// The pauses of the life's retries, values so that tests need not wait.
struct CServiceLifeTimes {
  CRetryBackOff loadRetry;
  // How often an RPC endpoint that cannot be opened is tried again.
  std::chrono::milliseconds rpcRetry{std::chrono::seconds(2)};
  std::chrono::milliseconds stopWorkWait{kStopWorkWait};
};

class CServiceLife {
 public:
  enum class State {
    kStopped,   // before the start, and after the stop order
    kStarting,  // the settings are read; the manager sees start pending
    kLoading,       // running: the model is not whole yet (its load runs or waits for a retry)
    kServing,       // running: the model is whole
    kNotAnswering,  // running: the RPC server could not open its endpoints
    kStopping,      // the stop order runs
  };

  // `host`, `procedures` and what `parts` names must outlive the life.
  CServiceLife(IServiceLifeHost& host, const CServiceParts& parts, IVelmoraRpcHandler* procedures,
               const CServiceLifeTimes& times);
  // Waits for the threads a stop did not wait for.
  ~CServiceLife();
  CServiceLife(const CServiceLife&) = delete;
  CServiceLife& operator=(const CServiceLife&) = delete;

  // Run's start order, up to the message loop. False when the start was
  // refused (a wrong setting): nothing runs then, and there is nothing to
  // stop.
  bool Start();
  // The stop control's part: what is counted goes to the disk, the RPC server
  // stops and the work waiting on the model ends, on a thread of its own.
  // Returns at once; a second call does nothing.
  void BeginStop();
  // Ends the retries' waits and lets the scheduler end: the shutdown signal.
  void RaiseStop();
  // Run's shutdown order, after the message loop: BeginStop when no stop
  // control came (a remote shutdown), then the stop's work is given
  // `stopWorkWait`; work still waiting on the database then has its
  // statements cancelled and a moment to end, else is left to the end of
  // the process. What is counted goes to the disk once more.
  void Stop();

  // The hourly pacing step and the whole reload; the caller holds
  // g_csReload. 0 when the reload failed: the model in service stays and
  // the load is retried on the back-off.
  int ReInitAllIntervals(const CIntervalPeriod& period) REQUIRES(g_csReload);
  int ReInitAllData() REQUIRES(g_csReload);

  State GetState() const;
  // The words the manager shows beside the running state: "loading its
  // data since <local time>" (and, after a try that failed, how it ended),
  // "not answering: <why>"; empty while serving.
  std::string StatusText() const;
  CVelmoraRpcServer& RpcServer() { return m_rpcServer; }
  // The remote procedure RpcServerShutdown: the server stops, and the
  // service says that it no longer answers.
  int32_t RpcServerShutdownCalled();
  // True while the load is tried again.
  bool IsLoadRetrying() const { return m_loadRetry.IsRetrying(); }
  // After Stop: the stop did not wait for work still waiting on the
  // database (its counts are on the disk). The program then ends without
  // waiting for it either, and without destroying what it uses.
  bool LeftWorkRunning() const { return m_bWorkLeftRunning.load(); }

 private:
  // The transitions; each checks the rules of the state it enters and
  // reports the words beside the state.
  void BeginStart();
  void RefuseStart(const std::string& why);
  void Running();
  // The start's load has ended, whole or not (a check point: the state
  // stays).
  void StartLoadEnded();
  void ModelWhole();
  void RpcClosed(const std::string& why);
  void RpcOpened();
  void EndStop();
  void Enter(State from, State to) REQUIRES(m_stateMutex);
  void CheckState() const REQUIRES(m_stateMutex);
  std::string StatusTextLocked() const REQUIRES(m_stateMutex);

  // The RPC server's first start, in the start order; an endpoint that
  // cannot be opened is tried again on m_rpcRetry.
  void OpenRpcServer();
  bool RetryRpcServer();

  // The start's load, under g_csReload and g_csModel; the RPC server opens
  // inside it, so requests that come during the load are answered from the
  // default-banner cache and model changes wait for the load to end. False
  // when not every table could be read.
  bool LoadModelUnderLock();
  // A load's own deadline (the setting LoadTimeoutSeconds).
  std::chrono::milliseconds LoadTimeout() const;
  // How a load that did not put a whole model in service ended: what the
  // log's retry lines and the words beside the state say.
  void LoadFailed(CLoadOutcome outcome);
  std::string DescribeLoadEnd(CLoadOutcome outcome) const;
  // Starts the retries of a load that failed, unless they run already.
  void StartLoadRetry() REQUIRES(g_csReload);
  std::string StartLoadFailedEvent() const;
  // One retry; true once the model is loaded whole.
  bool RetryLoad(int retry);
  void LoadDefaultBannersIfEmpty();
  // Reads the default banners from the database and swaps them in; the
  // cache stays as it was when they cannot be read.
  void ReloadDefaultBanners();
  // After a load that began while the database was being replaced
  // (`replacement`, CPendingStatistics::ReplacementUnderWay; 0: none).
  void EndDatabaseReplacement(uint64_t replacement);
  CIntervalPeriod ReInitPeriod() const { return m_parts.scheduler.ReInitPeriod(); }

  // The stop's work, on m_stopThread: the RPC server (it waits for the
  // calls under way, a reload among them), the scheduler (a flush or pacing
  // step it runs ends first), the retries, then the model.
  void StopWork();
  // Waits until the stop's work has ended or `wait` has passed.
  bool WaitForStopWork(std::chrono::milliseconds wait);
  // Cancels what every connection of the process runs on the database
  // (CancelOpenStatements), waiting at most `wait` for the cancels to go out.
  void CancelStatementsWithin(std::chrono::milliseconds wait);

  IServiceLifeHost& m_host;
  CServiceParts m_parts;
  const CServiceLifeTimes m_times;
  CVelmoraRpcServer m_rpcServer;
  CRetryTimer m_loadRetry;
  CRetryTimer m_rpcRetry;
  // The model in service holds less than the database: the last load
  // failed.
  bool m_bModelIncomplete GUARDED_BY(g_csReload) = false;
  CDateTime m_dtToday GUARDED_BY(g_csReload);  // the model's day

  mutable CMutex m_stateMutex;
  State m_state GUARDED_BY(m_stateMutex) = State::kStopped;
  bool m_bStartLoadRunning GUARDED_BY(m_stateMutex) = false;
  bool m_bStopEntered GUARDED_BY(m_stateMutex) = false;
  bool m_bRpcTried GUARDED_BY(m_stateMutex) = false;         // its first start
  bool m_bRpcStoppedByCall GUARDED_BY(m_stateMutex) = false;  // RpcServerShutdown
  std::string m_rpcWhy GUARDED_BY(m_stateMutex);  // why it does not answer
  CLoadOutcome m_lastLoadEnd GUARDED_BY(m_stateMutex) = CLoadOutcome::kLoaded;  // of the last failed load
  CDateTime m_loadingSince GUARDED_BY(m_stateMutex);  // local time the start's load began
  // A whole model has been put in service; a failed reload later keeps it.
  std::atomic<bool> m_bLoadedWhole{false};

  // The stop's work: begun once, ended once.
  std::mutex m_stopMutex;  // guards the three fields below
  std::condition_variable m_stopWorkEnded;
  bool m_bStopBegun = false;
  bool m_bStopWorkEnded = false;
  std::thread m_stopThread;
  std::atomic<bool> m_bWorkLeftRunning{false};
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SERVICE_LIFE_H_
