#include "admin/core/frame/command_frame.h"

namespace velmora {

std::mutex g_csCommand;

CRequestScope::CRequestScope(CRequestContexts& contexts, CHttpServerContext* pCtxt)
    : m_contexts(contexts), m_context(contexts.Begin(pCtxt)) {}

CRequestScope::~CRequestScope() { m_contexts.End(m_context); }

namespace {

// Adds the page's header line; returns `pCtxt` so that it can run before
// the request scope is constructed.
CHttpServerContext* AddPageHeaders(CHttpServerContext* pCtxt, bool pageHeaders) {
  if (pageHeaders) pCtxt->AddHeader(kPageContentTypeHeader);
  return pCtxt;
}

}  // namespace

CCommandFrame::CCommandFrame(CRequestContexts& contexts, CHttpServerContext* pCtxt, bool pageHeaders)
    : m_command(g_csCommand), m_request(contexts, AddPageHeaders(pCtxt, pageHeaders)) {}

}  // namespace velmora
