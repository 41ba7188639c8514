// The frame every administration command handler runs in:
//   1. the command lock, held for the whole handler (also when an exception
//      leaves it), so the extension runs one command at a time;
//   2. the page's content type;
//   3. the request's context, which the frame owns: begun here, ended when
//      the handler ends.
// The header lines of every answer (kAdminAnswerHeaders) are the
// extension's own: the framework adds them to every answer, its error
// pages and redirects included.
// The command runner (object_commands.h) takes every command through it.
#ifndef VELMORA_ADMIN_CORE_FRAME_COMMAND_FRAME_H_
#define VELMORA_ADMIN_CORE_FRAME_COMMAND_FRAME_H_

#include <mutex>
#include <string_view>

#include "admin/core/request/request_contexts.h"

namespace velmora {

// Held by every command handler for its whole run.
extern std::mutex g_csCommand;

inline constexpr std::string_view kPageContentTypeHeader = "Content-Type: text/html; charset=utf-8\r\n";
// Every answer: its pages change state on a click, so no page of another
// site may show them in a frame and steer that click; they show the
// caller's data, so no cache keeps them; and the browser takes them as the
// type they name, never guessing another from their content.
inline constexpr std::string_view kAdminAnswerHeaders =
    "Pragma: No-cache\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"
    "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";

// The request's context, owned from construction (Begin) to destruction
// (End).
class CRequestScope {
 public:
  CRequestScope(CRequestContexts& contexts, CHttpServerContext* pCtxt);
  ~CRequestScope();
  CRequestScope(const CRequestScope&) = delete;
  CRequestScope& operator=(const CRequestScope&) = delete;

  // Valid for the scope's life.
  CRequestContext& Context() { return m_context; }

 private:
  CRequestContexts& m_contexts;
  CRequestContext m_context;
};

// Steps 1 to 3 above; without `pageHeaders` the command adds its own
// content's header lines (a redirect).
class CCommandFrame {
 public:
  CCommandFrame(CRequestContexts& contexts, CHttpServerContext* pCtxt, bool pageHeaders = true);
  CCommandFrame(const CCommandFrame&) = delete;
  CCommandFrame& operator=(const CCommandFrame&) = delete;

  // The command's context, which the runner hands to its workers.
  CRequestContext& Context() { return m_request.Context(); }

 private:
  // Declared in this order so the request ends before the lock is released.
  std::lock_guard<std::mutex> m_command;
  CRequestScope m_request;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_COMMAND_FRAME_H_
