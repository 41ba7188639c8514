/*
 * Helpers over CHttpServerContext. Cookies are read from HTTP_COOKIE on each call. In Redirect the
 * host writes the status and Location line, while RedirectByHeader writes them itself.
 */
#include "admin/core/request/request_cookies.h"

#include "admin/core/base/cookie_text.h"

namespace velmora {
namespace {

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string GetCookies(CHttpServerContext* pCtxt) {
  return pCtxt->GetServerVariable("HTTP_COOKIE").value_or("");
}

bool FindRequestCookie(CHttpServerContext* pCtxt, std::string_view name, std::string* value) {
  return GetCookieValue(GetCookies(pCtxt), name, value);
}

int32_t GetCookieLong(CHttpServerContext* pCtxt, std::string_view name) {
  std::string value;
  if (!GetCookieValue(GetCookies(pCtxt), name, &value)) return 0;
  return CookieValueToLong(value);
}

bool Redirect(CHttpServerContext* pCtxt, std::string_view address) {
  // The page is written only after the host accepted, so a refusal leaves the response untouched.
  if (!pCtxt->ServerRedirect(address)) return false;
  WriteRedirectPage(pCtxt, address);
  return true;
}

void WriteRedirectPage(CHttpServerContext* pCtxt, std::string_view address) {
  *pCtxt << "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" << address
         << "><SCRIPT>window.location='" << address << "';</SCRIPT></HEAD></HTML>";
}

bool RedirectByHeader(CHttpServerContext* pCtxt, std::string_view address, std::string_view status) {
  // A CR or LF would end the Location line early and begin another header line, so nothing is set.
  if (HoldsLineBreak(address)) return false;
  pCtxt->SetStatus(std::string(status));
  pCtxt->AddHeader("Location: " + std::string(address) + "\r\n");
  *pCtxt << "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" << address << "\r\n></HEAD></HTML>";
  return true;
}

}  // namespace velmora
