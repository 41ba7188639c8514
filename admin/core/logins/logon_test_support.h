// The fixture of the logon and user tests: the extension with its logon and
// user commands on a real database (the test program's provider),
// requests through its dispatch, logins with hashed passwords, and a clock
// that stands still. Tests only.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_TEST_SUPPORT_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/auth/password_hash.h"
#include "shared/log/clock.h"

namespace velmora::admin_testing {

class LogonDbTest : public ::testing::TestWithParam<int> {
 protected:
  using Variables = std::map<std::string, std::string>;

  void SetUp() override {
    SetClock(&m_clock);
    m_root = std::make_unique<CAdminTestRoot>(GetParam());
    m_extension = std::make_unique<CAdminExtension>();
  }
  void TearDown() override {
    m_extension.reset();
    m_root.reset();
    SetClock(nullptr);
  }

  // A GET of "/admin.dll?<query>" with the browser's cookies.
  std::unique_ptr<CFakeRequest> Get(const std::string& query, const std::string& cookies = {},
                                    const Variables& variables = {}) {
    return Send("GET", query, {}, cookies, variables);
  }
  // A form post: `body` as the browser sends it, its command field first.
  std::unique_ptr<CFakeRequest> Post(const std::string& body, const std::string& cookies = {},
                                     const Variables& variables = {}) {
    return Send("POST", {}, body, cookies, variables);
  }
  // The page a browser shows for `answer` to a post: a redirect after a
  // write (303) is followed with a GET of its address.
  std::unique_ptr<CFakeRequest> Shown(std::unique_ptr<CFakeRequest> answer, const std::string& cookies = {}) {
    if (answer->status.rfind("303", 0) != 0) return answer;
    const std::string location = answer->Header("Location").value_or("");
    const size_t query = location.find('?');
    return Get(query == std::string::npos ? std::string() : location.substr(query + 1), cookies);
  }
  std::unique_ptr<CFakeRequest> Send(const std::string& method, const std::string& query, const std::string& body,
                                     const std::string& cookies, const Variables& variables) {
    auto request = std::make_unique<CFakeRequest>(query, 1, method, body);
    if (!cookies.empty()) request->variables["HTTP_COOKIE"] = cookies;
    for (const auto& [name, value] : variables) request->variables[name] = value;
    m_extension->HttpExtensionProc(request.get());
    return request;
  }

  // A posted logon with the cookie the logon form plants, from the address
  // `from` (REMOTE_ADDR).
  std::unique_ptr<CFakeRequest> LogOn(const std::string& name, const std::string& password,
                                      const std::string& moreCookies = {}, const std::string& from = "192.0.2.1") {
    return Post("MfcISAPICommand=LogonUser&LoginName=" + name + "&LoginPassword=" + password,
                "Cookies=Enabled" + (moreCookies.empty() ? "" : "; " + moreCookies), {{"REMOTE_ADDR", from}});
  }

  // The value of the answer's cookie line of `name`; nullopt when it sends none.
  static std::optional<std::string> CookieSent(const CFakeRequest& answer, std::string_view name) {
    const std::string prefix = "Set-Cookie: " + std::string(name) + "=";
    const size_t at = answer.headers.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = answer.headers.find(';', at);
    return answer.headers.substr(at + prefix.size(), end - at - prefix.size());
  }
  static std::optional<std::string> SessionCookieSent(const CFakeRequest& answer) {
    return CookieSent(answer, "SessionId");
  }

  // A login with the hash of `password` (NULL for nullopt) and, when given,
  // a global right; returns its id.
  int32_t AddLogin(const std::string& name, const std::optional<std::string>& password,
                   std::optional<int32_t> globalRight = std::nullopt) {
    CDbValue stored;
    if (password.has_value()) {
      std::string hash;
      EXPECT_TRUE(HashPassword(*password, &hash));
      stored = CDbValue(hash);
    }
    m_root->Execute("INSERT INTO logins (login_name, login_password, writer_id) VALUES (?, ?, 0)", {name, stored});
    const int32_t id = LoginId(name);
    if (globalRight.has_value()) {
      m_root->Execute(
          "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
          "VALUES (?, 1, -1, 0, ?, 0)",
          {id, *globalRight});
    }
    return id;
  }
  int32_t LoginId(const std::string& name) {
    return m_root->QueryValue("SELECT login_id FROM logins WHERE login_name=?", {name}).AsLong();
  }
  int64_t SessionRows(const std::string& condition = "1=1", const CDbParams& args = {}) {
    return m_root->QueryValue("SELECT COUNT(*) FROM login_sessions WHERE " + condition, args).AsInt64();
  }
  std::string ReturnCodeText(int32_t code) {
    return m_root->QueryValue("SELECT return_code FROM return_codes WHERE return_code_id=? AND lang_id=2", {code})
        .AsText();
  }
  // The message box of a page: "+text" for a success, "-text" for a failure,
  // "itext" for a note, "" for none.
  static std::string Box(const std::string& page) {
    const size_t table = page.find("<table class=\"result ");
    if (table == std::string::npos) return {};
    const size_t cell = page.find("\">", page.find("<td colspan=", table)) + 2;
    const char sign = page.compare(table + 21, 9, "succeeded") == 0     ? '+'
                      : page.compare(table + 21, 11, "information") == 0 ? 'i'
                                                                         : '-';
    return sign + page.substr(cell, page.find("</td>", cell) - cell);
  }
  // What Box shows for return code `code`.
  std::string Expected(int32_t code) {
    return (code < 0 ? "-" : IsInformationCode(code) ? "i" : "+") + ReturnCodeText(code);
  }
  // The login a request with these cookies runs for, as its header names it:
  // "Log on" for nobody.
  std::string CallerShown(const std::string& cookies) {
    const std::string body = Get("", cookies)->body;
    const std::string marker = "<a class=\"logon\" href=\"";
    const size_t at = body.find(marker);
    if (at == std::string::npos) return "(no header)";
    const size_t text = body.find('>', at) + 1;
    return body.substr(text, body.find("</a>", text) - text);
  }

  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 4, 12, 0, 0)};
  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CAdminExtension> m_extension;
};

inline size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++count;
  return count;
}

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_TEST_SUPPORT_H_
