#include "admin/core/frame/adwizard_panel.h"

#include <algorithm>
#include <string_view>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/page_text.h"

namespace velmora {
namespace {

constexpr const char* kHighlightWeight = "bold";
constexpr const char* kHighlightColor = "#FFFFE0";
constexpr const char* kPlainWeight = "normal";
constexpr const char* kPlainColor = "transparent";

constexpr std::string_view kBeginRetrieve = "{BeginRetrieve}";
constexpr std::string_view kEndRetrieve = "{EndRetrieve}";
constexpr std::string_view kBeginTip = "{BeginTip}";
constexpr std::string_view kEndTip = "{EndTip}";
constexpr std::string_view kTipText = "{TipText}";

struct CPanelStep {
  const char* name;     // placeholder stem: {<name>Href}, {<name>FontWeight}, {<name>BackColor}
  const char* command;  // what its link runs
  int32_t textId;       // the title id of its pages; 0 when the address chooses it
  const char* tip;      // its tip file in AdWizard/
};

// Chosen by the command in the address.
constexpr CPanelStep kWelcome = {"Welcome", "AdWizardOn", 0, "Step0.htm"};
constexpr CPanelStep kRetrieve = {"Retrieve", "AdWizardRetrieve", 0, "Step11.htm"};

// Chosen by the page's title, in the order they are tested.
constexpr CPanelStep kTitledSteps[] = {
    {"PagePosition", "PagePosition", TEXT_ID_PAGE_POSITIONS, "Step2.htm"},
    {"Page", "Page", TEXT_ID_PAGES, "Step1.htm"},
    {"Zone", "Zone", TEXT_ID_ZONES, "Step3.htm"},
    {"Advert", "Advertiser", TEXT_ID_ADVERTISERS, "Step4.htm"},
    {"Order", "Order", TEXT_ID_ORDERS, "Step5.htm"},
    {"Camp", "Campaign", TEXT_ID_CAMPAIGNS, "Step6.htm"},
    {"BannerType", "BannerType", TEXT_ID_BANNER_TYPES, "Step7.htm"},
    {"Banner", "Banner", TEXT_ID_BANNERS, "Step8.htm"},
    {"Weight", "BannerWeight", TEXT_ID_BANNER_WEIGHTS, "Step9.htm"},
    {"ReInit", "ReInitAllData", TEXT_ID_REINIT_ALL_DATA, "Step10.htm"},
};

// Pages outside the steps that still have a tip of their own.
struct CTipPage {
  int32_t textId;
  const char* tip;
};
constexpr CTipPage kTipPages[] = {
    {TEXT_ID_STATISTICS, "Stat.htm"},     {TEXT_ID_PAGE_CAPACITIES, "PageCap.htm"},
    {TEXT_ID_PAGE_CAPACITIES_DAY, "PageDay.htm"}, {TEXT_ID_USERS, "User.htm"},
    {TEXT_ID_PERMISSIONS, "Perm.htm"},
};

// The panel's two closing links. Finish ends the guide with the reload, as
// its last tip says, so that what was set up through it is served; the
// other only switches it off.
struct CClosingLink {
  const char* placeholder;
  const char* command;
};
constexpr CClosingLink kClosingLinks[] = {{"{FinishHref}", "AdWizardFinish"}, {"{AdWizardOffHref}", "AdWizardOff"}};

std::string Placeholder(const CPanelStep& step, const char* part) {
  return std::string("{") + step.name + part + "}";
}

// A fill replaces every occurrence, so once {TipText} is filled the later
// steps can no longer change it: the first step that matches wins.
void MarkStep(std::string* panel, const CPanelStep& step, bool current) {
  if (current) {
    FillPlaceholder(panel, kTipText, step.tip);
    FillPlaceholder(panel, Placeholder(step, "FontWeight"), kHighlightWeight);
    FillPlaceholder(panel, Placeholder(step, "BackColor"), kHighlightColor);
  } else {
    FillPlaceholder(panel, Placeholder(step, "FontWeight"), kPlainWeight);
  }
}

void FillLinks(std::string* panel, const std::string& scriptUrl, const std::vector<std::string_view>& closedSteps) {
  const auto offer = [&](const CPanelStep& step) {
    FillPlaceholder(panel, Placeholder(step, "Hidden"), "");
    FillPlaceholder(panel, Placeholder(step, "Href"), scriptUrl + "?" + step.command);
  };
  offer(kWelcome);
  for (const CPanelStep& step : kTitledSteps) {
    // A step the caller cannot open is left to FillRest: hidden, with no link.
    if (std::find(closedSteps.begin(), closedSteps.end(), step.command) == closedSteps.end()) offer(step);
  }
  offer(kRetrieve);
  for (const CClosingLink& link : kClosingLinks) {
    FillPlaceholder(panel, link.placeholder, scriptUrl + "?" + link.command);
  }
}

// What no step filled ends plain, so that the page holds no placeholder in
// an address or a style.
void FillRest(std::string* panel) {
  FillPlaceholder(panel, "{DisplayAdWizard}", "none");
  FillPlaceholder(panel, "{RowSpan}", "1");
  FillPlaceholder(panel, kTipText, "");
  auto plain = [panel](const CPanelStep& step) {
    FillPlaceholder(panel, Placeholder(step, "Hidden"), " hidden");
    FillPlaceholder(panel, Placeholder(step, "Href"), kHiddenLink);
    FillPlaceholder(panel, Placeholder(step, "FontWeight"), kPlainWeight);
    FillPlaceholder(panel, Placeholder(step, "BackColor"), kPlainColor);
  };
  plain(kWelcome);
  for (const CPanelStep& step : kTitledSteps) plain(step);
  plain(kRetrieve);
  for (const CClosingLink& link : kClosingLinks) FillPlaceholder(panel, link.placeholder, kHiddenLink);
}

// Keeps the part between two markers (without them) or cuts it out.
void KeepPart(std::string* panel, std::string_view beginMarker, std::string_view endMarker, bool keep) {
  const size_t begin = panel->find(beginMarker);
  if (begin == std::string::npos) return;
  const size_t end = panel->find(endMarker, begin);
  if (end == std::string::npos) return;
  if (keep) {
    panel->erase(end, endMarker.size());
    panel->erase(begin, beginMarker.size());
  } else {
    panel->erase(begin, end + endMarker.size() - begin);
  }
}

}  // namespace

void FillAdWizardPanel(std::string* panel, const CAdWizardPanelState& state,
                       const std::vector<std::string_view>& closedSteps) {
  bool checkPage = false;
  if (state.shown) {
    FillPlaceholder(panel, "{DisplayAdWizard}", "inline");
    FillPlaceholder(panel, "{RowSpan}", "3");
    FillLinks(panel, state.scriptUrl, closedSteps);
    if (state.queryString.has_value() && state.queryString->size() <= kAdWizardQueryMax) {
      const std::string_view query = *state.queryString;
      MarkStep(panel, kWelcome, query.find(kWelcome.command) != std::string_view::npos);
      checkPage = query.find(kRetrieve.command) != std::string_view::npos;
      MarkStep(panel, kRetrieve, checkPage);
    }
    for (const CPanelStep& step : kTitledSteps) MarkStep(panel, step, state.textId == step.textId);
    for (const CTipPage& page : kTipPages) {
      if (state.textId == page.textId) FillPlaceholder(panel, kTipText, page.tip);
    }
  }
  // A page without a tip of its own drops the tip's part, so that the
  // browser asks for no tip file without a name.
  const bool tipChosen = panel->find(kTipText) == std::string::npos;
  FillRest(panel);
  KeepPart(panel, kBeginRetrieve, kEndRetrieve, checkPage);
  KeepPart(panel, kBeginTip, kEndTip, tipChosen);
}

}  // namespace velmora
