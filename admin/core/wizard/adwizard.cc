/*
 * Registers the AdWizard commands and answers them. The constructor adds four commands, all gated
 * by one rule that asks CRights::CanManageAdvertisersOrPages. Bind turns the ZoneId argument into
 * a CAdWizardStep, falling back to the last-zone cookie. On, Off and Finish set both
 * call.context.m_bAdWizard and the AdWizard cookie; Off and Finish then redirect, Off to the step
 * AdWizardReturnStep picks from the LastStep cookie. Retrieve first tests the service and records
 * itself as the last step, then fills the zone, page, position and zone-select placeholders.
 */
#include "admin/core/wizard/adwizard.h"

#include <algorithm>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/page_text.h"
#include "admin/core/request/request_cookies.h"
#include "shared/cookies/administration_cookies.h"
#include "shared/cookies/frequency_cookies.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/rpc_client.h"

namespace velmora {
namespace {

constexpr int32_t kZoneSelectSize = 1;
constexpr int32_t kZoneSelectTextLength = 255;

// ASCII letters and digits only, and not empty: "Order" passes, while "" and "Order?x" fail, so no
// "?", "&", quote or space reaches the redirect address.
bool IsCommandName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The AdWizard cookie's line. The cookie expires at today 00:00 plus 1460
// days, or with `forThisSession` at the end of the browser's session.
std::string AdWizardCookieLine(std::string_view value, bool forThisSession = false) {
  std::string line = "Set-Cookie: ";
  line.append(kAdWizardCookie).append("=").append(value);
  if (!forThisSession) line.append("; expires=").append(FormatCookieExpiry(GetToday().AddDays(kCookieLifetimeDays)));
  return line.append("; path=/;\r\n");
}

// The arguments of the commands (command_args.h).
CCommandFields AdWizardFields() { return {LongArg("ZoneId", "6")}; }

// The handler disables the select so it cannot change again while the page loads; choosing zone 7
// loads "<scriptUrl>?AdWizardRetrieve?ZoneId=7".
std::string ZoneSelectAttributes(const std::string& scriptUrl) {
  return "onchange=\"this.disabled=true;window.location.href='" + scriptUrl +
         "?AdWizardRetrieve?ZoneId='+this.value;\"";
}

// The zone's, its page's and its position's placeholders. A zone the caller
// may not see shows as one that does not exist: nothing of it is filled.
void FillRetrievedZone(CRights& rights, CLookups& lookups, const CAdminRequest& request, int32_t zoneId,
                       std::string* page) {
  CZoneRecord zone;
  zone.m_lZoneId = zoneId;
  // Rights are checked first and the || short-circuits, so a zone with rights of 0 or below is
  // never loaded. A failed load likewise leaves every placeholder unfilled.
  if (rights.GetObjectRights(request, LOGIN_ID_CURRENT, zoneId, qvObjectTypeZone, 0) <= 0 ||
      lookups.DbLoadZone(request, &zone) != 0) {
    return;
  }
  FillPlaceholder(page, "{ZoneName}", HtmlEscape(zone.m_strZoneName));
  FillPlaceholder(page, "{ZoneCodeName}", HtmlEscape(zone.m_strZoneCodeName));
  CPageRecord zonePage;
  zonePage.m_lPageId = zone.m_lPageId;
  // The page and the position load independently; each fills its placeholders only when its load
  // returns 0.
  if (lookups.DbLoadPage(request, &zonePage) == 0) {
    FillPlaceholder(page, "{PageId}", std::to_string(zonePage.m_lPageId));
    FillPlaceholder(page, "{PageName}", HtmlEscape(zonePage.m_strPageName));
    FillPlaceholder(page, "{PageCodeName}", HtmlEscape(zonePage.m_strPageCodeName));
  }
  CPagePositionRecord position;
  position.m_lPagePositionId = zone.m_lPagePositionId;
  if (lookups.DbLoadPagePosition(request, &position) == 0) {
    FillPlaceholder(page, "{PagePositionId}", std::to_string(position.m_lPagePositionId));
    FillPlaceholder(page, "{PagePositionName}", HtmlEscape(position.m_strPagePositionName));
  }
}

}  // namespace

// Example: nullopt, "AdWizardOn" or "" give "Order", while "Zone" is returned as it is.
std::string AdWizardReturnStep(const std::optional<std::string>& lastStep) {
  if (!lastStep.has_value() || *lastStep == "AdWizardOn" || *lastStep == "AdWizardRetrieve" ||
      !IsCommandName(*lastStep)) {
    return std::string(kAdWizardOffDefaultStep);
  }
  return *lastStep;
}

CAdWizardCommands::CAdWizardCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups)
    : CObjectCommands(table, services, {TEXT_ID_HOME, "", ""}, AdWizardFields()), m_lookups(lookups) {
  // One rule serves all four commands; it ignores the step and depends only on the request's
  // login.
  const Rule manager = Rule::Own([this](const CAdminRequest& request, const CAdWizardStep&) {
    return m_rights.CanManageAdvertisersOrPages(request);
  });
  AddCommands({
      Command{.name = "AdWizardOn",
              .args = {"ReturnCodeId"},
              .rights = manager,
              .answer = [this](Call& call) { AdWizardOn(call); },
              .writes = true},
      Command{.name = "AdWizardOff",
              .rights = manager,
              .answer = [this](Call& call) { AdWizardOff(call); },
              .writes = true},
      Command{.name = "AdWizardRetrieve",
              .args = {"ZoneId"},
              .rights = manager,
              .answer = [this](Call& call) { AdWizardRetrieve(call); },
              // Reaches the service before the check page asks it for the zone's
              // banner.
              .before =
                  [this](const CAdminRequest& request, const CAdWizardStep&) {
                    // AdWizardRetrieve is stored as LastStep here. AdWizardReturnStep refuses that
                    // value, so AdWizardOff after the check step goes to the order list.
                    CallRpcServerTest(request.context.m_serviceTestDeadline);
                    m_lists.AddLastStepCookie(request.pCtxt, "AdWizardRetrieve");
                  }},
      Command{.name = "AdWizardFinish",
              .rights = manager,
              .answer = [this](Call& call) { AdWizardFinish(call); },
              .writes = true},
  });
}

