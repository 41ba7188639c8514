#include "web/counting/counting_extension.h"

#include <cstdio>
#include <string>

#include "platform/registry/registry.h"
#include "shared/rpc/rpc_client.h"
#include "shared/tracking/tracking_link_key.h"
#include "web/counting/count_argument.h"
#include "web/redirect/redirect_answer.h"

namespace velmora {

namespace {

constexpr std::string_view kRefusal =
    "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY><H1>Bad Request</H1>"
    "<P>The link is not one this server wrote.</P></BODY></HTML>";

void RefuseLink(CHttpServerContext* pCtxt) {
  pCtxt->SetStatus("400 Bad Request");
  pCtxt->AddHeader("Content-Type: text/html; charset=utf-8\r\n");
  *pCtxt << kRefusal;
}

}  // namespace

CCountingExtension::CCountingExtension() {
  AddCommand("Default", &CCountingExtension::Default, {});
  AddRawCommand("AddImageCount", &CCountingExtension::AddImageCount);
  AddRawCommand("AddClickCount", &CCountingExtension::AddClickCount);
}

bool CCountingExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "Corvane Extension");
  Signer();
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
  const CTrackingLinkSigner* signer = Signer();
  if (signer == nullptr || !ParseCountArgument(raw, &argument) ||
      !signer->Verify(CTrackingInfix(verb, argument.ids).View(), argument.target, argument.signature) ||
      !IsRedirectTarget(argument.target)) {
    return RefuseLink(pCtxt);
  }
  const CTrackingIds& ids = argument.ids;
  if (count(ids.lZoneId, ids.lCampId, ids.lOrderId, ids.lBannerId) < 0) return;
  WriteRedirect(pCtxt, argument.target);
}

const CTrackingLinkSigner* CCountingExtension::Signer() {
  if (const CTrackingLinkSigner* signer = m_published.load(std::memory_order_acquire)) return signer;
  std::lock_guard<std::mutex> lock(m_keyMutex);
  const auto now = std::chrono::steady_clock::now();
  if (m_signer == nullptr && now >= m_nextKeyTry) {
    m_nextKeyTry = now + kKeyRetry;
    CRegistry registry = CRegistry::ForMachineRoot();
    std::string key;
    if (LoadTrackingLinkKey(registry, &key) == TrackingKeyStatus::kOk) {
      m_signer = std::make_unique<CTrackingLinkSigner>(key);
      m_published.store(m_signer.get(), std::memory_order_release);
    }
  }
  return m_signer.get();
}

}  // namespace velmora
