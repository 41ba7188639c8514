#include "tools/setup/logon_page.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace velmora {

std::string LogonPageAddress(const std::string& imageSource) {
  std::string base = imageSource;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/Admin.dll?Logon?LoginName=Administrator";
}

bool IsWebAddress(const std::string& address) {
  const bool webScheme = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  if (!webScheme) return false;
  for (unsigned char c : address) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

bool OpenLogonPage(const std::string& imageSource, ISetupUi& ui, const std::string& opener) {
  const std::string address = LogonPageAddress(imageSource);
  bool opened = false;
  if (IsWebAddress(address)) {
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  if (!opened) ui.ShowMessage(kLogonPageFailedText);
  return opened;
}

}  // namespace velmora
