// The AdWizard's commands and its check step. The guide is switched on and
// off per browser by the cookie AdWizard ("On" / "Off"):
//   AdWizardOn        on for 1460 days; the page shows the panel with the
//                     welcome tip
//   AdWizardOff       off for 1460 days; back to the list last shown
//                     (cookie LastStep), the order list when there is none
//   AdWizardFinish    off for the browser session; on to the reload of the
//                     service's data
//   AdWizardRetrieve  the check step: a zone with its page and position, and
//                     the zone's banner as the delivery extension serves it
// Every one needs the right to manage advertisers or pages
// (CRights::CanManageAdvertisersOrPages); without it the page shows the -80
// box and the AdWizard cookie stays as it was. The panel itself is
// adwizard_panel.h.
#ifndef VELMORA_ADMIN_CORE_WIZARD_ADWIZARD_H_
#define VELMORA_ADMIN_CORE_WIZARD_ADWIZARD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/core/frame/object_commands.h"
#include "admin/core/rights/lookups.h"

namespace velmora {

// Where AdWizardOff goes when LastStep names no list: the order list.
inline constexpr std::string_view kAdWizardOffDefaultStep = "Order";

// The command AdWizardOff returns to for the LastStep cookie value `lastStep`
// (nullopt: no cookie): the value when it is a command name (letters and
// digits only: it goes into an address and a page) other than AdWizardOn and
// AdWizardRetrieve; else kAdWizardOffDefaultStep.
std::string AdWizardReturnStep(const std::optional<std::string>& lastStep);

// What an AdWizard command carries: the zone of the check step.
struct CAdWizardStep {
  int32_t zoneId = -1;
};

class CAdWizardCommands final : public CObjectCommands<CAdWizardStep> {
 public:
  // Adds the four commands to `table`; the check step loads its zone, page
  // and page position through `lookups`, which must outlive the group.
  CAdWizardCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups);

  // Fills the check step's placeholders in `page` for zone `lZoneId`: the
  // zone's name and code name, its page's id, name and code name, its page
  // position's id and name (each left unfilled when its row cannot be
  // loaded, all of them for a zone the caller may not see), and
  // "{ZoneSelect}", the caller's zones, whose choice reloads the step.
  std::string FillAdWizardRetrieve(const CAdminRequest& request, int32_t lZoneId, std::string page);

 private:
  CAdWizardStep Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  // The answers, each after the rights allowed it.
  void AdWizardOn(Call& call);
  void AdWizardOff(Call& call);
  void AdWizardRetrieve(Call& call);
  void AdWizardFinish(Call& call);

  CLookups& m_lookups;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_WIZARD_ADWIZARD_H_
