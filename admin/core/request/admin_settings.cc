/*
 * Reads the administration's settings: the shared configuration first, through
 * CConfiguration::Read, then each Parameters value. Every value has a default, taken from the
 * machine root or from a kAdminDefault constant.
 */
#include "admin/core/request/admin_settings.h"

#include <algorithm>

#include "platform/root/machine_root.h"

namespace velmora {

void CAdminSettings::Read(CRegistry& registry) {
  const CSettingsReader settings(registry);
  CConfiguration::Read(settings);
  // The machine root is read before Path and ImageSource because it is their default.
  m_szSystemDir = GetMachineRoot();
  m_szPath = settings.Text(kParametersKey, kPathValue, m_szSystemDir);
  m_szImageSource = settings.Text(kParametersKey, kImageSourceValue, m_szSystemDir);
  std::replace(m_szImageSource.begin(), m_szImageSource.end(), '\\', '/');
  m_szWWWDir = settings.Text(kParametersKey, kWWWDirValue, MachineRootPath("web"));
  m_nLogonFailureLimit =
      settings.Number(kParametersKey, kLogonFailureLimitValue, kAdminDefaultLogonFailureLimit);
  m_nLogonFailureMinutes =
      settings.Number(kParametersKey, kLogonFailureMinutesValue, kAdminDefaultLogonFailureMinutes);
  m_nServiceCallSeconds =
      settings.Number(kParametersKey, kAdminServiceCallSecondsValue, kAdminDefaultServiceCallSeconds);
  // A stored 0 would leave no time to wait at all, so 0 counts as missing, and the same holds for
  // the test time below.
  if (m_nServiceCallSeconds == 0) m_nServiceCallSeconds = kAdminDefaultServiceCallSeconds;
  m_nServiceTestSeconds =
      settings.Number(kParametersKey, kAdminServiceTestSecondsValue, kAdminDefaultServiceTestSeconds);
  if (m_nServiceTestSeconds == 0) m_nServiceTestSeconds = kAdminDefaultServiceTestSeconds;
}

}  // namespace velmora
