// CAdminExtension: the administration extension that the web host loads at
// "/admin.dll". It adds to the framework of CAdminHttpServer the command
// table, in which every administration command is named with its typed
// arguments and defaults, and the command handlers.
//
// A request names its command after the first "?" of the address, or in the
// field "MfcISAPICommand" of a form post; one that names none runs Default
// (so "?ReturnCodeId=38" runs Default with 38). A command not in the table
// is answered with 501, arguments that do not fit it with 400, before any
// handler runs (command_table.h).
//
// The commands of the administration subsystems come in groups: the
// framework's own are always added; each other folder (advertising objects,
// site structure, statistics) defines a group, a member function that adds
// its commands, and the extension object of the library is constructed with
// all of them (admin_module.cc). A test constructs the extension with the
// groups it needs.
//
// Every handler runs in the command frame (command_frame.h): one command at
// a time. Outcomes are reported in the page (the return-code box), never
// through the HTTP status.
#ifndef VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_
#define VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "admin/core/admin_http_server.h"

namespace velmora {

class CAdminExtension : public CAdminHttpServer {
 public:
  using CommandGroup = void (CAdminExtension::*)();

  // Reads the configuration and builds the command table: the framework's
  // commands, then each group in order.
  explicit CAdminExtension(std::initializer_list<CommandGroup> groups = {});

  // The interface version and the description "Admin Extension".
  bool GetExtensionVersion(CExtensionVersion* pVer) override;

  // ---- Framework commands ----------------------------------------------
  // The start page: the frame with the caller's menu, an optional
  // return-code box and the About text. No right is needed.
  void Default(CHttpServerContext* pCtxt, int32_t lReturnCodeId);

  // The About text, "Forms/About.htm" as it stands.
  std::string GetAboutForm(CHttpServerContext* pCtxt);

 private:
  void AddFrameworkCommands();
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_
