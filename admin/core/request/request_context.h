// CRequestContext: what one running administration command works with: its
// own database connection, the caller, the title of the page being built and
// the AdWizard flag. CContextMap: the contexts of the running commands, keyed
// by the web host's connection id of the request, so that any routine that
// holds the request can reach its command's context.
//
// Locking: the map has its own lock (the context-map lock), held only for a
// single insertion, lookup or removal, never while a context is used. Callers
// take it inside the command lock (command_frame.h), never the other way
// round. A context itself is used only by the thread of its command.
#ifndef VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_
#define VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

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
  bool m_bAdWizard = false;            // the AdWizard guide is on for this command
  // The command's calls to the service end by it, all of them together
  // (AdminServiceCallSeconds from the command's start).
  std::chrono::steady_clock::time_point m_serviceDeadline;
  // The change_dt of the row as the posted update form was read (null: the
  // row had none): the command's update writes the row only while it still
  // has it. Unset: the post carried none, and nothing is compared.
  std::optional<CDateTime> m_readChangeDt;
  // What the page's box adds to the text of the refusal a worker returned:
  // the objects it is about (plain text; empty for none).
  std::string m_strRefusalDetail;
};

// The lock that guards every context map (one for the process, as the map
// operations are tiny).
extern std::mutex g_csContextMap;

class CContextMap {
 public:
  CContextMap() = default;
  CContextMap(const CContextMap&) = delete;
  CContextMap& operator=(const CContextMap&) = delete;

  // Takes ownership. An entry already under `connId` is replaced and freed
  // (the host never runs two requests under one id at a time).
  void Insert(uint32_t connId, std::unique_ptr<CRequestContext> context);
  // The context of `connId`, or nullptr. The pointer stays valid until the
  // command that owns the context removes it.
  CRequestContext* Find(uint32_t connId) const;
  // Removes the entry and hands the context back; nullptr when none.
  std::unique_ptr<CRequestContext> Remove(uint32_t connId);
  size_t Size() const;

 private:
  std::unordered_map<uint32_t, std::unique_ptr<CRequestContext>> m_contexts;  // guarded by g_csContextMap
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXT_H_
