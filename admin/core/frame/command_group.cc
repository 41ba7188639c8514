#include "admin/core/frame/command_group.h"

namespace velmora {

int32_t CObjectPage::ListPosition(CHttpServerContext* pCtxt, int32_t position) const {
  if (m_def.leavesLastStep) m_lists.AddLastStepCookie(pCtxt, m_def.listCommand);
  return m_lists.ResolveListPosition(pCtxt, position, m_def.positionCookie);
}

int32_t CObjectPage::StoredPosition(CHttpServerContext* pCtxt) const {
  return m_lists.ResolveListPosition(pCtxt, -1, m_def.positionCookie);
}

std::string CObjectPage::Page(const CAdminRequest& request, int32_t returnCode, const PartBuilder& form,
                              const PartBuilder& list, const QuietCode& quietCode) const {
  // The top first: it names the page for the header's help link. The parts
  // are joined once all are built: a form or list may run to megabytes (a
  // select of every campaign), and growing the page part by part would copy
  // it again at each step.
  // The header comes after the form and the list, which decide whether the
  // page has anything to show.
  std::string parts[] = {
      m_frame.GetPageTop(request, m_def.titleTextId), {}, form(), list(), m_frame.GetPageBottom(request.pCtxt)};
  int32_t code = returnCode;
  if (code == RC_NONE && quietCode) {
    code = quietCode();
  } else if (code == RC_NONE && parts[2].empty() && parts[3].empty()) {
    code = NothingShownCode(request);
  }
  parts[1] = m_frame.GetPageHeader(request, code);
  size_t size = 0;
  for (const std::string& part : parts) size += part.size();
  std::string page;
  page.reserve(size);
  for (const std::string& part : parts) page += part;
  return page;
}

int32_t CObjectPage::NothingShownCode(const CAdminRequest& request) const {
  if (m_def.nothingShownWithoutPagesCode != RC_NONE && !m_rights.SeesAnyPage(request)) {
    return m_def.nothingShownWithoutPagesCode;
  }
  return m_def.nothingShownCode;
}

std::string CObjectPage::RefusedPage(const CAdminRequest& request) const {
  std::string page = m_frame.GetPageTop(request, m_def.titleTextId);
  page += m_frame.GetPageHeader(request, RC_NO_PERMISSION);
  page += m_frame.GetPageBottom(request.pCtxt);
  return page;
}

}  // namespace velmora
