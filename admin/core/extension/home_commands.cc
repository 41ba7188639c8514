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

std::string CHomeCommands::Form(CHttpServerContext* pCtxt, const CNoRecord&) {
  return m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/About.htm"));
}

}  // namespace velmora
