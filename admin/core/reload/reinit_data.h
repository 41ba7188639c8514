// The reload of the service's data (command ReInitAllData): edits made in
// the administration reach the running service only this way. The command
// rebuilds pages_tree and campaign_zones (derived_tables_rebuild.h), each in
// a transaction on a connection of its own, and then asks the service to
// drop and reload its whole model (RpcReInitAllData). A failed step ends the
// run: a failed rebuild leaves its table as it was and the service is not
// asked to reload.
//
// The rebuild may take minutes, so the page goes out piece by piece while it
// runs: the header first, then each progress line and a "#" for every page
// and every ten campaigns, so the browser sees progress and keeps the
// connection. The outcome stands in the progress text, not in a return-code
// box.
//
// The service is tested first, with a short deadline of its own
// (AdminServiceTestSeconds): one that does not answer is not asked to
// reload, so the page ends at once after the rebuilds and says so, and the
// pages of other operators, waiting for the command lock, are not held for
// the whole deadline. The reload call then has what is left of
// AdminServiceCallSeconds from its start: the rebuilds wait for the
// database, not the service.
#ifndef VELMORA_ADMIN_CORE_RELOAD_REINIT_DATA_H_
#define VELMORA_ADMIN_CORE_RELOAD_REINIT_DATA_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/page_frame.h"
#include "admin/core/request/request_contexts.h"
#include "shared/log/date_time.h"

namespace velmora {

// Outcomes of RunReInitAllData besides 0 (texts in return_codes).
inline constexpr int32_t RC_PAGES_TREE_FAILED = -81;
inline constexpr int32_t RC_CAMPAIGN_ZONES_FAILED = -82;
inline constexpr int32_t RC_SERVICE_NOT_RELOADED = -83;
// The service did not answer the reload by the command's deadline
// (AdminServiceCallSeconds).
inline constexpr int32_t RC_SERVICE_DID_NOT_ANSWER = -110;
// The service did not answer the test call: it was not asked to reload.
inline constexpr int32_t RC_SERVICE_NOT_ANSWERING = -114;

// What the command's test call of the service found, for its page.
struct CReloadRun {
  bool serviceAnswered = false;
  std::chrono::steady_clock::duration testWaited{};
};

// Rebuilds both tables and reloads the service, writing the progress part of
// the page to the browser as it goes (the header must be sent or sendable);
// the rebuilds take connections of `contexts`' pool, and the failure lines
// their texts from `frame`. 0, RC_PAGES_TREE_FAILED,
// RC_CAMPAIGN_ZONES_FAILED, RC_SERVICE_NOT_ANSWERING (the test call `run`
// found no answer: the reload is not asked for), RC_SERVICE_NOT_RELOADED or
// RC_SERVICE_DID_NOT_ANSWER (only after the reload was asked for). Runs
// inside the command lock, on the request's context.
int32_t RunReInitAllData(CRequestContexts& contexts, CPageFrame& frame, const CAdminRequest& request,
                         const CReloadRun& run);

// The command ReInitAllData. It needs the right to manage advertisers or
// pages; without it the page shows the -80 box and nothing is rebuilt,
// though the service is still reached.
class CReloadCommands final : public CObjectCommands<CReloadRun> {
 public:
  // Adds ReInitAllData to `table`.
  CReloadCommands(CHttpServer& table, const CPageServices& services);

 private:
  CReloadRun Bind(CHttpServerContext*, const CCommandArgs&, CCommandUse) override { return {}; }
  // The test call, made whatever the caller's rights.
  static void TestService(const CAdminRequest& request, CReloadRun& run);
  // The page, written while the work runs.
  void ReInitAllData(Call& call);
};

// The time stamp of a progress line: the date and time in the process
// locale's own forms ("%x %X").
std::string FormatProgressTime(const CDateTime& time);

// An elapsed time as "HH:MM:SS"; hours go on past 24. Negative spans (the
// clock was set back) count as 0.
std::string FormatElapsedTime(long long seconds);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RELOAD_REINIT_DATA_H_
