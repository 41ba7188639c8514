#include "admin/core/wizard/adwizard.h"

#include <algorithm>
#include <mutex>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/page_text.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/request/request_cookies.h"
#include "shared/cookies/frequency_cookies.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/rpc_client.h"

namespace velmora {
namespace {

constexpr int32_t kZoneSelectSize = 1;
constexpr int32_t kZoneSelectTextLength = 255;

bool IsCommandName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The expiry of the AdWizard cookie: today 00:00 plus 1460 days.
std::string AdWizardCookieExpiry() {
  return FormatCookieExpiry(GetToday().AddDays(kCookieLifetimeDays));
}

std::string ZoneSelectAttributes(const std::string& scriptUrl) {
  return "onchange=\"this.disabled=true;window.location.href='" + scriptUrl +
         "?AdWizardRetrieve?ZoneId='+this.value;\"";
}

// The zone's, its page's and its position's placeholders. A zone the caller
// may not see shows as one that does not exist: nothing of it is filled.
void FillRetrievedZone(CRights& rights, CLookups& lookups, CHttpServerContext* pCtxt, int32_t zoneId,
                       std::string* page) {
  CZoneRecord zone;
  zone.m_lZoneId = zoneId;
  if (rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, zoneId, qvObjectTypeZone, 0) <= 0 ||
      lookups.DbLoadZone(pCtxt, &zone) != 0) {
    return;
  }
  FillPlaceholder(page, "{ZoneName}", HtmlEscape(zone.m_strZoneName));
  FillPlaceholder(page, "{ZoneCodeName}", HtmlEscape(zone.m_strZoneCodeName));
  CPageRecord zonePage;
  zonePage.m_lPageId = zone.m_lPageId;
  if (lookups.DbLoadPage(pCtxt, &zonePage) == 0) {
    FillPlaceholder(page, "{PageId}", std::to_string(zonePage.m_lPageId));
    FillPlaceholder(page, "{PageName}", HtmlEscape(zonePage.m_strPageName));
    FillPlaceholder(page, "{PageCodeName}", HtmlEscape(zonePage.m_strPageCodeName));
  }
  CPagePositionRecord position;
  position.m_lPagePositionId = zone.m_lPagePositionId;
  if (lookups.DbLoadPagePosition(pCtxt, &position) == 0) {
    FillPlaceholder(page, "{PagePositionId}", std::to_string(position.m_lPagePositionId));
    FillPlaceholder(page, "{PagePositionName}", HtmlEscape(position.m_strPagePositionName));
  }
}

}  // namespace

std::string AdWizardReturnStep(const std::optional<std::string>& lastStep) {
  if (!lastStep.has_value() || *lastStep == "AdWizardOn" || *lastStep == "AdWizardRetrieve" ||
      !IsCommandName(*lastStep)) {
    return std::string(kAdWizardOffDefaultStep);
  }
  return *lastStep;
}

CAdWizardCommands::CAdWizardCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups)
    : CCommandGroup(table, services), m_lookups(lookups) {
  AddCommand("AdWizardOn", &CAdWizardCommands::AdWizardOn, {LongArg("ReturnCodeId", "-999")},
             CommandEffect::kWrites);
  AddCommand("AdWizardOff", &CAdWizardCommands::AdWizardOff, {}, CommandEffect::kWrites);
  AddCommand("AdWizardRetrieve", &CAdWizardCommands::AdWizardRetrieve, {LongArg("ZoneId", "6")});
  AddCommand("AdWizardFinish", &CAdWizardCommands::AdWizardFinish, {}, CommandEffect::kWrites);
}

std::string CAdWizardCommands::FillAdWizardRetrieve(CHttpServerContext* pCtxt, int32_t lZoneId, std::string page) {
  FillRetrievedZone(m_rights, m_lookups, pCtxt, lZoneId, &page);
  const std::string attributes = ZoneSelectAttributes(m_contexts.ScriptUrl());
  FillPlaceholder(&page, "{ZoneSelect}",
                  m_lookups.GetZoneSelect(pCtxt, lZoneId, kZoneSelectSize, kZoneSelectTextLength, false,
                                          attributes.c_str()));
  return page;
}

