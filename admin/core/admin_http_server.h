// CAdminHttpServer: the framework part of the administration extension. It
// holds the settings read at load time, the request contexts of the running
// commands and the address of the extension, and gives every command its
// shared routines:
//   - the request context: BeginRequest / EndRequest around each command,
//     the caller's login, the command's database connection (ExecuteSql);
//   - the page frame: templates, page top, header (menu by rights, help and
//     logon links, return-code box), bottom, language and return-code texts;
//   - lists: the list builder and the list-position cookies;
//   - cookies and redirects;
//   - login lookups and the rights of the caller.
// CAdminExtension (admin_extension.h) adds the command table and handlers.
//
// Threading: the web host may call into the extension on several threads,
// but every command handler runs inside the command lock (command_frame.h),
// so one command runs at a time. m_strScriptUrl and the module-wide state
// are guarded by that lock; the context map by its own lock, taken inside.
// Every routine that takes the request's server context finds the running
// command's context through it; without one it answers its "nothing" value
// (empty text, 0 rights, LOGIN_ID_NONE) and never fails outward.
#ifndef VELMORA_ADMIN_CORE_ADMIN_HTTP_SERVER_H_
#define VELMORA_ADMIN_CORE_ADMIN_HTTP_SERVER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "admin/core/admin_codes.h"
#include "admin/core/admin_settings.h"
#include "admin/core/connection_pool.h"
#include "admin/core/request_context.h"
#include "admin/core/shared_records.h"
#include "platform/web/command_table.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

// Where the administration's templates live below the web directory; the
// folder English is fixed (LangId chooses only the database texts).
inline constexpr std::string_view kAdminTemplateDir = "/Template/Admin/English/";

// The path of an administration template, e.g. "Forms/User.htm".
inline std::string AdminTemplate(std::string_view file) {
  return std::string(kAdminTemplateDir).append(file);
}

// One list to build with CAdminHttpServer::BuildList.
struct CListRequest {
  std::string listTemplate;  // the list's template text (LoadTemplate)
  std::string sql;           // the query; outside values as "?" placeholders
  CDbParams args;
  // When the rows are wide and the order needs names from other tables,
  // `sql` may read only the keys in order, and the shown rows are then read
  // by rowsHead + (sql with the page's LIMIT and OFFSET) + rowsTail, which
  // joins the rest to the page's keys and orders them alike; rowsArgs are
  // bound before `args`. Counting and paging then touch only the keys.
  std::string rowsHead;
  std::string rowsTail;
  CDbParams rowsArgs;
  // The number of rows `sql` lists when the list's maker has counted them
  // already; -1: the builder counts the rows of `sql`.
  int32_t recordCount = -1;
  std::string listCommand;   // the command of the paging links ("Advertiser")
  int32_t position = 1;      // 1-based position of the first record shown
  int32_t rowLimit = kListPageRows;
  // A list inside another object's page: every row from the first, no
  // paging, and "</TABLE>" in place of the template's tail; "" when no row
  // is written.
  bool embedded = false;
};

// Fills the placeholders of one row copy from the recordset's current row.
using RowFiller = std::function<void(CAdoRecordset& recordset, std::string* row)>;

class CAdminHttpServer : public CHttpServer {
 public:
  // Reads the configuration (ReadConfiguration).
  CAdminHttpServer();
  ~CAdminHttpServer() override;

  // ---- Settings (admin_settings.h) -------------------------------------
  // Reads the settings from the machine root's settings store and hands
  // LogDir, LogEnabled and the database kind to the log writer. Always true.
  bool ReadConfiguration();
  const CAdminSettings& Settings() const { return m_settings; }

