// The AdWizard panel: while the guide is on, every page carries beside its
// content the links to the guide's steps, in the order a site is set up
// (pages, page positions, zones, advertisers, orders, campaigns, banner
// types, banners, banner weights, reload, check), and the tip of the step the
// page belongs to. The page's step is found by its title text id, or, for
// the welcome and the check step, by the command in the request's address.
//
// Template AdWizard.htm ("/Template/Admin/English/"), placeholders:
//   {DisplayAdWizard}        "inline" while the panel is shown, else "none"
//   {RowSpan}                "3" / "1": the rows a table layout spans
//   {TipText}                the tip file of the page's step, in the folder
//                            AdWizard/ ("Step6.htm"); "" without one
//   {<Step>Hidden}           "", or " hidden" (an attribute of its item) for
//                            a step the caller cannot open
//   {<Step>Href}             the step's command; "#" while hidden
//   {<Step>FontWeight}       "bold" for the page's step, else "normal"
//   {<Step>BackColor}        "#FFFFE0" for the page's step, else "transparent"
//   {FinishHref}             AdWizardFinish: the guide off, and the reload
//   {AdWizardOffHref}        AdWizardOff: the guide off
//   {BeginRetrieve} ... {EndRetrieve}  the check step's part, kept only on
//                            the check page (FillAdWizardRetrieve fills it)
//   {ReturnCode}             left for the header's return-code box
// <Step> is one of Welcome, Page, PagePosition, Zone, Advert, Order, Camp,
// BannerType, Banner, Weight, ReInit, Retrieve.
#ifndef VELMORA_ADMIN_CORE_FRAME_ADWIZARD_PANEL_H_
#define VELMORA_ADMIN_CORE_FRAME_ADWIZARD_PANEL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The panel's template path below the web directory.
inline constexpr const char* kAdWizardTemplate = "/Template/Admin/English/AdWizard.htm";

// Longest query string the panel reads; a longer one counts as none.
inline constexpr size_t kAdWizardQueryMax = 4095;

struct CAdWizardPanelState {
  // The guide is on and the caller may manage advertisers or pages.
  bool shown = false;
  std::string scriptUrl;  // the extension's address, base of the links
  // The request's query string; nullopt when the host gave none.
  std::optional<std::string> queryString;
  int32_t textId = 0;  // the page's title text id
};

// Fills the panel template `panel` for `state`, without the steps whose
// commands are in `closedSteps`: the pages the caller's rights do not open,
// which the menu hides. Pure.
void FillAdWizardPanel(std::string* panel, const CAdWizardPanelState& state,
                       const std::vector<std::string_view>& closedSteps = {});

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_ADWIZARD_PANEL_H_
