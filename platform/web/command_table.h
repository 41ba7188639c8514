// The base of every extension object: a table of named commands with typed
// arguments, and the dispatch of a request to one of them.
//
// An extension derives from CHttpServer, declares its commands in its
// constructor and exports the entry points with VELMORA_EXTENSION_ENTRY_POINTS:
//
//   class CDeliveryExtension : public CHttpServer {
//    public:
//     CDeliveryExtension() {
//       AddCommand("Default", &CDeliveryExtension::Default, {});
//       AddCommand("GetBanner", &CDeliveryExtension::GetBanner,
//                  {LongArg("PageId", "0"), TextArg("Target", "~")});
//       AddRawCommand("AddClickCount", &CDeliveryExtension::AddClickCount);
//     }
//     void Default(CHttpServerContext* pCtxt);
//     void GetBanner(CHttpServerContext* pCtxt, int32_t lPageId, const std::string& target);
//     void AddClickCount(CHttpServerContext* pCtxt, std::string_view raw);
//   };
//   CDeliveryExtension theExtension;
//   VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
//
// Handler parameter types: int16_t for a short argument, int32_t for a long,
// const std::string& or const char* for text. A handler whose parameters do
// not match its argument list stops the program when the table is built.
//
// Dispatch (HttpExtensionProc): the command and arguments are found as
// query_decoder.h describes; a request that names no command runs "Default".
// Command names compare without regard to case. HEAD runs the command as
// GET does (the host drops the body), unless the command writes; a command
// declared as reading whose GET still counts something (a banner served, a
// click) asks IsHeadRequest and answers a HEAD without counting. A method
// other than GET, HEAD or POST, HEAD for a command that writes, and a
// command not in the table get 501, a post whose body is not an
// url-encoded form 415, a command declared CommandEffect::kWrites asked from
// another site's page 403 (request_checks.h), arguments that cannot be bound
// 400 (no handler runs in these cases), and an exception that leaves a
// handler 500 (or a cut connection when part of the answer was already sent).
// A handler that deferred its answer (Defer) ends the call with
// HSE_STATUS_PENDING; its CDeferredAnswer ends the request.
//
// Thread safety: the table is built before the first request (in the
// constructor, and by the command groups that the library wires to the
// extension) and only read after, so any number of requests may be dispatched at once; handlers lock what
// they share themselves.
#ifndef VELMORA_PLATFORM_WEB_COMMAND_TABLE_H_
#define VELMORA_PLATFORM_WEB_COMMAND_TABLE_H_

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/web/extension.h"
#include "platform/web/query_decoder.h"

namespace velmora {

// Whether a command changes stored state (data, a session, a setting kept in
// the browser). The dispatch runs a command that writes only for a request
// from the extension's own pages, so that no other page a browser shows can
// make it change anything with the browser's cookies.
enum class CommandEffect { kReads, kWrites };

class CDeferredAnswer;

// One request as a command handler sees it: the header lines and body it
// builds, and the control block underneath. By default the answer is
// buffered and sent in one piece (status, header lines, Content-Length,
// body) when the handler returns. A handler that calls SendResponseHeader,
// ServerRedirect or WriteClient sends its header at once; from then on every
// write goes to the browser immediately (chunked).
class CHttpServerContext {
 public:
  explicit CHttpServerContext(CExtensionControlBlock* pECB);
  CHttpServerContext(const CHttpServerContext&) = delete;
  CHttpServerContext& operator=(const CHttpServerContext&) = delete;

  CExtensionControlBlock* const m_pECB;  // not owned

  uint32_t GetConnectionId() const { return m_pECB->m_connId; }
  // A HEAD request only looks: a command whose GET counts or spends
  // something answers it without doing so (see the file comment).
  bool IsHeadRequest() const { return m_pECB->m_method == "HEAD"; }
  std::optional<std::string> GetServerVariable(std::string_view name) const {
    return m_pECB->GetServerVariable(name);
  }

  // Appends header lines, each ending "\r\n". Ignored once the header is sent.
  void AddHeader(std::string_view lines);
  // The status line text, "200 OK" unless set ("302 Redirect").
  void SetStatus(std::string status);

  // Body text: buffered until the handler returns, or written at once when
  // the header has already been sent.
  CHttpServerContext& operator<<(std::string_view text);
  // The same for a string handed over whole (a page built in one piece):
  // it becomes the buffered body when nothing is buffered yet, instead of
  // being copied. Only for std::string rvalues; everything else is a view.
  template <class S>
    requires std::same_as<S, std::string>
  CHttpServerContext& operator<<(S&& text) {
    return AppendOwned(std::move(text));
  }