CAdWizardStep CAdWizardCommands::Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse /*use*/) {
  CAdWizardStep step;
  step.zoneId = args.Long("ZoneId");
  // A negative ZoneId falls back to the LastZoneId cookie's value.
  if (step.zoneId < 0) step.zoneId = GetCookieLong(pCtxt, kLastZoneIdCookie);
  return step;
}

std::string CAdWizardCommands::FillAdWizardRetrieve(const CAdminRequest& request, int32_t lZoneId, std::string page) {
  // The zone select is filled even when the zone's own placeholders are not, so the caller can
  // still pick another zone.
  FillRetrievedZone(m_rights, m_lookups, request, lZoneId, &page);
  const std::string attributes = ZoneSelectAttributes(request.ScriptUrl());
  FillPlaceholder(
      &page, "{ZoneSelect}",
      m_lookups.GetZoneSelect(request, lZoneId, kZoneSelectSize, kZoneSelectTextLength, false, attributes.c_str()));
  return page;
}

void CAdWizardCommands::AdWizardOn(Call& call) {
  // The title follows the cookie as it came in.
  std::string page = m_frame.GetPageTop(call.Request(), TEXT_ID_HOME);
  // Set before the header is built, so this page already shows the panel.
  call.context.m_bAdWizard = true;
  call.pCtxt->AddHeader(AdWizardCookieLine("On"));
  // Recording AdWizardOn as the last step makes a following AdWizardOff go to the order list
  // instead of back here.
  m_lists.AddLastStepCookie(call.pCtxt, "AdWizardOn");
  *call.pCtxt << page + m_frame.GetPageHeader(call.Request(), call.code) + m_frame.GetPageBottom(call.pCtxt);
}

void CAdWizardCommands::AdWizardOff(Call& call) {
  *call.pCtxt << m_frame.GetPageTop(call.Request(), TEXT_ID_HOME);
  std::string lastStep;
  const bool found = FindRequestCookie(call.pCtxt, kLastStepCookie, &lastStep);
  // The step is read from the incoming request before any new cookie is added, so it reflects the
  // list shown before this command.
  const std::string target = AdWizardReturnStep(found ? std::optional(lastStep) : std::nullopt);
  // Cleared before the redirect so the remaining output no longer treats the guide as on.
  call.context.m_bAdWizard = false;
  RedirectByHeader(call.pCtxt, call.Request().ScriptUrl() + "?" + target);
  call.pCtxt->AddHeader(AdWizardCookieLine("Off"));
}

void CAdWizardCommands::AdWizardRetrieve(Call& call) {
  const std::string page =
      m_frame.GetPageTop(call.Request(), TEXT_ID_HOME) + m_frame.GetPageHeader(call.Request(), RC_NONE);
  *call.pCtxt << FillAdWizardRetrieve(call.Request(), call.record.zoneId, page) + m_frame.GetPageBottom(call.pCtxt);
}

void CAdWizardCommands::AdWizardFinish(Call& call) {
  *call.pCtxt << m_frame.GetPageTop(call.Request(), TEXT_ID_HOME);
  call.context.m_bAdWizard = false;
  // Redirects to ReInitAllData, the reload of the service's data, instead of back to a list.
  RedirectByHeader(call.pCtxt, call.Request().ScriptUrl() + "?ReInitAllData");
  // Off for this browser session only: the next visit starts without it.
  call.pCtxt->AddHeader(AdWizardCookieLine("Off", true));
}

}  // namespace velmora
