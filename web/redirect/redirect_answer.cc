#include "web/redirect/redirect_answer.h"

#include <algorithm>

#include "platform/text/html_text.h"

namespace velmora {

namespace {

// An address read from the database was checked, if at all, when it was
// written: one that holds a line break would end the Location line early
// and write header lines of its own (a session cookie on this origin).
bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

void WriteRedirect(CHttpServerContext* pCtxt, std::string_view url) {
  if (HoldsControlCharacter(url)) {
    pCtxt->SetStatus("500 Internal Server Error");
    return;
  }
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
  *pCtxt << "<HTML LANG=en><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY><H1>Bad Request</H1><P>"
         << HtmlEscape(reason) << "</P></BODY></HTML>";
}

}  // namespace velmora
