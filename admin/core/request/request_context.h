// CRequestContext: what one running administration command works with: its
// own database connection, the caller, the extension's address, the title
// of the page being built and the AdWizard flag. The command's frame owns it
// (command_frame.h) and the runner hands it on with the request
// (admin_request.h), so no routine looks it up; it is used only by the
// thread of its command.
#ifndef VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_
#define VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "admin/core/base/admin_codes.h"
#include "shared/db/ado_connection.h"
#include "shared/log/date_time.h"

namespace velmora {

struct CRequestContext {
  // The command's connection, taken from the pool when the context begins and
  // given back when it ends. Every database routine of the administration works on it.
  std::unique_ptr<CAdoConnection> m_pConnection;
  int32_t m_lLoginId = LOGIN_ID_NONE;  // the caller; LOGIN_ID_NONE for nobody
  int32_t m_lTextId = TEXT_ID_HOME;    // title of the page; chooses help page and wizard tip
  std::string m_strLoginName;          // empty for nobody
  // The extension's address, the base of every link, form action and
  // redirect, already safe to place in a page.
  std::string m_strScriptUrl;
  bool m_bAdWizard = false;            // the AdWizard guide is on for this command
  // The service's test call ends by it (AdminServiceTestSeconds from the
  // command's start, at most AdminServiceCallSeconds).
  std::chrono::steady_clock::time_point m_serviceTestDeadline;
  // The change_dt of the row as the posted update form was read (null: the
  // row had none): the command's update writes the row only while it still
  // has it. Unset: the post carried none, and nothing is compared.
  std::optional<CDateTime> m_readChangeDt;
  // What the page's box adds to the text of the refusal a worker returned:
  // the objects it is about (plain text; empty for none).
  std::string m_strRefusalDetail;
  // The list position the command was given as typed, when it was too large
  // to be kept as it is (the list shows it past its end); empty otherwise.
  std::string m_strTypedListPosition;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_
