#include "web/counting/counting_extension.h"

#include <cstdio>
#include <string>

#include "shared/rpc/rpc_client.h"
#include "web/counting/count_argument.h"
#include "web/redirect/redirect_answer.h"

namespace velmora {

CCountingExtension::CCountingExtension() {
  // A redirect kept by a cache would take the browser on without the count;
  // and no answer, the usage page and the refusals included, is read as a
  // type other than the one it names.
  SetAnswerHeaders("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n");
  AddCommand("Default", &CCountingExtension::Default, {});
  AddRawCommand("AddImageCount", &CCountingExtension::AddImageCount);
  AddRawCommand("AddClickCount", &CCountingExtension::AddClickCount);
}

bool CCountingExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "Corvane Extension");
  m_signer.Get();
  return true;
}

void CCountingExtension::Default(CHttpServerContext* pCtxt) {
  StartContent(pCtxt);
  WriteTitle(pCtxt);
  *pCtxt << "<FONT FACE=arial SIZE=1>Corvane.dll version 1.02.001<BR>"
         << "Parameters not found.<BR>"
         << "<B>Usage</B>: <B>Corvane.dll</B>?<B>AddClickCount</B>?<B>ZoneId</B>/<B>CampId</B>/"
            "<B>OrderId</B>/<B>BannerId</B>/<B>RedirUrl</B><BR>"
         << "<B>Usage</B>: <B>Corvane.dll</B>?<B>AddImageCount</B>?<B>ZoneId</B>/<B>CampId</B>/"
            "<B>OrderId</B>/<B>BannerId</B>/<B>RedirUrl</B><BR></FONT>";
  EndContent(pCtxt);
}

void CCountingExtension::AddImageCount(CHttpServerContext* pCtxt, std::string_view raw) {
  CountAndRedirect(pCtxt, raw, kImageCountVerb, CallRpcAddImageCount);
}

void CCountingExtension::AddClickCount(CHttpServerContext* pCtxt, std::string_view raw) {
  CountAndRedirect(pCtxt, raw, kClickCountVerb, CallRpcAddClickCount);
}

void CCountingExtension::CountAndRedirect(CHttpServerContext* pCtxt, std::string_view raw,
                                          std::string_view verb, CountCall count) {
  CCountArgument argument;
  const CTrackingLinkSigner* signer = m_signer.Get();
  if (signer == nullptr || !ParseCountArgument(raw, &argument) ||
      !signer->Verify(CTrackingInfix(verb, argument.ids).View(), argument.target, argument.signature) ||
      !IsRedirectTarget(argument.target)) {
    return WriteBadRequest(pCtxt, "The link is not one this server wrote.");
  }
  // A HEAD comes from link checkers, mail scanners and previewers, never
  // from a browser loading the image or following the click: it learns
  // where the link leads and counts nothing.
  const CTrackingIds& ids = argument.ids;
  if (!pCtxt->IsHeadRequest() && count(ids.lZoneId, ids.lCampId, ids.lOrderId, ids.lBannerId) < 0) return;
  WriteRedirect(pCtxt, argument.target);
}

}  // namespace velmora