void CAdWizardCommands::AdWizardOn(CHttpServerContext* pCtxt, int32_t lReturnCodeId) {
  std::lock_guard<std::mutex> command(g_csCommand);
  const std::string expiry = AdWizardCookieExpiry();
  pCtxt->AddHeader(kNoCacheHeader);
  pCtxt->AddHeader(kPageContentTypeHeader);
  CRequestScope request(m_contexts, pCtxt);
  // The title follows the cookie as it came in.
  std::string page = m_frame.GetPageTop(pCtxt, TEXT_ID_HOME);
  if (m_rights.CanManageAdvertisersOrPages(pCtxt)) {
    // Set before the header is built, so this page already shows the panel.
    m_contexts.SetAdWizardFlag(pCtxt, true);
    pCtxt->AddHeader("Set-Cookie: AdWizard=On; expires=" + expiry + "; path=/;\r\n");
    m_lists.AddLastStepCookie(pCtxt, "AdWizardOn");
    page += m_frame.GetPageHeader(pCtxt, lReturnCodeId);
  } else {
    page += m_frame.GetPageHeader(pCtxt, RC_NO_PERMISSION);
  }
  *pCtxt << page + m_frame.GetPageBottom(pCtxt);
}

void CAdWizardCommands::AdWizardOff(CHttpServerContext* pCtxt) {
  std::lock_guard<std::mutex> command(g_csCommand);
  pCtxt->AddHeader(kNoCacheHeader);
  pCtxt->AddHeader(kPageContentTypeHeader);
  CRequestScope request(m_contexts, pCtxt);
  *pCtxt << m_frame.GetPageTop(pCtxt, TEXT_ID_HOME);
  if (!m_rights.CanManageAdvertisersOrPages(pCtxt)) {
    *pCtxt << m_frame.GetPageHeader(pCtxt, RC_NO_PERMISSION) + m_frame.GetPageBottom(pCtxt);
    return;
  }
  std::string lastStep;
  const bool found = FindRequestCookie(pCtxt, "LastStep", &lastStep);
  const std::string target = AdWizardReturnStep(found ? std::optional(lastStep) : std::nullopt);
  m_contexts.SetAdWizardFlag(pCtxt, false);
  RedirectByHeader(pCtxt, m_contexts.ScriptUrl() + "?" + target);
  pCtxt->AddHeader("Set-Cookie: AdWizard=Off; expires=" + AdWizardCookieExpiry() + "; path=/;\r\n");
}

void CAdWizardCommands::AdWizardRetrieve(CHttpServerContext* pCtxt, int32_t lZoneId) {
  std::lock_guard<std::mutex> command(g_csCommand);
  // Reaches the service before the check page asks it for the zone's banner.
  CallRpcServerTest();
  if (lZoneId < 0) lZoneId = GetCookieLong(pCtxt, "LastZoneId");
  pCtxt->AddHeader(kNoCacheHeader);
  m_lists.AddLastStepCookie(pCtxt, "AdWizardRetrieve");
  pCtxt->AddHeader(kPageContentTypeHeader);
  CRequestScope request(m_contexts, pCtxt);
  std::string page = m_frame.GetPageTop(pCtxt, TEXT_ID_HOME);
  if (m_rights.CanManageAdvertisersOrPages(pCtxt)) {
    page = FillAdWizardRetrieve(pCtxt, lZoneId, page + m_frame.GetPageHeader(pCtxt, RC_NONE));
  } else {
    page += m_frame.GetPageHeader(pCtxt, RC_NO_PERMISSION);
  }
  *pCtxt << page + m_frame.GetPageBottom(pCtxt);
}

void CAdWizardCommands::AdWizardFinish(CHttpServerContext* pCtxt) {
  std::lock_guard<std::mutex> command(g_csCommand);
  pCtxt->AddHeader(kNoCacheHeader);
  pCtxt->AddHeader(kPageContentTypeHeader);
  CRequestScope request(m_contexts, pCtxt);
  *pCtxt << m_frame.GetPageTop(pCtxt, TEXT_ID_HOME);
  if (!m_rights.CanManageAdvertisersOrPages(pCtxt)) {
    *pCtxt << m_frame.GetPageHeader(pCtxt, RC_NO_PERMISSION) + m_frame.GetPageBottom(pCtxt);
    return;
  }
  m_contexts.SetAdWizardFlag(pCtxt, false);
  RedirectByHeader(pCtxt, m_contexts.ScriptUrl() + "?ReInitAllData");
  // Off for this browser session only: the next visit starts without it.
  pCtxt->AddHeader("Set-Cookie: AdWizard=Off; path=/;\r\n");
}

}  // namespace velmora
