#include "admin/core/reload/reinit_data.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "admin/core/reload/derived_tables_rebuild.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/rpc_client.h"

namespace velmora {
namespace {

// The arguments of the commands (command_args.h).
CCommandFields ReloadFields() { return {}; }

constexpr const char* kTitleBar = "<h1 class=\"titlebar\">&nbsp;Reinit server data&nbsp;</h1>";

class CProgressWriter {
 public:
  CProgressWriter(CPageFrame& frame, const CAdminRequest& request) : m_frame(frame), m_request(request) {}

  // One piece, sent now. A browser that went away does not stop the work:
  // the service should still get its data.
  void Write(const std::string& piece) { m_request.pCtxt->WriteClient(piece); }
  // The start of a progress line: the current time and a blank.
  std::string Stamp() const { return FormatProgressTime(GetNow()) + " "; }
  // The failure line of a step; it also ends the progress paragraph.
  int32_t Fail(int32_t returnCode) {
    Write(Stamp() + m_frame.GetReturnCodeText(m_request, returnCode) + "<br></p>");
    return returnCode;
  }
  RebuildProgress Mark() {
    return [this] { Write("#"); };
  }

 private:
  CPageFrame& m_frame;
  const CAdminRequest m_request;
};

// The rebuilds write on a connection of their own from the administration's
// pool, so that their transactions stay apart from the command's connection,
// which keeps serving the page's texts.
bool RunRebuild(CRequestContexts& contexts, bool (*rebuild)(CAdoConnection*, const RebuildProgress&),
                const RebuildProgress& progress) {
  const CAdminSettings& settings = contexts.Settings();
  std::unique_ptr<CAdoConnection> connection =
      contexts.Connections().Acquire(settings.m_szProvider, settings.m_szConnectionString);
  const bool ok = connection->IsOpen() && rebuild(connection.get(), progress);
  contexts.Connections().Release(std::move(connection));
  return ok;
}

}  // namespace

std::string FormatProgressTime(const CDateTime& time) {
  std::tm parts{};
  parts.tm_year = time.GetYear() - 1900;
  parts.tm_mon = time.GetMonth() - 1;
  parts.tm_mday = time.GetDay();
  parts.tm_hour = time.GetHour();
  parts.tm_min = time.GetMinute();
  parts.tm_sec = time.GetSecond();
  parts.tm_wday = time.GetDayOfWeek() - 1;
  parts.tm_yday = time.GetDayOfYear() - 1;
  parts.tm_isdst = -1;
  char text[128] = {};
  if (!time.IsValid() || std::strftime(text, sizeof text, "%x %X", &parts) == 0) return {};
  return text;
}

std::string FormatElapsedTime(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[32] = {};
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

int32_t RunReInitAllData(CRequestContexts& contexts, CPageFrame& frame, const CAdminRequest& request,
                         const CReloadRun& run) {
  CProgressWriter out(frame, request);
  const CDateTime start = GetNow();
  out.Write(kTitleBar);
  out.Write("<p class=\"progress\">" + FormatProgressTime(start) + " Start reinitializing server data<br>");

  out.Write(out.Stamp() + "Renitializing pages tree ");
  if (!RunRebuild(contexts, &RebuildPagesTree, out.Mark())) {
    return out.Fail(RC_PAGES_TREE_FAILED);
  }

  out.Write("<br>" + out.Stamp() + "Renitializing campaign zones ");
  if (!RunRebuild(contexts, &RebuildCampaignZones, out.Mark())) {
    return out.Fail(RC_CAMPAIGN_ZONES_FAILED);
  }

  out.Write("<br>");
  if (!run.serviceAnswered) return out.Fail(RC_SERVICE_NOT_ANSWERING);
  out.Write(out.Stamp() + "Renitializing all data (it may take several minutes, wait please)<br>");
  const auto waitLeft = std::chrono::seconds(contexts.Settings().m_nServiceCallSeconds) - run.testWaited;
  const int32_t reloaded = CallRpcReInitAllData(RpcClock::now() + waitLeft);
  // A reload the service took up in time goes on after the page gave up on it.
  if (reloaded == kRpcCallTimedOut) return out.Fail(RC_SERVICE_DID_NOT_ANSWER);
  if (reloaded < 0) return out.Fail(RC_SERVICE_NOT_RELOADED);

  out.Write(out.Stamp() + "Renitializing server data successfully finished<br>");
  out.Write(out.Stamp() + "Elapsed time: " + FormatElapsedTime(GetNow().SecondsSince(start)) +
            "<br></p>");
  return 0;
}

CReloadCommands::CReloadCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_REINIT_ALL_DATA, "", ""}, ReloadFields()) {
  AddCommands({Command{.name = "ReInitAllData",
                       .rights = Rule::Own([this](const CAdminRequest& request, const CReloadRun&) {
                         return m_rights.CanManageAdvertisersOrPages(request);
                       }),
                       .answer = [this](Call& call) { ReInitAllData(call); },
                       // Reaches the service before the work begins, whatever the
                       // rights.
                       .before = &CReloadCommands::TestService,
                       .framing = CCommandFraming::kStream,
                       .writes = true}});
}

void CReloadCommands::TestService(const CAdminRequest& request, CReloadRun& run) {
  const RpcClock::time_point start = RpcClock::now();
  run.serviceAnswered = CallRpcServerTest(request.context.m_serviceTestDeadline) >= 0;
  run.testWaited = RpcClock::now() - start;
}

void CReloadCommands::ReInitAllData(Call& call) {
  CHttpServerContext* pCtxt = call.pCtxt;
  const CAdminRequest request = call.Request();
  pCtxt->WriteClient(m_frame.GetPageTop(request, TEXT_ID_REINIT_ALL_DATA));
  pCtxt->WriteClient(m_frame.GetPageHeader(request, RC_NONE));
  RunReInitAllData(m_contexts, m_frame, request, call.record);
  pCtxt->WriteClient(m_frame.GetPageBottom(pCtxt));
}

}  // namespace velmora
