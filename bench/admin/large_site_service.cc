/*
 * Holds the service module on its own thread, over a large site written when the object is built.
 * Start creates the module with the given quiet period outside service mode, runs it, and aborts
 * unless the model is ready and RPC is started within 600 seconds. The destructor stops and joins
 * a still running thread, which JoinRun alone does not do.
 */
#include "bench/admin/large_site_service.h"

#include <cstdlib>

#include "bench/admin/large_inventory.h"
#include "tests/support/process_test_support.h"

namespace velmora::bench {

CLargeSiteService::CLargeSiteService(int dbKind) : m_root(dbKind) { WriteLargeSite(m_root); }

CLargeSiteService::~CLargeSiteService() {
  if (m_run.joinable()) {
    m_module->Handler(SERVICE_CONTROL_STOP);
    m_run.join();
  }
}

void CLargeSiteService::Start(std::chrono::milliseconds quietPeriod) {
  m_module = std::make_unique<CServiceModule>(quietPeriod);
  m_module->m_bService = false;
  m_run = std::thread([this] { m_module->Run(); });
  const bool ready = WaitUntil(
      [this] {
        return m_module->m_nModelState.load() == kModelStateReady &&
               m_module->RpcServer().RpcState() == kRpcStateStarted;
      },
      std::chrono::seconds(600));
  if (!ready) std::abort();
}

void CLargeSiteService::JoinRun() { m_run.join(); }

}  // namespace velmora::bench
