// CAdminExtension: the administration extension that the web host loads at
// "/admin.dll". It holds the settings read at load time, the framework's
// services (the request contexts, the caller's rights, object lookups, the
// page frame and the list builder) and the one command table, in which
// every administration command is named with its typed arguments and
// defaults.
//
// A request names its command after the first "?" of the address, or in the
// field "MfcISAPICommand" of a form post; one that names none runs Default
// (so "?ReturnCodeId=38" runs Default with 38). A command not in the table
// is answered with 501, arguments that do not fit it with 400, before any
// handler runs (command_table.h).
//
// The commands come in groups, each a CCommandGroup (command_group.h) in a
// folder of its own. The extension builds the framework's own: the start
// page, logon, users, permissions, the AdWizard and the reload. The groups
// of the advertising objects, the site structure and the statistics are
// built on its services by the library (admin/administration.h), or by a
// test that needs them.
//
// Every handler runs in the command frame (command_frame.h): one command at
// a time. Outcomes are reported in the page (the return-code box), never
// through the HTTP status.
#ifndef VELMORA_ADMIN_CORE_EXTENSION_ADMIN_EXTENSION_H_
#define VELMORA_ADMIN_CORE_EXTENSION_ADMIN_EXTENSION_H_

#include "admin/core/extension/home_commands.h"
#include "admin/core/frame/command_group.h"
#include "admin/core/frame/list_builder.h"
#include "admin/core/frame/page_frame.h"
#include "admin/core/logins/logon.h"
#include "admin/core/logins/users.h"
#include "admin/core/permissions/permission_commands.h"
#include "admin/core/reload/reinit_data.h"
#include "admin/core/request/admin_settings.h"
#include "admin/core/request/request_contexts.h"
#include "admin/core/rights/lookups.h"
#include "admin/core/rights/rights.h"
#include "admin/core/wizard/adwizard.h"
#include "platform/web/command_table.h"

namespace velmora {

class CAdminExtension : public CHttpServer {
 public:
  // Reads the configuration (and hands LogDir, LogEnabled and the database
  // kind to the log writer), then builds the framework's command groups.
  CAdminExtension();

  // The interface version and the description "Admin Extension".
  bool GetExtensionVersion(CExtensionVersion* pVer) override;
  // The web host stops: what is counted for the log is written now.
  bool TerminateExtension(uint32_t dwFlags) override;

  const CAdminSettings& Settings() const { return m_settings; }
  CRequestContexts& Contexts() { return m_contexts; }
  CRights& Rights() { return m_rights; }
  CLookups& Lookups() { return m_lookups; }
  CPageFrame& Frame() { return m_frame; }
  CListBuilder& Lists() { return m_lists; }
  // What every page command uses, for the groups built on the extension.
  CPageServices PageServices() { return {m_contexts, m_rights, m_frame, m_lists}; }

 private:
  // Declared in the order they are built: each service uses those above it,
  // and the groups use the services.
  CAdminSettings m_settings;
  CRequestContexts m_contexts;
  CRights m_rights;
  CLookups m_lookups;
  CPageFrame m_frame;
  CListBuilder m_lists;
  CHomeCommands m_home;
  CLogonCommands m_logon;
  CUserCommands m_users;
  CPermissionCommands m_permissions;
  CAdWizardCommands m_adWizard;
  CReloadCommands m_reload;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_EXTENSION_ADMIN_EXTENSION_H_
