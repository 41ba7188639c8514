#include "web/redirect/redirect_answer.h"

#include "platform/text/html_text.h"

namespace velmora {

void WriteRedirect(CHttpServerContext* pCtxt, std::string_view url) {
  pCtxt->SetStatus("302 Redirect");
  std::string location = "Location: ";
  location.append(url).append("\r\n");
  pCtxt->AddHeader(location);
  pCtxt->AddHeader("Pragma: No-cache\r\n");
  *pCtxt << "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" << HtmlEscape(url)
         << "></HEAD></HTML>";
}

void WriteBadRequest(CHttpServerContext* pCtxt, std::string_view reason) {
  pCtxt->SetStatus("400 Bad Request");
  pCtxt->AddHeader("Content-Type: text/html; charset=utf-8\r\n");
  *pCtxt << "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY><H1>Bad Request</H1><P>" << HtmlEscape(reason)
         << "</P></BODY></HTML>";
}

}  // namespace velmora
