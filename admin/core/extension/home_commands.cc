/*
 * Serves the start page for requests that name no command. The constructor registers Default with
 * an ahead step that, for a request with a session cookie, fills a CModelLoadNote by asking the
 * service. Page chooses the code for the return-code box, and Form adds the note's paragraph to
 * the About template for callers with the right.
 */
#include "admin/core/extension/home_commands.h"

namespace velmora {
namespace {

// The arguments of the commands (command_args.h).
CCommandFields HomeFields() { return {}; }

}  // namespace

CHomeCommands::CHomeCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_HOME, "", ""}, HomeFields()) {
  AddCommands({Command{.name = "Default",
                       .args = {"ReturnCodeId"},
                       .ahead = [this](CHttpServerContext* pCtxt, CModelLoadNote* note) {
                         // Only an operator's page shows the note: a visitor
                         // without a session asks the service nothing.
                         std::string session;
                         if (!FindRequestCookie(pCtxt, kSessionIdCookie, &session)) return;
                         // The deadline is now plus the AdminServiceTestSeconds setting, so a
                         // service that does not answer gives the request back within that many
                         // seconds.
                         const auto wait = std::chrono::seconds(m_contexts.Settings().m_nServiceTestSeconds);
                         *note = AskModelLoad(RpcClock::now() + wait);
                       }}});
}

std::string CHomeCommands::Form(const CAdminRequest& request, const CModelLoadNote& note) {
  std::string form = m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/About.htm"));
  if (m_rights.CanManageAdvertisersOrPages(request)) form += ModelLoadParagraph(note);
  return form;
}

std::string CHomeCommands::Page(const Call& call) {
  const CAdminRequest request = call.Request();
  int32_t code = call.code;
  const bool quiet = code == RC_NONE || code == RC_LOGON_OK;
  // Only a logged-on caller (login id 0 or more) whose AnyRights is 0 gets RC_NO_RIGHT_YET, and
  // only in place of no code or the logon's. A failure such as -80 keeps its own box.
  if (quiet && request.context.m_lLoginId >= 0 && m_rights.AnyRights(request) == 0) code = RC_NO_RIGHT_YET;
  return m_page.Page(request, code, [&] { return Form(request, call.record); }, [] { return std::string(); });
}

}  // namespace velmora
