// CPageFrame: the frame every administration page is built in, from the
// templates of the web directory: the top (title), the header (the menu
// the caller's rights allow, the help and logon links, the return-code box,
// and the AdWizard panel while the guide is on) and the bottom; and the
// texts of the database that they show.
//
// A page is GetPageTop + GetPageHeader + the command's parts + GetPageBottom.
// The top comes first: it names the page for the header's help link and
// wizard tip.
#ifndef VELMORA_ADMIN_CORE_FRAME_PAGE_FRAME_H_
#define VELMORA_ADMIN_CORE_FRAME_PAGE_FRAME_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/core/request/admin_request.h"
#include "admin/core/request/request_contexts.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// Where the administration's templates live below the web directory; the
// folder English is fixed (LangId chooses only the database texts).
inline constexpr std::string_view kAdminTemplateDir = "/Template/Admin/English/";

// The path of an administration template, e.g. "Forms/User.htm".
inline std::string AdminTemplate(std::string_view file) {
  return std::string(kAdminTemplateDir).append(file);
}

class CPageFrame {
 public:
  // Both must outlive the object.
  CPageFrame(CRequestContexts& contexts, CRights& rights) : m_contexts(contexts), m_rights(rights) {}
  CPageFrame(const CPageFrame&) = delete;
  CPageFrame& operator=(const CPageFrame&) = delete;

  // A template file, read on every use from the web directory of the
  // request (APPL_PHYSICAL_PATH, else WWWDir); a path that leaves that
  // directory, a missing or empty file gives "".
  std::string LoadTemplate(CHttpServerContext* pCtxt, std::string_view relativePath);
  // The parts below read and write the command's context, which the request
  // carries.
  // Top.htm with "{Title}" filled; remembers the title id in the context.
  std::string GetPageTop(const CAdminRequest& request, int32_t textId);
  // Header.htm: the menu entries the caller's rights allow, help, logon or
  // logout link, and the return-code box (failure, information or success;
  // none for RC_NONE), inside the AdWizard panel when the guide is on.
  std::string GetPageHeader(const CAdminRequest& request, int32_t returnCode);
  // Bottom.htm unchanged.
  std::string GetPageBottom(CHttpServerContext* pCtxt);
  // The text of language_texts in the LangId language, HTML-escaped and so
  // ready to stand in a page; "" when there is none.
  std::string GetLanguageText(const CAdminRequest& request, int32_t textId);
  // The message of a return code, HTML-escaped: for a database failure
  // what failed (DbFailureText), else the row of return_codes, "Unspecified
  // error %ld." when it has none; "" after a database error.
  std::string GetReturnCodeText(const CAdminRequest& request, int32_t returnCode);
  // True when the code has a message of its own (a return_codes row or a
  // database failure): a code that arrives in an address shows a box only
  // then, never "Unspecified error".
  bool KnowsReturnCode(const CAdminRequest& request, int32_t returnCode);

 private:
  // Fills the menu with the entries the caller's rights open; the commands
  // of the pages it does not offer.
  std::vector<std::string_view> FillHeaderMenu(const CAdminRequest& request, std::string* header);
  void FillHeaderLinks(const CAdminRequest& request, std::string* header);
  static std::string HelpPage(const CRequestContext& context);
  // The AdWizard panel that the header appends while the guide is on,
  // without the steps of `closedPages` (FillHeaderMenu); it holds
  // "{ReturnCode}", where the header puts a failure box.
  std::string GetAdWizardPanel(const CAdminRequest& request, const std::vector<std::string_view>& closedPages);

  CRequestContexts& m_contexts;
  CRights& m_rights;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_PAGE_FRAME_H_
