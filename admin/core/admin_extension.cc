/*
 * Builds the command table and serves the start page. The constructor first adds the framework's
 * own commands and then runs each chosen group in list order, so every group adds its commands
 * after them. Default writes one page in a fixed order: top, header with the return-code box, the
 * About form, bottom.
 */
#include "admin/core/admin_extension.h"

#include <cstdio>

#include "admin/core/command_frame.h"

namespace velmora {

CAdminExtension::CAdminExtension(std::initializer_list<CommandGroup> groups) {
  AddFrameworkCommands();
  // Each group is a member function called on this object; the order of the initializer list is
  // the order its commands are added.
  for (const CommandGroup group : groups) (this->*group)();
}

void CAdminExtension::AddFrameworkCommands() {
  // A request without ReturnCodeId runs Default with -999.
  AddCommand("Default", &CAdminExtension::Default, {LongArg("ReturnCodeId", "-999")});
  AddCommand("ReInitAllData", &CAdminExtension::ReInitAllData, {}, CommandEffect::kWrites);
  AddCommand("AdWizardOn", &CAdminExtension::AdWizardOn, {LongArg("ReturnCodeId", "-999")},
             CommandEffect::kWrites);
  AddCommand("AdWizardOff", &CAdminExtension::AdWizardOff, {}, CommandEffect::kWrites);
  AddCommand("AdWizardRetrieve", &CAdminExtension::AdWizardRetrieve, {LongArg("ZoneId", "6")});
  AddCommand("AdWizardFinish", &CAdminExtension::AdWizardFinish, {}, CommandEffect::kWrites);
}

bool CAdminExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CAdminHttpServer::GetExtensionVersion(pVer);
  // "%s" keeps the description from being read as a format. snprintf cuts it to the buffer and
  // always ends it with a nul byte.
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "%s", "Admin Extension");
  return true;
}

void CAdminExtension::Default(CHttpServerContext* pCtxt, int32_t lReturnCodeId) {
  // The frame lives until the function returns, so the whole page is written inside it.
  CCommandFrame frame(this, pCtxt);
  *pCtxt << GetPageTop(pCtxt, TEXT_ID_HOME) + GetPageHeader(pCtxt, lReturnCodeId) + GetAboutForm(pCtxt) +
                GetPageBottom(pCtxt);
}

std::string CAdminExtension::GetAboutForm(CHttpServerContext* pCtxt) {
  return LoadTemplate(pCtxt, AdminTemplate("Forms/About.htm"));
}

}  // namespace velmora