  // Sends the status line and the header lines added so far now.
  bool SendResponseHeader();
  // Writes at once, sending the header first when it was not sent.
  bool WriteClient(std::string_view data);
  // The server's redirect: "302 Redirect" with the header lines added so far
  // and a Location line, sent now. False when a header was already sent or
  // the host refused the address (a line break in it: the answer is 500).
  bool ServerRedirect(std::string_view url);

  bool HeaderSent() const { return m_headerSent; }

  // Hands the answer over to be finished later, from another thread
  // (CDeferredAnswer), with the status, header lines and body added so far;
  // the handler returns and the browser waits meanwhile. Null, and nothing
  // changes, once the header was sent or when the host cannot defer.
  std::unique_ptr<CDeferredAnswer> Defer();
  bool Deferred() const { return m_deferred; }

 private:
  friend class CHttpServer;
  friend class CDeferredAnswer;

  CHttpServerContext& AppendOwned(std::string&& text);
  // Sends what is still buffered; false when the browser is gone.
  bool Finish();
  // Drops the buffered answer and sends an error page instead.
  void SendErrorPage(int status, std::string_view reason, std::string_view detail);

  std::string m_status = "200 OK";
  std::string m_answerHeaderLines;  // the extension's lines of every answer
  std::string m_headerLines;
  std::string m_body;
  bool m_headerSent = false;
  bool m_failed = false;    // the header was refused
  bool m_deferred = false;  // the answer went to a CDeferredAnswer
};

// An answer that a handler finishes after it returned (CHttpServerContext::
// Defer). Its context works as the handler's did; Complete sends the
// answer and ends the request. An answer destroyed before it was completed
// completes as it stands. Used by one thread at a time.
class CDeferredAnswer {
 public:
  CDeferredAnswer(const CDeferredAnswer&) = delete;
  CDeferredAnswer& operator=(const CDeferredAnswer&) = delete;
  ~CDeferredAnswer() { Complete(); }

  CHttpServerContext& Context() { return m_context; }
  // Idempotent.
  void Complete();

 private:
  friend class CHttpServerContext;
  explicit CDeferredAnswer(CExtensionControlBlock* pECB) : m_context(pECB) {}

  CHttpServerContext m_context;
  bool m_completed = false;
};

class CHttpServer {
 public:
  using CommandHandler =
      std::function<void(CHttpServerContext*, const std::vector<ArgValue>&, std::string_view raw)>;

  CHttpServer() = default;
  CHttpServer(const CHttpServer&) = delete;
  CHttpServer& operator=(const CHttpServer&) = delete;
  virtual ~CHttpServer() = default;

  // Fills the interface version and an empty description; true. Extensions
  // call this first and then set their description.
  virtual bool GetExtensionVersion(CExtensionVersion* pVer);
  // Finds the command and runs it; see the file comment.
  virtual uint32_t HttpExtensionProc(CExtensionControlBlock* pECB);
  // True: the extension may always be unloaded.
  virtual bool TerminateExtension(uint32_t dwFlags);

  // The frame of a simple HTML page. StartContent adds the header line
  // "Content-Type: text/html\r\n" and opens the page; WriteTitle writes the
  // head with GetTitle (the extension's description by default); EndContent
  // closes the page.
  virtual void StartContent(CHttpServerContext* pCtxt);
  virtual void WriteTitle(CHttpServerContext* pCtxt);
  virtual std::string GetTitle();
  virtual void EndContent(CHttpServerContext* pCtxt);

  // Declares a command whose handler is a member of `object`, another
  // object than the extension (a group of commands kept apart from it).
  // `object` must outlive the table. Only while the table is being built,
  // before the first request is dispatched.
  template <class T, class... A>
  void AddCommand(std::string name, T* object, void (T::*handler)(CHttpServerContext*, A...),
                  std::vector<ArgSpec> params, CommandEffect effect = CommandEffect::kReads);
  // Declares a command whose handler takes the bound values in declared
  // order (or, for a raw command, the argument text): for a table whose
  // commands are data run by one handler.
  void AddCommand(std::string name, std::vector<ArgSpec> params, bool raw, CommandEffect effect,
                  CommandHandler handler);

  // The effect declared for the command `name` (any case); nullopt when the
  // table has no such command.
  std::optional<CommandEffect> EffectOf(std::string_view name) const;
  // The names of the commands in the table, in the order they were added.
  std::vector<std::string> CommandNames() const;

 protected:
  // Header lines (each ending "\r\n") that every answer of the extension
  // carries: its handlers' pages and redirects and the framework's own
  // error pages alike. Only while the table is being built.
  void SetAnswerHeaders(std::string lines) { m_answerHeaderLines = std::move(lines); }

  // Declares a command with typed arguments; see the file comment.
  template <class T, class... A>
  void AddCommand(std::string name, void (T::*handler)(CHttpServerContext*, A...),
                  std::vector<ArgSpec> params, CommandEffect effect = CommandEffect::kReads);
  // Declares a command that receives the argument text unparsed.
  template <class T>
  void AddRawCommand(std::string name, void (T::*handler)(CHttpServerContext*, std::string_view));

