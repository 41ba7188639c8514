#include "admin/core/command_frame.h"

namespace velmora {

std::mutex g_csCommand;

CRequestScope::CRequestScope(CAdminHttpServer* server, CHttpServerContext* pCtxt)
    : m_server(server), m_pCtxt(pCtxt) {
  m_pCtxt->AddHeader(kAdminAnswerHeaders);
  m_server->BeginRequest(m_pCtxt);
}

CRequestScope::~CRequestScope() { m_server->EndRequest(m_pCtxt); }

namespace {

// Adds the frame's header lines; returns `server` so that it can run before
// the request scope is constructed.
CAdminHttpServer* AddFrameHeaders(CAdminHttpServer* server, CHttpServerContext* pCtxt) {
  pCtxt->AddHeader(kNoCacheHeader);
  pCtxt->AddHeader(kPageContentTypeHeader);
  return server;
}

}  // namespace

CCommandFrame::CCommandFrame(CAdminHttpServer* server, CHttpServerContext* pCtxt)
    : m_command(g_csCommand), m_request(AddFrameHeaders(server, pCtxt), pCtxt) {}

}  // namespace velmora
