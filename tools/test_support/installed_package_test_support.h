// The fixture of the tests that install the build's package as an operator
// does: a machine root of the test's own, the package made by CPack and
// unpacked in its package/, install/ as the installation's machine root
// (VELMORA_ROOT), and a free port for the web site. After each test both
// services are stopped, whatever the test left running. The test program
// defines CPACK_PATH, VELMORA_BUILD_DIR and VELMORA_RUN_PACKAGE (its
// CMakeLists.txt): under CTest the fixture velmora_package has packed the
// build once for the run as VELMORA_RUN_PACKAGE, and each test unpacks
// that; a test program run on its own packs the build itself.
#ifndef VELMORA_TOOLS_TEST_SUPPORT_INSTALLED_PACKAGE_TEST_SUPPORT_H_
#define VELMORA_TOOLS_TEST_SUPPORT_INSTALLED_PACKAGE_TEST_SUPPORT_H_

#if !defined(CPACK_PATH) || !defined(VELMORA_BUILD_DIR) || !defined(VELMORA_RUN_PACKAGE)
#error "the test program defines CPACK_PATH, VELMORA_BUILD_DIR and VELMORA_RUN_PACKAGE"
#endif

#include <stdlib.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/service/service_status.h"
#include "platform/web/web_service.h"
#include "tools/installation/service_helpers.h"
#include "tools/test_support/package_test_support.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {

// The body of a GET as a browser asks for it (delivery answers browsers
// only); empty when none came.
inline std::string BrowserGet(const std::string& url) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body;
}

// `Base` is ::testing::Test or a parameterised test.
template <typename Base = ::testing::Test>
class CInstalledPackageTest : public Base {
 protected:
  void SetUp() override {
    m_port = FreePort();
    m_package = m_root.Path("package");
    m_install = m_root.Path("install");
    setenv("VELMORA_ROOT", m_install.c_str(), 1);
    if (access(VELMORA_RUN_PACKAGE, R_OK) == 0) {
      ASSERT_NO_FATAL_FAILURE(LinkAndUnpackPackage(VELMORA_RUN_PACKAGE, m_package));
    } else {
      ASSERT_NO_FATAL_FAILURE(PackAndUnpackBuild(CPACK_PATH, VELMORA_BUILD_DIR, m_package));
    }
  }

  void TearDown() override {
    for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
      if (GetServiceState(service) != SERVICE_STOPPED && StopService(service) != 0) {
        WaitForServiceState(service, SERVICE_STOPPED, 100, 100);
      }
    }
  }

  std::string Installed(const std::string& relative) const { return m_install + "/" + relative; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // The unpacked package's setup.sh, unattended, with `options`.
  CRun RunSetup(const std::vector<std::string>& options) {
    std::vector<std::string> argv{m_package + "/velmora-1.2-Linux/setup.sh", "--unattended"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
  }

  // A first installation: a new site at the test's port on 127.0.0.1.
  CRun FirstInstall() {
    return RunSetup({"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port), "--www-address",
                  Address(), "--log-enabled"});
  }

  CTestMachineRoot m_root;
  int m_port = 0;
  std::string m_package;
  std::string m_install;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_TEST_SUPPORT_INSTALLED_PACKAGE_TEST_SUPPORT_H_
