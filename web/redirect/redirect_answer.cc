#include "web/redirect/redirect_answer.h"

namespace velmora {

std::string EscapeHtmlSpecials(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

void WriteRedirect(CHttpServerContext* pCtxt, std::string_view url) {
  pCtxt->SetStatus("302 Redirect");
  std::string location = "Location: ";
  location.append(url).append("\r\n");
  pCtxt->AddHeader(location);
  pCtxt->AddHeader("Pragma: No-cache\r\n");
  *pCtxt << "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" << EscapeHtmlSpecials(url)
         << "></HEAD></HTML>";
}

}  // namespace velmora
