/*
 * Builds the administration extension. The settings are read and handed to the log writer and the
 * database kind first; then the services and command groups are built in member order. On shutdown
 * the counted logons are written before the base class ends.
 */
#include "admin/core/extension/admin_extension.h"

#include <cstdio>

#include "admin/core/frame/command_frame.h"
#include "platform/registry/registry.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The settings from the machine root's settings store; the log writer takes
// LogDir, LogEnabled and the database kind from them.
CAdminSettings ReadConfiguration() {
  CRegistry registry = CRegistry::ForMachineRoot();
  CAdminSettings settings;
  settings.Read(registry);
  // Done inside the initializer of m_settings, the first member, so every later service and group
  // is built with this log setup and database kind.
  settings.ApplyToLogWriter();
  SetDbKind(settings.m_nDbKind);
  return settings;
}

}  // namespace

CAdminExtension::CAdminExtension()
    : m_settings(ReadConfiguration()),
      m_contexts(m_settings),
      m_frame(m_contexts, m_rights),
      m_home(*this, PageServices()),
      m_logon(*this, PageServices()),
      m_users(*this, PageServices()),
      m_permissions(*this, PageServices()),
      m_adWizard(*this, PageServices(), m_lookups),
      m_reload(*this, PageServices()) {
  SetAnswerHeaders(std::string(kAdminAnswerHeaders));
}

bool CAdminExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  // snprintf cuts the text to the buffer and always ends it with a zero.
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "%s", "Admin Extension");
  return true;
}

bool CAdminExtension::TerminateExtension(uint32_t dwFlags) {
  // Written before CHttpServer ends the extension.
  m_logon.WriteCountedLogons();
  return CHttpServer::TerminateExtension(dwFlags);
}

}  // namespace velmora
