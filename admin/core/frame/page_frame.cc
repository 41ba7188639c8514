#include "admin/core/frame/page_frame.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/display_text.h"
#include "admin/core/base/page_text.h"
#include "admin/core/frame/adwizard_panel.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitlePrefix = "Remote Administration";

enum class CLookup { kFound, kNoRow, kFailed };

struct CMenuEntry {
  bool shown;
  const char* name;     // "{Display<name>Href}" and "{<name>Href}"
  const char* command;
};

// The display placeholders of the header that nothing else sets end hidden.
constexpr const char* kHeaderDisplayPlaceholders[] = {
    "{DisplayAdWizardOnHref}", "{DisplayAdvertHref}", "{DisplayOrderHref}",
    "{DisplayCampHref}",       "{DisplayWeightHref}", "{DisplayBannerHref}",
    "{DisplayPageHref}",       "{DisplayZoneHref}",   "{DisplayStatHref}",
    "{DisplayAllHref}",        "{DisplayReInitAllDataHref}", "{DisplayNotAllHref}",
};

struct CHelpPage {
  int32_t textId;
  const char* page;
};

constexpr CHelpPage kHelpPages[] = {
    {TEXT_ID_ADVERTISERS, "/Velmora/Advertis.htm"},
    {TEXT_ID_ORDERS, "/Velmora/Orders.htm"},
    {TEXT_ID_CAMPAIGNS, "/Velmora/Campaign.htm"},
    {TEXT_ID_BANNERS, "/Velmora/Banners.htm"},
    {TEXT_ID_BANNER_WEIGHTS, "/Velmora/BaWeight.htm"},
    {TEXT_ID_PAGES, "/Velmora/Pages.htm"},
    {TEXT_ID_ZONES, "/Velmora/Zones.htm"},
    {TEXT_ID_PAGE_CAPACITIES, "/Velmora/PageCaps.htm"},
    {TEXT_ID_PAGE_CAPACITIES_DAY, "/Velmora/PageCDay.htm"},
    {TEXT_ID_PAGE_POSITIONS, "/Velmora/PagePos.htm"},
    {TEXT_ID_BANNER_TYPES, "/Velmora/BaTypes.htm"},
    {TEXT_ID_REINIT_ALL_DATA, "/Velmora/ReInitDt.htm"},
    {TEXT_ID_STATISTICS, "/Velmora/Stats.htm"},
};
constexpr const char* kDefaultHelpPage = "/Velmora/Velmora.htm";

// True when `path` (lexically normal) lies inside `dir` (lexically normal).
bool IsInside(const fs::path& dir, const fs::path& path) {
  auto dirPart = dir.begin();
  auto pathPart = path.begin();
  for (; dirPart != dir.end(); ++dirPart, ++pathPart) {
    // A trailing "/" of the directory is an empty last element.
    if (dirPart->empty()) break;
    if (pathPart == path.end() || *dirPart != *pathPart) return false;
  }
  return pathPart != path.end();
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // The text ends at the first NUL byte, as a C string would.
  const size_t nul = content.find('\0');
  if (nul != std::string::npos) content.resize(nul);
  return content;
}

CLookup LookupText(CAdoConnection* connection, const char* sql, int32_t id, int32_t langId,
                   const char* column, std::string* text) {
  CAdoRecordset recordset(connection);
  if (!recordset.Open(sql, CDbParams{id, langId}, connection, adOpenForwardOnly, adLockReadOnly)) {
    return CLookup::kFailed;
  }
  if (recordset.IsEOF()) return CLookup::kNoRow;
  CDbValue value;
  if (!recordset.GetFieldValue(column, &value)) return CLookup::kFailed;
  *text = value.AsText();
  return CLookup::kFound;
}

// The box of Header.htm a code shows in: the failure box below 0, the
// information box for a code that only informs (the success box of a
// header without one), else the success box.
std::string ReturnCodeBox(std::string_view header, int32_t returnCode) {
  if (returnCode < 0) return TextBetween(header, "{BeginFailed}", "{EndFailed}");
  if (IsInformationCode(returnCode)) {
    std::string box = TextBetween(header, "{BeginInformation}", "{EndInformation}");
    if (!box.empty()) return box;
  }
  return TextBetween(header, "{BeginSucceeded}", "{EndSucceeded}");
}

}  // namespace

std::string CPageFrame::LoadTemplate(CHttpServerContext* pCtxt, std::string_view relativePath) {
  if (relativePath.empty()) return {};
  std::string base = m_contexts.Settings().m_szWWWDir;
  if (std::optional<std::string> physical = pCtxt->GetServerVariable("APPL_PHYSICAL_PATH")) {
    base = std::move(*physical);
    if (!base.empty() && base.back() == '/') base.pop_back();
  }
  if (base.empty()) return {};
  // The relative paths are the code's own, but the base comes from the host
  // or the settings: a path that would leave the base is not opened.
  const fs::path dir = fs::path(base).lexically_normal();
  const fs::path file = fs::path(base + std::string(relativePath)).lexically_normal();
  if (!IsInside(dir, file)) return {};
  return ReadWholeFile(file);
}

