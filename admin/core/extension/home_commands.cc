#include "admin/core/extension/home_commands.h"

#include "admin/core/frame/command_frame.h"

namespace velmora {

CHomeCommands::CHomeCommands(CHttpServer& table, const CPageServices& services) : CCommandGroup(table, services) {
  AddCommand("Default", &CHomeCommands::Default, {LongArg("ReturnCodeId", "-999")});
}

void CHomeCommands::Default(CHttpServerContext* pCtxt, int32_t lReturnCodeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  *pCtxt << m_frame.GetPageTop(pCtxt, TEXT_ID_HOME) + m_frame.GetPageHeader(pCtxt, lReturnCodeId) +
                m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/About.htm")) + m_frame.GetPageBottom(pCtxt);
}

}  // namespace velmora