 private:
  struct Command {
    std::string name;
    std::vector<ArgSpec> params;
    bool raw = false;
    CommandEffect effect = CommandEffect::kReads;
    CommandHandler handler;
  };

  template <class A>
  struct ArgBinding;

  template <class T, class... A, size_t... I>
  static void Invoke(T* self, void (T::*handler)(CHttpServerContext*, A...), CHttpServerContext* pCtxt,
                     const std::vector<ArgValue>& values, std::index_sequence<I...>) {
    (self->*handler)(pCtxt, ArgBinding<A>::Get(values[I])...);
  }

  // Stops the program when `types` does not match `params` (a programming
  // error in the extension's table, caught by its first test).
  static void CheckSignature(const std::string& name, const std::vector<ArgSpec>& params,
                             const std::vector<ArgType>& types);
  void AddEntry(Command command);
  const Command* FindCommand(std::string_view name) const;
  // Answers with the framework's error page, without running a handler,
  // when the request may not run `command`; false when it may.
  bool RefuseRequest(const Command& command, CHttpServerContext* pCtxt) const;
  // False when the handler failed after part of its answer was sent.
  bool RunCommand(const Command& command, CHttpServerContext* pCtxt, std::string_view arguments);

  std::vector<Command> m_commands;
  std::string m_answerHeaderLines;
};

template <>
struct CHttpServer::ArgBinding<int16_t> {
  static constexpr ArgType kType = ArgType::kShort;
  static int16_t Get(const ArgValue& v) { return static_cast<int16_t>(v.number); }
};
template <>
struct CHttpServer::ArgBinding<int32_t> {
  static constexpr ArgType kType = ArgType::kLong;
  static int32_t Get(const ArgValue& v) { return v.number; }
};
template <>
struct CHttpServer::ArgBinding<const std::string&> {
  static constexpr ArgType kType = ArgType::kText;
  static const std::string& Get(const ArgValue& v) { return v.text; }
};
template <>
struct CHttpServer::ArgBinding<const char*> {
  static constexpr ArgType kType = ArgType::kText;
  static const char* Get(const ArgValue& v) { return v.text.c_str(); }
};

template <class T, class... A>
void CHttpServer::AddCommand(std::string name, void (T::*handler)(CHttpServerContext*, A...),
                             std::vector<ArgSpec> params, CommandEffect effect) {
  static_assert(std::is_base_of_v<CHttpServer, T>, "handlers are members of the extension");
  AddCommand(std::move(name), static_cast<T*>(this), handler, std::move(params), effect);
}

template <class T, class... A>
void CHttpServer::AddCommand(std::string name, T* object, void (T::*handler)(CHttpServerContext*, A...),
                             std::vector<ArgSpec> params, CommandEffect effect) {
  CheckSignature(name, params, {ArgBinding<A>::kType...});
  AddEntry(Command{std::move(name), std::move(params), false, effect,
                   [object, handler](CHttpServerContext* pCtxt, const std::vector<ArgValue>& values,
                                     std::string_view) {
                     Invoke(object, handler, pCtxt, values, std::index_sequence_for<A...>{});
                   }});
}

template <class T>
void CHttpServer::AddRawCommand(std::string name,
                                void (T::*handler)(CHttpServerContext*, std::string_view)) {
  static_assert(std::is_base_of_v<CHttpServer, T>, "handlers are members of the extension");
  T* self = static_cast<T*>(this);
  AddEntry(Command{std::move(name), {}, true, CommandEffect::kReads,
                   [self, handler](CHttpServerContext* pCtxt, const std::vector<ArgValue>&,
                                   std::string_view raw) { (self->*handler)(pCtxt, raw); }});
}

}  // namespace velmora

// Defines the three exported entry points of an extension library so that
// they reach `object`, its one CHttpServer instance.
#define VELMORA_EXTENSION_ENTRY_POINTS(object)                                        \
  extern "C" __attribute__((visibility("default"))) bool GetExtensionVersion(        \
      velmora::CExtensionVersion* pVersion) {                                         \
    return (object).GetExtensionVersion(pVersion);                                    \
  }                                                                                   \
  extern "C" __attribute__((visibility("default"))) uint32_t HttpExtensionProc(      \
      velmora::CExtensionControlBlock* pECB) {                                        \
    return (object).HttpExtensionProc(pECB);                                          \
  }                                                                                   \
  extern "C" __attribute__((visibility("default"))) bool TerminateExtension(         \
      uint32_t dwFlags) {                                                             \
    return (object).TerminateExtension(dwFlags);                                      \
  }

#endif  // VELMORA_PLATFORM_WEB_COMMAND_TABLE_H_
