// The AdWizard panel filled from the real template: which step is the page's
// (its tip and highlight), the links, and what stays when it is hidden.
#include "admin/core/frame/adwizard_panel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "admin/core/base/admin_codes.h"

namespace velmora {
namespace {

// Reads the template below the source directory named by VELMORA_SOURCE_DIR. When the variable is
// unset, the test is marked failed and "." is used so the read can still go ahead. An empty text
// also fails the test, so a missing file never passes as a template with nothing to find.
std::string PanelTemplate() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  std::ifstream in(std::string(source != nullptr ? source : ".") + "/templates" + kAdWizardTemplate);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty());
  return text.str();
}

// No closed steps are passed, so every step gets its link.
std::string Fill(const CAdWizardPanelState& state) {
  std::string panel = PanelTemplate();
  FillAdWizardPanel(&panel, state);
  return panel;
}

// The script address "/admin.dll" is what StepStyle and the link checks search for.
CAdWizardPanelState Shown(int32_t textId, std::string query) {
  return CAdWizardPanelState{true, "/admin.dll", std::move(query), textId};
}

// The placeholders left in the text, "{ReturnCode}" for the header aside.
std::string LeftPlaceholders(const std::string& panel) {
  std::string left;
  // Counts only a brace followed by one or more letters and then '}'. For example, "{ZoneName}"
  // counts, while a style's "{ color:red }" or a lone "{}" is skipped.
  for (size_t open = panel.find('{'); open != std::string::npos; open = panel.find('{', open + 1)) {
    const size_t close = panel.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", open + 1);
    if (close == std::string::npos || panel[close] != '}' || close == open + 1) continue;
    const std::string placeholder = panel.substr(open, close + 1 - open);
    if (placeholder != "{ReturnCode}") left += placeholder;
  }
  return left;
}

// The step item whose link runs `command`: "bold" and "#FFFFE0" when it is
// the page's step.
std::string StepStyle(const std::string& panel, const std::string& command) {
  // A step whose link is hidden has href "#", so it reads as "no link" and never matches either
  // expected style.
  const size_t link = panel.find("href=\"/admin.dll?" + command + "\"");
  if (link == std::string::npos) return "no link";
  // Takes the value of the nearest style attribute before the link; 7 is the length of `style="`.
  const size_t style = panel.rfind("style=\"", link);
  return panel.substr(style + 7, panel.find('"', style + 7) - style - 7);
}

// The item's style as the template builds it from its FontWeight and BackColor placeholders.
constexpr const char* kPlain = "font-weight:normal;background-color:transparent";
constexpr const char* kHighlighted = "font-weight:bold;background-color:#FFFFE0";

TEST(AdWizardPanel, PageTitleOrAddressChoosesTheTipAndTheHighlight) {
  const struct {
    int32_t textId;
    const char* query;
    const char* tip;          // "" for none
    const char* highlighted;  // the commands of the highlighted steps, blank-separated
  } cases[] = {
      {TEXT_ID_PAGES, "Page", "Step1.htm", "Page"},
      {TEXT_ID_PAGE_POSITIONS, "PagePosition", "Step2.htm", "PagePosition"},
      {TEXT_ID_ZONES, "Zone", "Step3.htm", "Zone"},
      {TEXT_ID_ADVERTISERS, "Advertiser", "Step4.htm", "Advertiser"},
      {TEXT_ID_ORDERS, "", "Step5.htm", "Order"},
      {TEXT_ID_CAMPAIGNS, "", "Step6.htm", "Campaign"},
      {TEXT_ID_BANNER_TYPES, "", "Step7.htm", "BannerType"},
      {TEXT_ID_BANNERS, "", "Step8.htm", "Banner"},
      {TEXT_ID_BANNER_WEIGHTS, "", "Step9.htm", "BannerWeight"},
      {TEXT_ID_REINIT_ALL_DATA, "ReInitAllData", "Step10.htm", "ReInitAllData"},
      {TEXT_ID_HOME, "AdWizardOn?ReturnCodeId=5", "Step0.htm", "AdWizardOn"},
      {TEXT_ID_HOME, "AdWizardRetrieve?ZoneId=3", "Step11.htm", "AdWizardRetrieve"},
      // The welcome tip is filled first and wins over the page's own; both
      // steps stand out.
      {TEXT_ID_ZONES, "Zone?AdWizardOn", "Step0.htm", "AdWizardOn Zone"},
      {TEXT_ID_STATISTICS, "Stat", "Stat.htm", ""},
      {TEXT_ID_PAGE_CAPACITIES, "", "PageCap.htm", ""},
      {TEXT_ID_PAGE_CAPACITIES_DAY, "", "PageDay.htm", ""},
      {TEXT_ID_USERS, "", "User.htm", ""},
      {TEXT_ID_PERMISSIONS, "", "Perm.htm", ""},
      {TEXT_ID_HOME, "", "", ""},
      {TEXT_ID_LOGON, "Logon", "", ""},
  };
  // All twelve step commands are checked in every case, so a step highlighted by mistake fails
  // too.
  const char* const commands[] = {"AdWizardOn", "Page", "PagePosition", "Zone",
                                  "Advertiser", "Order", "Campaign", "BannerType",
                                  "Banner", "BannerWeight", "ReInitAllData", "AdWizardRetrieve"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.textId) + " " + c.query);
    const std::string panel = Fill(Shown(c.textId, c.query));
    EXPECT_NE(panel.find("style=\"display:inline\""), std::string::npos);
    // A page without a tip has no tip frame, so nothing asks for a tip file
    // without a name.
    if (*c.tip != '\0') {
      EXPECT_NE(panel.find("src=\"Template/Admin/English/AdWizard/" + std::string(c.tip) + "\""),
                std::string::npos);
    } else {
      EXPECT_EQ(panel.find("adwizard-tip"), std::string::npos);
    }
    // Catches any of {BeginTip}, {EndTip} or {TipText} left behind.
    EXPECT_EQ(panel.find("Tip}"), std::string::npos) << "no marker stays";
    // Padding with blanks makes the match whole-word. " Banner " is not found in " BannerType ",
    // so Banner is not counted as highlighted on the banner types page.
    const std::string highlighted = " " + std::string(c.highlighted) + " ";
    for (const char* command : commands) {
      const bool expected = highlighted.find(" " + std::string(command) + " ") != std::string::npos;
      EXPECT_EQ(StepStyle(panel, command), expected ? kHighlighted : kPlain) << command;
    }
    // The check page keeps its part for FillAdWizardRetrieve (next test).
    if (std::string(c.tip) != "Step11.htm") {
      EXPECT_EQ(LeftPlaceholders(panel), "");
    }
  }
}

