// The start page: the command Default, which answers every request that
// names no command. The frame with the caller's menu, an optional
// return-code box, and the About text (Forms/About.htm as it stands). No
// right is needed: the menu shows what the caller may reach, or only the
// logon link. A login that holds no right at all has an empty menu and is
// refused every page: its start page says so and whom to ask
// (RC_NO_RIGHT_YET), in place of no box or the logon's own. A caller who
// may reload the service's data also reads when the data in service was
// loaded (model_load_note.h); the service is asked before the command lock,
// for at most AdminServiceTestSeconds, so a service that does not answer
// holds no other page, and only for a request that carries a session.
#ifndef VELMORA_ADMIN_CORE_EXTENSION_HOME_COMMANDS_H_
#define VELMORA_ADMIN_CORE_EXTENSION_HOME_COMMANDS_H_

#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/reload/model_load_note.h"

namespace velmora {

class CHomeCommands final : public CObjectCommands<CModelLoadNote> {
 public:
  // Adds Default to `table`.
  CHomeCommands(CHttpServer& table, const CPageServices& services);

 private:
  CModelLoadNote Bind(CHttpServerContext*, const CCommandArgs&, CCommandUse) override { return {}; }
  std::string Form(const CAdminRequest& request, const CModelLoadNote& note) override;
  std::string Page(const Call& call) override;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_EXTENSION_HOME_COMMANDS_H_
