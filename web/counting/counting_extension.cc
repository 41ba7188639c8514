#include "web/counting/counting_extension.h"

#include <cstdio>

#include "shared/rpc/rpc_client.h"
#include "web/counting/count_argument.h"
#include "web/delivery/redirect_answer.h"

namespace velmora {

CCountingExtension::CCountingExtension() {
  AddCommand("Default", &CCountingExtension::Default, {});
  AddRawCommand("AddImageCount", &CCountingExtension::AddImageCount);
  AddRawCommand("AddClickCount", &CCountingExtension::AddClickCount);
}

bool CCountingExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "Corvane Extension");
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
  CountAndRedirect(pCtxt, raw, CallRpcAddImageCount);
}

void CCountingExtension::AddClickCount(CHttpServerContext* pCtxt, std::string_view raw) {
  CountAndRedirect(pCtxt, raw, CallRpcAddClickCount);
}

void CCountingExtension::CountAndRedirect(CHttpServerContext* pCtxt, std::string_view raw,
                                          CountCall count) {
  CCountArgument argument;
  if (!ParseCountArgument(raw, &argument)) return;
  if (count(argument.lZoneId, argument.lCampId, argument.lOrderId, argument.lBannerId) < 0) return;
  WriteRedirect(pCtxt, argument.target);
}

}  // namespace velmora