TEST(AdWizardPanel, CheckPartStaysOnlyOnTheCheckPage) {
  const std::string check = Fill(Shown(TEXT_ID_HOME, "AdWizardRetrieve"));
  EXPECT_NE(check.find("<section class=\"adwizard-check\""), std::string::npos);
  // These are the placeholders inside the kept check part, in template order; {PageId} and
  // {PagePositionId} each appear twice.
  EXPECT_EQ(LeftPlaceholders(check),
            "{ZoneSelect}{ZoneName}{ZoneCodeName}{PageName}{PageCodeName}{PageId}"
            "{PagePositionName}{PagePositionId}{PageId}{PagePositionId}")
      << "left for FillAdWizardRetrieve";
  EXPECT_EQ(check.find("Retrieve}"), std::string::npos) << "no marker stays";

  // The second state asks for the check step while the panel is hidden. No query is read then, so
  // the check part is cut out as well.
  for (const CAdWizardPanelState& state :
       {Shown(TEXT_ID_ZONES, "Zone"), CAdWizardPanelState{false, "/admin.dll", "AdWizardRetrieve", 58}}) {
    const std::string panel = Fill(state);
    EXPECT_EQ(panel.find("adwizard-check"), std::string::npos);
    EXPECT_EQ(LeftPlaceholders(panel), "");
  }
}

TEST(AdWizardPanel, HiddenPanelLinksNowhere) {
  // The query and title would pick a step if the panel were shown.
  const std::string panel = Fill(CAdWizardPanelState{false, "/admin.dll", "AdWizardOn", TEXT_ID_ZONES});
  EXPECT_NE(panel.find("style=\"display:none\""), std::string::npos);
  // FillRest gives every link "#", so the script address appears nowhere.
  EXPECT_EQ(panel.find("admin.dll"), std::string::npos);
  EXPECT_EQ(panel.find("bold"), std::string::npos);
  EXPECT_EQ(panel.find("adwizard-tip"), std::string::npos) << "no tip";
  EXPECT_EQ(LeftPlaceholders(panel), "");
}

TEST(AdWizardPanel, LinksRunTheStepsAndFinishReloads) {
  const std::string panel = Fill(Shown(TEXT_ID_HOME, ""));
  // With every step open and links filled before FillRest, no href is left as "#".
  EXPECT_EQ(panel.find("href=\"#\""), std::string::npos);
  EXPECT_NE(panel.find("<a href=\"/admin.dll?AdWizardFinish\">Finish</a>"), std::string::npos);
  EXPECT_NE(panel.find("<a href=\"/admin.dll?AdWizardOff\">Switch the AdWizard off</a>"), std::string::npos);
}

TEST(AdWizardPanel, QueryTooLongToReadChoosesNoStep) {
  // The length is 13 + 4095 = 4108, over kAdWizardQueryMax. The query is treated as absent, so the
  // welcome step is neither highlighted nor given its tip.
  const std::string longQuery = "AdWizardOn&x=" + std::string(kAdWizardQueryMax, 'a');
  const std::string panel = Fill(Shown(TEXT_ID_HOME, longQuery));
  EXPECT_EQ(panel.find("adwizard-tip"), std::string::npos);
  EXPECT_EQ(StepStyle(panel, "AdWizardOn"), kPlain);
  // Without a query, the page title alone still chooses the step: TEXT_ID_PAGES gives Step1.htm.
  const std::string noQuery = [] {
    std::string text = PanelTemplate();
    FillAdWizardPanel(&text, CAdWizardPanelState{true, "/admin.dll", std::nullopt, TEXT_ID_PAGES});
    return text;
  }();
  EXPECT_NE(noQuery.find("src=\"Template/Admin/English/AdWizard/Step1.htm\""), std::string::npos);
}

}  // namespace
}  // namespace velmora