  // ---- Request context (admin_http_server.cc) --------------------------
  // Creates the command's context: takes its database connection from the
  // pool (a failed open is logged by the connection and the command goes on
  // without it), finds the caller, reads the AdWizard cookie ("On" exactly)
  // and sets the extension's address from SCRIPT_NAME
  // ("<ImageSource>/Admin.dll" when the host gives none).
  void BeginRequest(CHttpServerContext* pCtxt);
  // Removes the context, gives its connection back to the pool and frees it.
  void EndRequest(CHttpServerContext* pCtxt);
  // The running command's context; nullptr outside BeginRequest..EndRequest.
  CRequestContext* FindContext(CHttpServerContext* pCtxt) const;
  // The caller: REMOTE_USER "HOST\name" names the login `name` when HOST is
  // this machine's host name (exactly) and the login exists; everybody else
  // is the login of the session cookie, or LOGIN_ID_NONE.
  int32_t GetCurrentLoginId(CHttpServerContext* pCtxt);
  // Runs one statement on the command's connection. *recordsAffected is -1
  // after a failure (the connection logs it); without a context nothing runs
  // and *recordsAffected is left as it was.
  bool ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, int32_t* recordsAffected,
                  int32_t options = adCmdText);
  // The same with bound "?" arguments: the form for any value from outside.
  bool ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, const CDbParams& args,
                  int32_t* recordsAffected);
  // The major version of the caller's browser (display_text.h).
  int32_t GetBrowserVersion(CHttpServerContext* pCtxt);
  void SetAdWizardFlag(CHttpServerContext* pCtxt, bool on);
  bool GetAdWizardFlag(CHttpServerContext* pCtxt);
  // The extension's address, the base of every link, form action and
  // redirect; set by BeginRequest, already safe to place in a page.
  const std::string& ScriptUrl() const { return m_strScriptUrl; }
  // The database connections kept between requests.
  const CConnectionPool& Connections() const { return m_connections; }
  CConnectionPool& Connections() { return m_connections; }

  // ---- Page frame (page_frame.cc) --------------------------------------
  // A page is GetPageTop + GetPageHeader + the command's parts + GetPageBottom.
  // Template files are read on every use from the web directory of the
  // request (APPL_PHYSICAL_PATH, else WWWDir); a path that leaves that
  // directory, a missing or empty file gives "".
  std::string LoadTemplate(CHttpServerContext* pCtxt, std::string_view relativePath);
  // Top.htm with "{Title}" filled; remembers the title id in the context.
  std::string GetPageTop(CHttpServerContext* pCtxt, int32_t textId);
  // Header.htm: the menu entries the caller's rights allow, help, logon or
  // logout link, and the return-code box (none for RC_NONE), inside the
  // AdWizard panel when the guide is on.
  std::string GetPageHeader(CHttpServerContext* pCtxt, int32_t returnCode);
  // Bottom.htm unchanged.
  std::string GetPageBottom(CHttpServerContext* pCtxt);
  // The text of language_texts in the LangId language, HTML-escaped and so
  // ready to stand in a page; "" when there is none.
  std::string GetLanguageText(CHttpServerContext* pCtxt, int32_t textId);
  // The message of a return code, HTML-escaped; "Unspecified error %ld."
  // when return_codes has no row for it; "" without a context or after a
  // database error.
  std::string GetReturnCodeText(CHttpServerContext* pCtxt, int32_t returnCode);
  // The AdWizard panel that GetPageHeader appends while the guide is on; it
  // holds "{ReturnCode}", where the header puts a failure box
  // (adwizard_panel.cc).
  std::string GetAdWizardPanel(CHttpServerContext* pCtxt);

  // ---- Lists (list_builder.cc; conventions in list_paging.h) -----------
  // Runs the query as a static read-only recordset and builds the list from
  // its template: the head, a filled copy of the row for each record from
  // the position on (at most rowLimit), the tail, then the paging links.
  // "" when the query gives no record, fails, or there is no context.
  std::string BuildList(CHttpServerContext* pCtxt, const CListRequest& request,
                        const RowFiller& fillRow);
  // The position a list command shows: a position above 0 is taken and
  // stored in the list's position cookie; otherwise the cookie's position,
  // 1 when it holds none (or a value below 1).
  int32_t ResolveListPosition(CHttpServerContext* pCtxt, int32_t position,
                              std::string_view cookieName);
  // Adds "Set-Cookie: LastStep=<command>; path=/;\r\n" to the answer.
  void AddLastStepCookie(CHttpServerContext* pCtxt, std::string_view command);

  // ---- Cookies and redirects (cookies.cc; cookie_text.h) ---------------
  // The request's whole Cookie header; "" when it has none.
  std::string GetCookies(CHttpServerContext* pCtxt);
  // A cookie of the request as a number; 0 when missing or not a number.
  int32_t GetCookieLong(CHttpServerContext* pCtxt, std::string_view name);
  // Answers with the host's redirect (302 and a Location line, sent at once)
  // and the refresh page. False, writing nothing, when the host refuses.
  bool Redirect(CHttpServerContext* pCtxt, std::string_view address);
  // Writes the page that sends a browser without redirects on to `address`.
  // Addresses are placed in pages and header lines as they are: they are the
  // administration's own (ScriptUrl() + "?" + a command and its numbers).
  void WriteRedirectPage(CHttpServerContext* pCtxt, std::string_view address);
  // The redirect by header lines: status "302 Redirect", "Location: "
  // + address, and the refresh page appended to the body; the caller adds
  // its other header lines. False, changing nothing, for an address with a
  // line break.
  bool RedirectByHeader(CHttpServerContext* pCtxt, std::string_view address);

  // ---- Logins and sessions (login_lookup.cc) ---------------------------
  // The login of the browser's SessionId cookie when its session was used
  // within the last SESSION_IDLE_LIMIT seconds (the use is recorded);
  // LOGIN_ID_NONE otherwise.
  int32_t GetSessionLoginId(CHttpServerContext* pCtxt);
  // login_id of the first login named `name`; LOGIN_ID_NONE when none.
  int32_t GetLoginIdByName(CHttpServerContext* pCtxt, const std::string& name);
  // login_name of the login; "" when there is none.
  std::string GetLoginName(CHttpServerContext* pCtxt, int32_t loginId);
  // True when the name belongs to a login other than `loginId`; a negative
  // id (a login still to be added) counts every login. False after a
  // database error.
  bool LoginNameExists(CHttpServerContext* pCtxt, const std::string& name, int32_t loginId);
  // True when a login has that name and the password verifies against its
  // stored hash (login_password.h).
  bool CheckLogin(CHttpServerContext* pCtxt, const std::string& name, const std::string& password);

  // ---- Sessions (login_sessions.cc) ------------------------------------
  // True when login_sessions has the row of the cookie value `sessionId`
  // (its SessionKey) for login `loginId`.
  bool SessionExists(CHttpServerContext* pCtxt, const std::string& sessionId, int32_t loginId);
  // After a successful logon: purges the idle sessions, keeps the browser's
  // session when it is one of `loginId`, else stores a new one and appends
  // its SessionId cookie line to *headerLines, which the caller adds to the
  // answer. False, appending nothing, when no session could be stored within
  // kSessionInsertAttempts tries.
  bool CreateLoginSession(CHttpServerContext* pCtxt, int32_t loginId, std::string* headerLines);
  // Deletes the browser's session and adds the emptied SessionId cookie to
  // the answer. Always 0.
  int32_t DbLogout(CHttpServerContext* pCtxt);

  // ---- Rights (rights.cc) ----------------------------------------------
  // LOGIN_ID_CURRENT stands for the caller. Only the low byte of the object
  // and permission types counts.
  // The perm_binary of the one login_permissions row of (login, permission
  // type, object, object type); 0 when there is none or it is NULL.
  int32_t GetPermission(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                        uint8_t objectType, uint8_t permType);
  // Rights on an object (id -1: on all objects of the type), on it or below
  // it, on the objects below it at any depth, and on the objects one level
  // below it, combined over the object tree by the rights engine
  // (rights_engine.h). The permission type decides nothing there.
  int32_t GetObjectRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                          uint8_t objectType, uint8_t permType);
  int32_t GetRightsOrBelow(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                           uint8_t objectType, uint8_t permType);
  int32_t GetChildRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                         uint8_t objectType, uint8_t permType);
  int32_t GetDirectChildRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                               uint8_t objectType, uint8_t permType);
  // The OR of all the login's rows of one permission type.
  int32_t GetPermTypeRights(CHttpServerContext* pCtxt, int32_t loginId, uint8_t permType);

  // ---- Permitted-id lists (rights.cc; permitted_ids.h) -----------------
  // ",id,id..." of the single objects whose granting rows pass `mask`
  // (PERM_ANY to see, PERM_MANAGE to change); ",-999" when none, without a
  // context or after a database error. BindIdList (id_list.h) makes the
  // list an IN list of bound values.
  std::string GetPermittedAdIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask);
  std::string GetPermittedOrderIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask);
  std::string GetPermittedPageIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask);
  std::string GetPermittedZoneIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask);
  std::string GetPermittedBannerIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask);

  // ---- Object lookups (object_lookups.cc) ------------------------------
  // The container of a campaign, order or zone; -999 when there is none or
  // without a context.
  int32_t GetCampaignOrderId(CHttpServerContext* pCtxt, int32_t campaignId);
  int32_t GetCampaignZoneId(CHttpServerContext* pCtxt, int32_t campaignId);
  int32_t GetOrderAdId(CHttpServerContext* pCtxt, int32_t orderId);
  int32_t GetZonePageId(CHttpServerContext* pCtxt, int32_t zoneId);
  // ",page,master,master's master..." (the page alone without a context),
  // and ",id,id..." of every page below the page ("" for none).
  std::string GetPageAncestors(CHttpServerContext* pCtxt, int32_t pageId);
  std::string GetPageDescendants(CHttpServerContext* pCtxt, int32_t pageId);
  // Id -1 exists for object types 0, 3, 5 and 6; other ids by their row.
  bool ObjectExists(CHttpServerContext* pCtxt, int32_t objectId, int objectType);

  // ---- Shared records and the zone select (shared_records.h, zone_select.h)
  // Fill the record from the row of its id: 0, the type's not-found code,
  // RC_NO_CONTEXT, or a database failure code.
  int32_t DbLoadZone(CHttpServerContext* pCtxt, CZoneRecord* zone);
  int32_t DbLoadPage(CHttpServerContext* pCtxt, CPageRecord* page);
  int32_t DbLoadPagePosition(CHttpServerContext* pCtxt, CPagePositionRecord* position);
  // The caller's zones as "<SELECT NAME=ZoneId ...>"; "" when it may see
  // none or without a context. `extraAttributes` (or null) is markup of the
  // caller's own.
  std::string GetZoneSelect(CHttpServerContext* pCtxt, int32_t currentZoneId, int32_t listSize,
                            int32_t maxTextLength, bool withNone, const char* extraAttributes);

 protected:
  CAdminSettings m_settings;   // written once, by the constructor
  std::string m_strScriptUrl;  // guarded by the command lock
  CConnectionPool m_connections;
  CContextMap m_mapContexts;

 private:
  // The caller's login for LOGIN_ID_CURRENT; any other id as it is.
  int32_t ResolveLoginId(CHttpServerContext* pCtxt, int32_t loginId);
  void FillHeaderMenu(CHttpServerContext* pCtxt, std::string* header);
  void FillHeaderLinks(CHttpServerContext* pCtxt, std::string* header);
  std::string HelpPage(CHttpServerContext* pCtxt) const;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_ADMIN_HTTP_SERVER_H_
