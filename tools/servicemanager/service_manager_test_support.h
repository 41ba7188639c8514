// What Harrowin's tests share: a machine root of their own with the sample
// service recorded as the Velmora service, and a wait for its state.
#ifndef VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_TEST_SUPPORT_H_
#define VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/service/service_control.h"
#include "tools/installation/service_helpers.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {

class CSampleVelmoraService {
 public:
  // Records the sample service, which notes its transitions in a file.
  void Install(uint32_t startType = SERVICE_DEMAND_START) {
    ASSERT_EQ(InstallService(kVelmoraServiceName, "Velmora", std::string(SAMPLE_SERVICE_PATH) + " " + Transitions(),
                             startType),
              ScStatus::kOk);
  }
  ~CSampleVelmoraService() {
    if (GetServiceState(kVelmoraServiceName) != SERVICE_STOPPED && StopService(kVelmoraServiceName) != 0) {
      WaitForServiceState(kVelmoraServiceName, SERVICE_STOPPED, 100, 50);
    }
  }

  std::string Transitions() const { return m_root.Path("transitions"); }
  const CTestMachineRoot& Root() const { return m_root; }

 private:
  CTestMachineRoot m_root;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_TEST_SUPPORT_H_
