// The Velmora service host: CServiceModule, the one object that holds the
// service's identity, status, state words, settings, ad model and pending
// statistics, and that talks to the service manager.
//
// One program runs the service either under the service manager (Start
// takes the dispatcher road: ServiceMain, Handler) or as a plain process
// (Start calls Run itself; SIGTERM and SIGINT arrive as the stop control).
//
// Run is the service's life (service_life.h: the start order, the RPC
// server, the load and its retries, the stop order) around the message
// loop, which waits until the monitor posts the quit message.
//
// A stop writes no statistics to the database: the stop control puts what
// is pending on the disk first (also what a flush under way holds), so a
// kill from then on loses nothing, and the shutdown order dumps once more
// at its end. The work that may wait on the database (a flush, a reload, a
// load) gets a few seconds after the quiet period to end; work that has not
// ended then is left to the end of the process (LeftWorkRunning), whose
// counts are on the disk, so the stop ends in seconds whatever the
// database does.
//
// A start while the database cannot be reached leaves the model empty: the
// service then loads it again on a back-off until the database answers,
// and serves from the default-banner cache meanwhile. A reload that fails
// keeps the model in service and is retried the same way. The retry writes
// no statistics; the pending counts wait for the next flush.
//
// The shutdown signal: raised by the stop control (Handler) and by the
// remote procedure RpcServiceShutdown. Each raising reaches both waiters:
// the monitor, which posts the quit message once no further signal has come
// for the quiet period (five seconds), and the scheduler, which stops.
//
// Locks: service_locks.h.
#ifndef VELMORA_SERVICE_HOST_SERVICE_MODULE_H_
#define VELMORA_SERVICE_HOST_SERVICE_MODULE_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_host.h"
#include "platform/service/service_status.h"
#include "service/core/ad_model.h"
#include "service/core/model_exchange.h"
#include "service/core/model_reload.h"
#include "service/core/placeholder_counter.h"
#include "service/core/request_line_log.h"
#include "service/core/service_settings.h"
#include "service/host/rpc_procedures.h"
#include "service/host/service_life.h"
#include "service/host/service_locks.h"
#include "service/host/service_registration.h"
#include "service/host/spinning_mutex.h"
#include "service/scheduler/scheduler.h"
#include "service/selection/banner_request.h"
#include "service/selection/default_banner_cache.h"
#include "service/stats/pending_statistics.h"
#include "shared/log/date_time.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/sync/mutex.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {

// How long the monitor waits after the last shutdown signal before it ends
// the message loop.
inline constexpr std::chrono::milliseconds kShutdownQuietPeriod{5000};


class CServiceModule;

// The pending statistics as the whole reload (flush) and the banner answers
// (page views) see them.
class CPendingStatisticsPort final : public IPendingStatistics, public IPageViewSink {
 public:
  explicit CPendingStatisticsPort(CPendingStatistics& statistics) : m_statistics(statistics) {}
  int SaveStatPageList() override { return m_statistics.SaveStatPageList(); }
  int SaveStatImageList() override { return m_statistics.SaveStatImageList(); }
  int SaveStatClickList() override { return m_statistics.SaveStatClickList(); }
  void AddPageView(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) override {
    m_statistics.AddPageView(lZoneId, lCampId, lOrderId, lBannerId);
  }

 private:
  CPendingStatistics& m_statistics;
};

// The scheduler's two timer procedures, carried out on the service's data.
class CServiceSchedulerWork final : public ISchedulerWork {
 public:
  explicit CServiceSchedulerWork(CServiceModule& module) : m_module(module) {}
  void FlushStatistics() override;
  void ReInitAllIntervals(const CIntervalPeriod& period) override;

 private:
  CServiceModule& m_module;
};

class CServiceModule final : private IServiceLifeHost {
 public:
  // `quietPeriod`: the monitor's wait after the last shutdown signal;
  // `times`: the pauses of the life's retries and stop.
  explicit CServiceModule(std::chrono::milliseconds quietPeriod = kShutdownQuietPeriod,
                          const CServiceLifeTimes& times = {});
  ~CServiceModule() override;
  CServiceModule(const CServiceModule&) = delete;
  CServiceModule& operator=(const CServiceModule&) = delete;

