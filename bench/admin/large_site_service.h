// The large site (large_inventory.h) of one provider with the service
// running on it in this process (CServiceModule::Run, as the program runs
// it), for the benchmarks of what the service does with a whole model.
#ifndef VELMORA_BENCH_ADMIN_LARGE_SITE_SERVICE_H_
#define VELMORA_BENCH_ADMIN_LARGE_SITE_SERVICE_H_

#include <chrono>
#include <memory>
#include <thread>

#include "admin/core/testing/admin_test_support.h"
#include "service/host/service_module.h"

namespace velmora::bench {

class CLargeSiteService {
 public:
  // Writes the site into a fresh machine root of `dbKind`; the service is
  // not started yet.
  explicit CLargeSiteService(int dbKind);
  // Stops the service when it runs.
  ~CLargeSiteService();
  CLargeSiteService(const CLargeSiteService&) = delete;
  CLargeSiteService& operator=(const CLargeSiteService&) = delete;

  // A new service on the site, as the program starts one (`quietPeriod`
  // after the last shutdown signal): the dump files taken in, the model
  // loaded. Aborts when it is not serving within ten minutes.
  void Start(std::chrono::milliseconds quietPeriod = kShutdownQuietPeriod);
  // Waits for the end of Run after a stop control.
  void JoinRun();

  CServiceModule& Module() { return *m_module; }
  admin_testing::CAdminTestRoot& Root() { return m_root; }

 private:
  admin_testing::CAdminTestRoot m_root;
  std::unique_ptr<CServiceModule> m_module;
  std::thread m_run;
};

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_ADMIN_LARGE_SITE_SERVICE_H_
