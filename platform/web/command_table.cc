#include "platform/web/command_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/web/request_checks.h"

namespace velmora {

namespace {

const char* ArgTypeName(ArgType type) {
  switch (type) {
    case ArgType::kShort: return "short";
    case ArgType::kLong: return "long";
    case ArgType::kText: return "text";
  }
  return "?";
}

}  // namespace

// ---------------------------------------------------------------------------
// CHttpServerContext

CHttpServerContext::CHttpServerContext(CExtensionControlBlock* pECB) : m_pECB(pECB) {}

void CHttpServerContext::AddHeader(std::string_view lines) {
  if (!m_headerSent) m_headerLines.append(lines);
}

void CHttpServerContext::SetStatus(std::string status) { m_status = std::move(status); }

CHttpServerContext& CHttpServerContext::operator<<(std::string_view text) {
  if (m_headerSent) {
    WriteClient(text);
  } else {
    m_body.append(text);
  }
  return *this;
}

CHttpServerContext& CHttpServerContext::AppendOwned(std::string&& text) {
  if (m_headerSent || !m_body.empty()) return *this << std::string_view(text);
  m_body = std::move(text);
  return *this;
}

bool CHttpServerContext::SendResponseHeader() {
  if (m_headerSent) return false;
  m_headerSent = true;
  // A refused header (a malformed status, a browser that left) fails the
  // rest of the answer too, and the host then answers 500 if it still can.
  m_failed = !m_pECB->SendResponseHeader(m_status, m_headerLines);
  return !m_failed;
}

bool CHttpServerContext::WriteClient(std::string_view data) {
  if (m_failed) return false;
  if (!m_headerSent && !SendResponseHeader()) return false;
  // Body text buffered before the header went out keeps its place in front.
  if (!m_body.empty()) {
    const std::string buffered = std::move(m_body);
    m_body.clear();
    if (!m_pECB->WriteClient(buffered)) return false;
  }
  return data.empty() || m_pECB->WriteClient(data);
}

bool CHttpServerContext::ServerRedirect(std::string_view url) {
  if (m_headerSent) return false;
  // The header lines added so far go with it, as with any other answer.
  if (!m_pECB->SendRedirect(url, m_headerLines)) return false;
  m_headerSent = true;
  return true;
}

std::unique_ptr<CDeferredAnswer> CHttpServerContext::Defer() {
  if (m_headerSent || m_deferred || !m_pECB->BeginDeferred()) return nullptr;
  std::unique_ptr<CDeferredAnswer> answer(new CDeferredAnswer(m_pECB));
  CHttpServerContext& later = answer->m_context;
  later.m_status = std::move(m_status);
  later.m_headerLines = std::move(m_headerLines);
  later.m_body = std::move(m_body);
  m_deferred = true;
  return answer;
}

void CDeferredAnswer::Complete() {
  if (m_completed) return;
  m_completed = true;
  const bool sent = m_context.Finish();
  m_context.m_pECB->DoneWithSession(sent ? HSE_STATUS_SUCCESS : HSE_STATUS_ERROR);
}

bool CHttpServerContext::Finish() {
  if (m_headerSent) return WriteClient({});
  // The whole answer is known: send it with its length, so the connection
  // can carry the browser's next request without chunked framing.
  m_headerLines += "Content-Length: " + std::to_string(m_body.size()) + "\r\n";
  return WriteClient({});
}

void CHttpServerContext::SendErrorPage(int status, std::string_view reason, std::string_view detail) {
  const std::string statusLine = std::to_string(status) + " " + std::string(reason);
  m_status = statusLine;
  m_headerLines = m_answerHeaderLines + "Content-Type: text/html; charset=utf-8\r\n";
  // The language lets a screen reader speak the page's English as such.
  m_body = "<HTML LANG=en><HEAD><TITLE>" + statusLine + "</TITLE></HEAD><BODY><H1>" + std::string(reason) +
           "</H1><P>" + std::string(detail) + "</P></BODY></HTML>";
}

// ---------------------------------------------------------------------------
// CHttpServer

bool CHttpServer::GetExtensionVersion(CExtensionVersion* pVer) {
  pVer->m_dwExtensionVersion = HSE_VERSION;
  pVer->m_szDescription[0] = '\0';
  return true;
}

bool CHttpServer::TerminateExtension(uint32_t /*dwFlags*/) { return true; }

void CHttpServer::StartContent(CHttpServerContext* pCtxt) {
  pCtxt->AddHeader("Content-Type: text/html\r\n");
  *pCtxt << "<HTML>\r\n";
}

void CHttpServer::WriteTitle(CHttpServerContext* pCtxt) {
  *pCtxt << "<HEAD><TITLE>" << GetTitle() << "</TITLE></HEAD>\r\n";
}

std::string CHttpServer::GetTitle() {
  CExtensionVersion version;
  if (!GetExtensionVersion(&version)) return {};
  version.m_szDescription[kExtensionDescriptionSize - 1] = '\0';
  return version.m_szDescription;
}

void CHttpServer::EndContent(CHttpServerContext* pCtxt) { *pCtxt << "</HTML>\r\n"; }

void CHttpServer::CheckSignature(const std::string& name, const std::vector<ArgSpec>& params,
                                 const std::vector<ArgType>& types) {
  bool matches = params.size() == types.size();
  for (size_t i = 0; matches && i < params.size(); ++i) matches = params[i].type == types[i];
  if (matches) return;
  std::fprintf(stderr, "command table: the handler of %s does not take the declared arguments (",
               name.c_str());
  for (size_t i = 0; i < params.size(); ++i) {
    std::fprintf(stderr, "%s%s %s", i ? ", " : "", ArgTypeName(params[i].type), params[i].name.c_str());
  }
  std::fprintf(stderr, ")\n");
  std::abort();
}

void CHttpServer::AddCommand(std::string name, std::vector<ArgSpec> params, bool raw, CommandEffect effect,
                             CommandHandler handler) {
  AddEntry(Command{std::move(name), std::move(params), raw, effect, std::move(handler)});
}

void CHttpServer::AddEntry(Command command) {
  if (FindCommand(command.name) != nullptr) {
    std::fprintf(stderr, "command table: %s is declared twice\n", command.name.c_str());
    std::abort();
  }
  m_commands.push_back(std::move(command));
}

const CHttpServer::Command* CHttpServer::FindCommand(std::string_view name) const {
  for (const Command& command : m_commands) {
    if (EqualsNoCase(command.name, name)) return &command;
  }
  return nullptr;
}

std::optional<CommandEffect> CHttpServer::EffectOf(std::string_view name) const {
  const Command* command = FindCommand(name);
  if (command == nullptr) return std::nullopt;
  return command->effect;
}

std::vector<std::string> CHttpServer::CommandNames() const {
  std::vector<std::string> names;
  for (const Command& command : m_commands) names.push_back(command.name);
  return names;
}

uint32_t CHttpServer::HttpExtensionProc(CExtensionControlBlock* pECB) {
  CHttpServerContext context(pECB);
  context.m_answerHeaderLines = m_answerHeaderLines;
  context.AddHeader(m_answerHeaderLines);
  // HEAD is answered as GET is (the host sends no body with it), except
  // that it never runs a command that changes anything: HEAD is a look.
  const bool isHead = pECB->m_method == "HEAD";
  const bool isGet = pECB->m_method == "GET" || isHead;
  const bool isPost = pECB->m_method == "POST";
  if (!isGet && !isPost) {
    context.SendErrorPage(501, "Not Implemented", "The method is not supported.");
  } else if (isPost && !HasFormBody(*pECB)) {
    context.SendErrorPage(415, "Unsupported Media Type", "The request body is not an url-encoded form.");
  } else {
    const CommandSelection selection = SelectCommand(isPost, pECB->m_queryString, pECB->m_body);
    const Command* command =
        FindCommand(selection.command.empty() ? std::string_view("Default") : selection.command);
    if (command == nullptr) {
      context.SendErrorPage(501, "Not Implemented", "The command is not known.");
    } else if (isHead && command->effect == CommandEffect::kWrites) {
      context.SendErrorPage(501, "Not Implemented", "The method is not supported for this command.");
    } else if (!RefuseRequest(*command, &context)) {
      if (!RunCommand(*command, &context, selection.arguments)) return HSE_STATUS_ERROR;
    }
  }
  if (context.Deferred()) return HSE_STATUS_PENDING;
  if (!context.Finish()) return HSE_STATUS_ERROR;
  return HSE_STATUS_SUCCESS;
}

bool CHttpServer::RefuseRequest(const Command& command, CHttpServerContext* pCtxt) const {
  if (command.effect != CommandEffect::kWrites) return false;
  const CRequestOrigin request = RequestOriginOf(*pCtxt->m_pECB);
  if (pCtxt->m_pECB->m_method == "GET" ? IsOwnPageLink(request) : IsSameOriginRequest(request)) return false;
  pCtxt->SendErrorPage(403, "Forbidden",
                       "This command changes data and is taken only from the pages of this site.");
  return true;
}

bool CHttpServer::RunCommand(const Command& command, CHttpServerContext* pCtxt,
                             std::string_view arguments) {
  std::vector<ArgValue> values;
  if (!command.raw) {
    const BindStatus status = BindArguments(command.params, arguments, &values);
    if (status != BindStatus::kOk) {
      pCtxt->SendErrorPage(400, "Bad Request",
                           std::string("The request has ") + BindStatusText(status) + ".");
      return true;
    }
  }
  try {
    command.handler(pCtxt, values, arguments);
  } catch (...) {
    // Nothing may leave the extension. Once part of the answer is out, the
    // host has to cut the connection so the browser does not take the part
    // for the whole.
    if (pCtxt->HeaderSent()) return false;
    pCtxt->SendErrorPage(500, "Internal Server Error", "The command failed.");
  }
  return true;
}

}  // namespace velmora