std::string CPageFrame::GetPageTop(const CAdminRequest& request, int32_t textId) {
  std::string top = LoadTemplate(request.pCtxt, AdminTemplate("Top.htm"));
  const std::string title = GetLanguageText(request, textId);
  request.context.m_lTextId = textId;
  if (request.context.m_bAdWizard) {
    FillPlaceholder(&top, "{Title}", std::string(kTitlePrefix) + " - AdWizard - " + title);
  }
  FillPlaceholder(&top, "{Title}", std::string(kTitlePrefix) + " - " + title);
  return top;
}

std::string CPageFrame::GetPageHeader(const CAdminRequest& request, int32_t returnCode) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const std::string page = LoadTemplate(pCtxt, AdminTemplate("Header.htm"));
  // Header.htm: the menu part, the success box, the failure box, the
  // closing part. The boxes are cut out and one of them comes back filled.
  const size_t boxesBegin = page.find("{BeginSucceeded}");
  std::string header = page.substr(0, boxesBegin);
  const size_t failedEnd = page.find("{EndFailed}");
  const std::string closing = boxesBegin == std::string::npos || failedEnd == std::string::npos
                                  ? std::string()
                                  : page.substr(failedEnd + std::string_view("{EndFailed}").size());

  const int32_t browserVersion = ParseBrowserVersion(pCtxt->GetServerVariable("HTTP_USER_AGENT"));
  FillPlaceholder(&header, "{nbsp}", browserVersion <= 3 ? "&nbsp;" : "");
  FillPlaceholder(&header, "{DefaultHref}", request.ScriptUrl());
  const std::vector<std::string_view> closedPages = FillHeaderMenu(request, &header);
  // An address the site serves (the help pages lie in the web folder, as
  // Img/ does), relative like the pictures' so it holds under a virtual
  // directory too; a file path of the server would neither open in the
  // browser nor belong in a page.
  FillPlaceholder(&header, "{HelpHref}", "Help" + HelpPage(request.context));
  FillHeaderLinks(request, &header);

  std::string box;
  if (returnCode != RC_NONE) {
    box = ReturnCodeBox(page, returnCode);
    FillPlaceholder(&box, "{ReturnCode}", GetReturnCodeText(request, returnCode));
  }
  // Logon and logout messages stay in the header even while the AdWizard
  // panel is shown; every other message stands inside the panel.
  const bool wizard = request.context.m_bAdWizard;
  const bool logonMessage = returnCode == RC_LOGON_OK || returnCode == RC_LOGOUT_OK;
  if (returnCode != RC_NONE && (!wizard || logonMessage)) {
    FillPlaceholder(&box, "{ColSpan}", "2");
    FillPlaceholder(&box, "{Width}", "100%");
    header += box;
  }
  header += closing;

  if (wizard) {
    header += GetAdWizardPanel(request, closedPages);
    if (box.empty() || logonMessage) {
      FillPlaceholder(&header, "{ReturnCode}", "");
    } else {
      FillPlaceholder(&box, "{ColSpan}", "1");
      FillPlaceholder(&box, "{Width}", "700");
      FillPlaceholder(&header, "{ReturnCode}", box);
    }
  }
  return header;
}

std::string CPageFrame::GetPageBottom(CHttpServerContext* pCtxt) {
  return LoadTemplate(pCtxt, AdminTemplate("Bottom.htm"));
}

std::string CPageFrame::GetLanguageText(const CAdminRequest& request, int32_t textId) {
  std::string text;
  if (LookupText(&request.Connection(), "SELECT * FROM language_texts WHERE lang_text_id=? AND lang_id=?", textId,
                 m_contexts.Settings().m_lLangId, "lang_text", &text) != CLookup::kFound) {
    return {};
  }
  return HtmlEscape(text);
}

std::string CPageFrame::GetReturnCodeText(const CAdminRequest& request, int32_t returnCode) {
  // A database failure is told without the database, which may be what
  // failed.
  if (std::string failure = DbFailureText(returnCode); !failure.empty()) return HtmlEscape(failure);
  std::string text;
  switch (LookupText(&request.Connection(), "SELECT * FROM return_codes WHERE return_code_id=? AND lang_id=?",
                     returnCode, m_contexts.Settings().m_lLangId, "return_code", &text)) {
    case CLookup::kFound: return HtmlEscape(text);
    case CLookup::kNoRow: return "Unspecified error " + std::to_string(returnCode) + ".";
    case CLookup::kFailed: break;
  }
  return {};
}

