#include "admin/core/extension/home_commands.h"

namespace velmora {
namespace {

// The arguments of the commands (command_args.h).
CCommandFields HomeFields() { return {}; }

}  // namespace

CHomeCommands::CHomeCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_HOME, "", ""}, HomeFields()) {
  AddCommands({Command{.name = "Default", .args = {"ReturnCodeId"}}});
}

std::string CHomeCommands::Form(const CAdminRequest& request, const CNoRecord&) {
  return m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/About.htm"));
}

}  // namespace velmora