  // ---- Registration (the command-line switches) ----
  // Each returns the program's exit code: 0, or the error of the settings
  // store (ENOENT for a missing key, EIO ...). Installation failures are
  // reported on standard error and do not change the result.
  int RegisterServer(bool bRegTypeLib, bool bService);
  int UnregisterServer();
  bool Install();
  bool Uninstall();
  bool IsInstalled();
  // Installed with the command line Install would record for this program.
  bool IsInstalledAsThisProgram();

  // ---- Entry and service side ----
  // Runs the dispatcher when m_bService is set; when the manager did not
  // start the program, or m_bService is clear, runs Run on this thread with
  // SIGTERM/SIGINT as the stop control.
  void Start();
  // The program's exit code once Start has returned (m_status's exit code).
  int ExitCode();
  void ServiceMain(const std::vector<std::string>& args);
  // The controls 1 stop, 2 pause, 3 continue, 4 interrogate, 5 shutdown,
  // and kControlReplacingDatabase from setup; anything else writes the
  // warning "Bad service request".
  void Handler(uint32_t control);
  // Stores the state and reports the status to the manager (as a service).
  void SetServiceStatus(uint32_t state);
  // One event (at most 255 characters): to the system log as a service, to
  // standard output otherwise.
  void LogEvent(uint16_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Start-up, message loop, shutdown. Returns after the shutdown order.
  void Run();

  // ---- Monitor ----
  bool StartMonitor() override;
  // m_bActivity = TRUE and one shutdown signal to the monitor and the
  // scheduler. False once the monitor has closed the signal (the loop is
  // already ending).
  bool RaiseShutdownSignal();

  // ---- What the procedures and the scheduler work use ----
  // The model in service: its records and indexes are read and changed
  // under g_csModel.
  CAdModel& Model() REQUIRES(g_csModel) { return m_model; }
  // What serving needs besides the model, none of it under g_csModel: the
  // default-banner cache (filled at start-up, then only read under
  // g_csBanner), the placeholder counter (atomic), the log of unknown
  // places (locks itself) and the exchange flag.
  const CDefaultBannerCache& DefaultBanners() const { return m_defaultBanners; }
  CPlaceholderCounter& Placeholders() { return m_placeholders; }
  CRequestLineLog& RequestLines() { return m_requestLines; }
  CModelExchange& Exchange() { return m_exchange; }
  CPendingStatistics& PendingStatistics() { return m_pendingStatistics; }
  CPendingStatisticsPort& StatisticsPort() { return m_statisticsPort; }
  const CServiceSettings& Settings() const override { return m_settings; }  // fixed after start-up
  // Read under g_csBanner: the reload that ends a database replacement
  // swaps in the key setup renewed with it (ReloadLinkKey).
  const ILinkSigner& LinkSigner() const { return m_linkSigner; }
  CVelmoraRpcServer& RpcServer() { return m_life.RpcServer(); }
  IVelmoraRpcHandler& Procedures() { return m_procedures; }
  // When the model in service was loaded whole, and how long it took.
  const CModelLoadStamp& LoadStamp() const { return m_loadStamp; }
  // The pacing interval (m_spanReInitIntervals).
  CIntervalPeriod ReInitPeriod() const { return m_scheduler.ReInitPeriod(); }
  // 1 to 60 minutes; the ReInitIntervals timer is re-armed. False outside.
  bool SetReInitPeriodMinutes(int32_t lMinutes) {
    return m_scheduler.SetReInitPeriodMinutes(lMinutes);
  }
  // The hourly pacing step and the whole reload; the caller holds
  // g_csReload, not g_csModel. 0 when the reload failed: the model in
  // service stays and the load is retried on the back-off.
  int ReInitAllIntervals(const CIntervalPeriod& period) REQUIRES(g_csReload) {
    return m_life.ReInitAllIntervals(period);
  }
  int ReInitAllData() REQUIRES(g_csReload) { return m_life.ReInitAllData(); }

  // The service's life: what it does now.
  CServiceLife& Life() { return m_life; }
  // True while the start-up load waits for the database to answer.
  bool IsLoadRetrying() const { return m_life.IsLoadRetrying(); }

  // The time the monitor posted the quit message; empty before.
  std::optional<std::chrono::steady_clock::time_point> QuitPostedAt();

  // After Run: the shutdown order did not wait for work still waiting on the
  // database (its counts are on the disk). The program then ends without
  // waiting for it either, and without destroying what it uses.
  bool LeftWorkRunning() const { return m_life.LeftWorkRunning(); }

  // ---- State words ----
  std::atomic<int> m_nModelState{kModelStateStopped};  // written under g_csModel
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bActivity{false};
  bool m_bService = true;  // set before Start; read by Run
  const std::string m_szServiceName = kVelmoraServiceName;
  std::string m_strExeDir;  // the program's directory, without a trailing "/"
  pid_t m_dwThreadID = 0;   // the thread that runs Run

 private:
  // IServiceLifeHost: start-up steps 1 to 6, the running state, the events.
  void PrepareStart() override;
  void ReportRunning(const std::string& statusText) override;
  void ReportStatusText(const std::string& statusText) override;
  void ReportStartRefused(const std::string& why) override;
  void WriteEvent(uint16_t type, const std::string& text) override;
  // Signs with the tracking-link key the settings hold now; the key stays
  // when it cannot be read (logged).
  void ReloadLinkKey() override;

  void ReadSettings();
  void ReloadLinkKey(CRegistry& registry);

  // The message loop: returns when the quit message has been posted.
  void RunMessageLoop();
  void PostQuitMessage();

  void MonitorProc();
  void MonitorShutdown();
  // Waits for the shutdown signal, consuming it (auto-reset); without a
  // timeout as long as it takes. False when the wait timed out.
  bool WaitForShutdownSignal(std::optional<std::chrono::milliseconds> timeout);
  void CloseShutdownSignal();

  const std::chrono::milliseconds m_quietPeriod;

  CServiceSettings m_settings;
  // Signs the tracking links with the installation's key (ReloadLinkKey);
  // until then, and when the key cannot be had, with a key of this process
  // alone, whose links never count. Swapped under g_csBanner.
  CTrackingLinkSigner m_linkSigner{NewTrackingLinkKey()};
  CAdModel m_model;
  CDefaultBannerCache m_defaultBanners;
  CPlaceholderCounter m_placeholders;
  CModelExchange m_exchange;
  CModelLoadStamp m_loadStamp;
  CRequestLineLog m_requestLines;
  CPendingStatistics m_pendingStatistics;
  CPendingStatisticsPort m_statisticsPort{m_pendingStatistics};
  CServiceSchedulerWork m_schedulerWork{*this};
  CSystemSchedulerClock m_schedulerClock;
  CScheduler m_scheduler;
  CRpcProcedures m_procedures{*this};
  CServiceLife m_life;

  std::mutex m_statusMutex;  // guards the two fields below
  ServiceStatus m_status;
  ServiceStatusHandle m_hServiceStatus = nullptr;

  // The shutdown signal (m_hEventShutdown): auto-reset, latched from
  // construction so that a stop before the monitor runs is not lost.
  std::mutex m_signalMutex;  // guards the two fields below
  std::condition_variable m_signalRaised;
  bool m_bSignalled = false;
  bool m_bSignalClosed = false;

  std::mutex m_quitMutex;  // guards the field below
  std::condition_variable m_quitPosted;
  std::optional<std::chrono::steady_clock::time_point> m_quitPostedAt;

  std::thread m_monitorThread;
};

// The directory of the running program file, without a trailing "/".
std::string ProgramDirectory();

// The exit code of a failed settings-store call: the errno value that says
// the same (a missing key is ENOENT, as a missing file is).
int RegistryErrorCode(RegStatus status);

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SERVICE_MODULE_H_