bool CPageFrame::KnowsReturnCode(const CAdminRequest& request, int32_t returnCode) {
  if (!DbFailureText(returnCode).empty()) return true;
  std::string text;
  return LookupText(&request.Connection(), "SELECT * FROM return_codes WHERE return_code_id=? AND lang_id=?",
                    returnCode, m_contexts.Settings().m_lLangId, "return_code", &text) == CLookup::kFound;
}

std::vector<std::string_view> CPageFrame::FillHeaderMenu(const CAdminRequest& request, std::string* header) {
  const int32_t A =
      m_rights.GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  const int32_t P = m_rights.GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  const int32_t O =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  const int32_t D =
      m_rights.GetDirectChildRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  // The conditions work on the bits: an entry for advertisers and pages
  // together needs a right that both share.
  const bool manages = ((A | P) & PERM_MANAGE) != 0;
  const CMenuEntry entries[] = {
      {(D | O) > 0, "Advert", "Advertiser"},
      {A > 0, "Order", "Order"},
      {(A & P) > 0, "Camp", "Campaign"},
      {(A & P) > 0, "Weight", "BannerWeight"},
      {A > 0, "Banner", "Banner"},
      {P > 0, "Page", "Page"},
      {P > 0, "Zone", "Zone"},
      {(A | P | O) > 0, "Stat", "Stat"},
      {manages, "ReInitAllData", "ReInitAllData"},
      {manages, "AdWizardOn", "AdWizardOn"},
  };
  std::vector<std::string_view> closed;
  for (const CMenuEntry& entry : entries) {
    // Built by appending: g++ 12 mistakes "{" + std::string(...) for an
    // overlapping copy (-Wrestrict) in the release build.
    const std::string link = std::string("{") + entry.name + "Href}";
    if (entry.shown) {
      FillPlaceholder(header, std::string("{Display") + entry.name + "Href}", "inline");
      FillPlaceholder(header, link, request.ScriptUrl() + "?" + entry.command);
    } else {
      FillPlaceholder(header, link, kHiddenLink);
      closed.push_back(entry.command);
    }
  }

  const int32_t G = m_rights.GlobalRights(request);
  const bool all = G >= 1;
  if (!all) closed.insert(closed.end(), {"PageCapacity", "PageCapacityDay", "PagePosition", "BannerType"});
  FillPlaceholder(header, all ? "{DisplayAllHref}" : "{DisplayNotAllHref}", "block");
  FillPlaceholder(header, "{PageCapHref}", all ? request.ScriptUrl() + "?PageCapacity" : kHiddenLink);
  FillPlaceholder(header, "{PageDayHref}", all ? request.ScriptUrl() + "?PageCapacityDay" : kHiddenLink);
  FillPlaceholder(header, "{PagePosHref}", all ? request.ScriptUrl() + "?PagePosition" : kHiddenLink);
  FillPlaceholder(header, "{BanTypeHref}", all ? request.ScriptUrl() + "?BannerType" : kHiddenLink);
  for (const char* display : kHeaderDisplayPlaceholders) FillPlaceholder(header, display, "none");
  return closed;
}

void CPageFrame::FillHeaderLinks(const CAdminRequest& request, std::string* header) {
  if (request.context.m_lLoginId < 0) {
    FillPlaceholder(header, "{LogonText}", GetLanguageText(request, TEXT_ID_LOGON));
    FillPlaceholder(header, "{LogonHref}", request.ScriptUrl() + "?Logon");
  } else {
    FillPlaceholder(header, "{LogonText}",
                    GetLanguageText(request, TEXT_ID_LOGGED_ON_AS) + " " + HtmlEscape(request.context.m_strLoginName));
    FillPlaceholder(header, "{LogonHref}", request.ScriptUrl() + "?Logout");
  }
  FillPlaceholder(header, "{UserHref}", request.ScriptUrl() + "?User");
  FillPlaceholder(header, "{PermHref}", request.ScriptUrl() + "?Permission");
}

std::string CPageFrame::HelpPage(const CRequestContext& context) {
  for (const CHelpPage& help : kHelpPages) {
    if (help.textId == context.m_lTextId) return help.page;
  }
  return kDefaultHelpPage;
}

std::string CPageFrame::GetAdWizardPanel(const CAdminRequest& request,
                                         const std::vector<std::string_view>& closedPages) {
  CHttpServerContext* pCtxt = request.pCtxt;
  std::string panel = LoadTemplate(pCtxt, kAdWizardTemplate);
  CAdWizardPanelState state;
  state.shown = m_rights.CanManageAdvertisersOrPages(request) && request.context.m_bAdWizard;
  state.scriptUrl = request.ScriptUrl();
  state.queryString = pCtxt->GetServerVariable("QUERY_STRING");
  state.textId = request.context.m_lTextId;
  FillAdWizardPanel(&panel, state, closedPages);
  return panel;
}

}  // namespace velmora
