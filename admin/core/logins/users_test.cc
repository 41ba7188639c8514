// The user pages through the extension's dispatch on a real database of each
// provider: the workers' codes, the form, the list and the global right.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "admin/core/logins/login_devices.h"
#include "admin/core/logins/logon_test_support.h"
#include "shared/random/random_source.h"

namespace velmora::admin_testing {
namespace {

class UsersTest : public LogonDbTest {
 protected:
  void SetUp() override {
    LogonDbTest::SetUp();
    m_managerId = AddLogin("manager", "pw", PERM_MANAGE);
    m_manager = "SessionId=" + SessionCookieSent(*LogOn("manager", "pw")).value_or("");
  }

  int32_t m_managerId = 0;
  std::string m_manager;  // the manager's session cookie
};

TEST_P(UsersTest, WorkersReturnTheirCodesInOrder) {
  const int32_t administrator = 0;
  const struct {
    std::string query;
    int32_t code;
  } steps[] = {
      {"AddUser?LoginName=&LoginPassword=", -69},
      {"AddUser?LoginName=%20&LoginPassword=x", -69},
      {"AddUser?LoginName=Administrator", -70},
      {"AddUser?LoginName=ADMINISTRATOR&LoginPassword=x", -70},
      {"AddUser?LoginName=ops", -71},
      {"AddUser?LoginName=ops&LoginPassword=first", 35},
      {"AddUser?LoginName=ops&LoginPassword=again", -70},
      {"UpdateUser?LoginId=@ops&LoginName=&LoginPassword=x", -69},
      {"UpdateUser?LoginId=@ops&LoginName=Administrator&LoginPassword=x", -70},
      {"UpdateUser?LoginId=@ops&LoginName=ops", -71},
      {"UpdateUser?LoginId=@ops&LoginName=ops&LoginPassword=second", 36},
      {"UpdateUser?LoginId=4711&LoginName=ghost&LoginPassword=x", -72},
      {"DeleteUser?LoginId=4711", -72},
      {"DeleteUser?LoginId=0", -73},  // the built-in login stays
      {"ModifyUser?LoginId=4711", -72},
  };
  for (const auto& step : steps) {
    std::string query = step.query;
    const size_t at = query.find("@ops");
    if (at != std::string::npos) query.replace(at, 4, std::to_string(LoginId("ops")));
    const auto page = Get(query, m_manager);
    EXPECT_EQ(Box(page->body), Expected(step.code)) << query;
  }

  // The row holds a hash of the last password, never the password, and who
  // wrote it when.
  const std::string hash = m_root->QueryValue("SELECT login_password FROM logins WHERE login_name='ops'").AsText();
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyPassword(hash, "second"));
  EXPECT_EQ(m_root->QueryValue("SELECT writer_id FROM logins WHERE login_name='ops'").AsLong(), m_managerId);
  EXPECT_EQ(m_root->QueryValue("SELECT change_dt FROM logins WHERE login_name='ops'").AsDate(), m_clock.Now());
  EXPECT_EQ(m_root->QueryValue("SELECT login_name FROM logins WHERE login_id=?", {administrator}).AsText(),
            "Administrator");

  EXPECT_EQ(Box(Get("DeleteUser?LoginId=" + std::to_string(LoginId("ops")), m_manager)->body),
            Expected(RC_USER_DELETED));
  EXPECT_TRUE(m_root->QueryValue("SELECT login_id FROM logins WHERE login_name='ops'").IsNull());
}

TEST_P(UsersTest, FormKeepsPostedNameButNeverAPassword) {
  AddLogin("ops", "pw");
  const std::string ops = std::to_string(LoginId("ops"));

  // A failed add keeps the name, not the password.
  auto page = Get("AddUser?LoginId=-2&LoginName=ops&LoginPassword=typed", m_manager)->body;
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"AddUser\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginName\" value=\"ops\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginPassword\" value=\"\""), std::string::npos);
  EXPECT_EQ(page.find("typed"), std::string::npos);

  // ModifyUser shows the login with an empty password; posted unchanged that is -71.
  page = Get("ModifyUser?LoginId=" + ops, m_manager)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"UpdateUser\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginId\" value=\"" + ops + "\""), std::string::npos);
  EXPECT_NE(page.find("id=\"LoginIdTitle\">" + ops + "<"), std::string::npos);
  EXPECT_NE(page.find(">Write changes</button>"), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginName\" value=\"ops\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginPassword\" value=\"\""), std::string::npos);
  EXPECT_EQ(Box(Post("MfcISAPICommand=UpdateUser&LoginId=" + ops + "&LoginName=ops&LoginPassword=", m_manager)->body),
            Expected(RC_PASSWORD_EMPTY));

  // After a successful write the form is the empty add form again.
  page = Shown(Post("MfcISAPICommand=UpdateUser&LoginId=" + ops + "&LoginName=ops+2&LoginPassword=n%26w", m_manager),
               m_manager)
             ->body;
  EXPECT_EQ(Box(page), Expected(RC_USER_UPDATED));
  EXPECT_NE(page.find("name=\"LoginId\" value=\"-2\""), std::string::npos);
  EXPECT_NE(page.find("id=\"LoginIdTitle\">(AutoNumber)<"), std::string::npos);
  EXPECT_NE(page.find(">Write</button>"), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginName\" value=\"\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/admin.dll?User\">Cancel</a>"), std::string::npos);
  EXPECT_TRUE(VerifyPassword(
      m_root->QueryValue("SELECT login_password FROM logins WHERE login_name='ops 2'").AsText(), "n&w"));
}

TEST_P(UsersTest, ListMasksEveryPassword) {
  AddLogin("a-hashed", "visible-password");
  AddLogin("b-null", std::nullopt);
  CScriptedRandom random({0, 10, 21});
  SetRandomSource(&random);
  const auto answer = Get("User", m_manager);
  SetRandomSource(nullptr);
  const std::string& page = answer->body;
  EXPECT_EQ(page.find("visible-password"), std::string::npos);
  EXPECT_EQ(page.find("argon2"), std::string::npos);
  const std::string cell = "<td class=\"password\">";
  std::vector<size_t> masks;
  for (size_t at = page.find(cell); at != std::string::npos; at = page.find(cell, at + 1)) {
    const size_t text = at + cell.size();
    const std::string mask = page.substr(text, page.find("</td>", text) - text);
    EXPECT_EQ(mask.find_first_not_of('*'), std::string::npos) << mask;
    masks.push_back(mask.size());
  }
  // Rows by name: a-hashed, Administrator, b-null, manager.
  EXPECT_EQ(masks, (std::vector<size_t>{5, 15, 0, 15})) << "5 to 15 stars a row, none for a NULL password";
  EXPECT_NE(page.find("<a class=\"modify\" href=\"/admin.dll?ModifyUser?LoginId=0\">"), std::string::npos);
  EXPECT_NE(page.find("<a class=\"delete\" href=\"/admin.dll?DeleteUser?LoginId=0\""), std::string::npos);
}

TEST_P(UsersTest, ListPagesFromThePositionCookie) {
  // 120 logins with Administrator and manager.
  for (int i = 1; i <= 118; ++i) {
    m_root->Execute("INSERT INTO logins (login_name, writer_id) VALUES (?, 0)", {"u" + std::to_string(1000 + i)});
  }
  const auto first = Get("User?Position=51", m_manager);
  EXPECT_NE(first->headers.find("Set-Cookie: UserPos=51; path=/;\r\n"), std::string::npos);
  const auto later = Get("ModifyUser?LoginId=0", m_manager + "; UserPos=51");
  for (const std::string* page : {&first->body, &later->body}) {
    EXPECT_EQ(CountOf(*page, "<td class=\"name\">"), 50u);
    EXPECT_NE(page->find("href=\"/admin.dll?User?Position=1\">First"), std::string::npos);
    EXPECT_NE(page->find("href=\"/admin.dll?User?Position=1\">Previous"), std::string::npos);
    EXPECT_NE(page->find("href=\"/admin.dll?User?Position=101\">Next"), std::string::npos);
    EXPECT_NE(page->find("href=\"/admin.dll?User?Position=71\">Last"), std::string::npos);
    EXPECT_NE(page->find(">From 51 of 120</span>"), std::string::npos);
  }
}

TEST_P(UsersTest, GlobalRightDecides) {
  AddLogin("reader", "pw", PERM_READ);
  AddLogin("plain", "pw");
  const std::string reader = "SessionId=" + SessionCookieSent(*LogOn("reader", "pw")).value_or("");
  const std::string plain = "SessionId=" + SessionCookieSent(*LogOn("plain", "pw")).value_or("");

  // Read rights: the list with read-only rows, no form, no writes.
  auto page = Get("User", reader)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("<form class=\"record user\""), std::string::npos);
  EXPECT_EQ(CountOf(page, "style=\"display:none\"><a class=\"modify\" href=\"#\">"), 4u);
  EXPECT_EQ(CountOf(page, "</div>Read only</td>"), 4u);
  EXPECT_EQ(Box(Get("ModifyUser?LoginId=0", reader)->body), "");
  for (const char* write : {"AddUser?LoginName=x&LoginPassword=y", "UpdateUser?LoginId=0&LoginName=x&LoginPassword=y",
                            "DeleteUser?LoginId=0"}) {
    page = Get(write, reader)->body;
    EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION)) << write;
    EXPECT_EQ(page.find("<section class=\"list"), std::string::npos) << write;
  }
  EXPECT_TRUE(m_root->QueryValue("SELECT login_id FROM logins WHERE login_name='x'").IsNull());

  // No global right, or nobody: only the frame and -80.
  for (const std::string& cookies : {plain, std::string()}) {
    for (const char* command : {"User", "ModifyUser?LoginId=0"}) {
      page = Get(command, cookies)->body;
      EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION)) << command;
      EXPECT_EQ(page.find("<form"), std::string::npos) << command;
      EXPECT_EQ(page.find("<section class=\"list"), std::string::npos) << command;
    }
  }
}

TEST_P(UsersTest, DeletingYourOwnLoginEndsYourSession) {
  EXPECT_EQ(CallerShown(m_manager), "Logged on as manager");
  const auto page = Get("DeleteUser?LoginId=" + std::to_string(m_managerId), m_manager);
  EXPECT_EQ(Box(page->body), Expected(RC_USER_DELETED));
  EXPECT_EQ(SessionRows("login_id=?", {m_managerId}), 0);
  EXPECT_EQ(CallerShown(m_manager), "Log on");
}

// A new password ends every session of its login but the one that set it,
// as the login's deletion ends them all: a browser that logged on with the
// old password reads nothing more. A change of another login leaves them.
TEST_P(UsersTest, ANewPasswordEndsTheSessionsOfItsLoginButTheOneThatSetIt) {
  const int32_t other = AddLogin("other", "pw");
  const struct {
    bool bySelf;         // the login sets its own password from its first browser, else the manager
    bool ofOther;        // the change is of another login
    bool firstEnds;      // the login's first browser's session ends
    bool secondEnds;     // and its second's
  } cases[] = {
      {false, false, true, true},
      {true, false, false, true},
      {false, true, false, false},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string name = "ops" + std::to_string(++number);
    const int32_t login = AddLogin(name, "pw", PERM_MANAGE);
    const std::string first = "SessionId=" + SessionCookieSent(*LogOn(name, "pw")).value_or("");
    const std::string second = "SessionId=" + SessionCookieSent(*LogOn(name, "pw")).value_or("");
    const std::string change = c.ofOther ? "UpdateUser?LoginId=" + std::to_string(other) + "&LoginName=other"
                                         : "UpdateUser?LoginId=" + std::to_string(login) + "&LoginName=" + name;
    ASSERT_EQ(Box(Get(change + "&LoginPassword=new", c.bySelf ? first : m_manager)->body),
              Expected(RC_USER_UPDATED))
        << change;
    const std::string loggedOn = "Logged on as " + name;
    EXPECT_EQ(CallerShown(first), c.firstEnds ? "Log on" : loggedOn) << change;
    EXPECT_EQ(CallerShown(second), c.secondEnds ? "Log on" : loggedOn) << change;
    EXPECT_EQ(CallerShown(m_manager), "Logged on as manager") << change;
  }
}

// A device proves a login's browser only while the login stands with the
// password it logged on with: setting the password anew, or deleting the
// login (one of the same name made again included), ends its devices; a
// change of another login leaves them. Whether the device still proves
// shows from an address where the name has to wait after failures: only a
// proven device goes in there.
TEST_P(UsersTest, APasswordSetAnewOrTheLoginsDeletionEndsItsDevices) {
  const struct {
    const char* change;
    bool devicesEnd;
  } cases[] = {
      {"UpdateUser?LoginId=@login&LoginName=@name&LoginPassword=pw", true},
      {"DeleteUser?LoginId=@login", true},
      {"UpdateUser?LoginId=@other&LoginName=other&LoginPassword=new", false},
  };
  const int32_t other = AddLogin("other", "pw");
  int address = 0;
  for (const auto& c : cases) {
    const std::string name = "ops" + std::to_string(++address);
    const std::string from = "198.51." + std::to_string(address) + ".7";
    const int32_t login = AddLogin(name, "pw");
    const auto first = LogOn(name, "pw", {}, from);
    const std::string device = CookieSent(*first, "LogonDevice").value_or("");
    ASSERT_FALSE(device.empty()) << first->headers;
    EXPECT_EQ(m_root->QueryValue("SELECT device_key FROM login_devices WHERE login_id=?", {login}).AsText(),
              DeviceKey(device.substr(0, device.find('.'))))
        << "the row keeps the id's hash, never the id";
    for (int i = 0; i < 5; ++i) LogOn(name, "wrong", {}, from);
    const auto proven = LogOn(name, "pw", "LogonDevice=" + device, from);
    ASSERT_EQ(proven->status, "302 Redirect") << c.change;
    EXPECT_FALSE(CookieSent(*proven, "LogonDevice").has_value()) << "a proven device is kept";

    std::string change = c.change;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@login", std::to_string(login)},
                                      {"@name", name},
                                      {"@other", std::to_string(other)}}) {
      const size_t at = change.find(mark);
      if (at != std::string::npos) change.replace(at, mark.size(), value);
    }
    ASSERT_EQ(Box(Get(change, m_manager)->body).substr(0, 1), "+") << change;
    if (LoginId(name) == LOGIN_ID_NONE) AddLogin(name, "pw");
    const auto after = LogOn(name, "pw", "LogonDevice=" + device, from);
    EXPECT_EQ(after->status, c.devicesEnd ? "200 OK" : "302 Redirect") << change;
    EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM login_devices WHERE login_id=?", {login}).AsInt64(),
              c.devicesEnd ? 0 : 1)
        << change;
  }
}

// A login keeps the devices its browsers came back with before the newest
// of the others: a script that logs on without keeping its cookies ends
// none of them.
TEST_P(UsersTest, ALoginKeepsTheDevicesItsBrowsersCameBackWith) {
  const int32_t login = AddLogin("script", "pw");
  const auto newDevice = [&] {
    m_clock.Advance(1);
    return CookieSent(*LogOn("script", "pw", {}, "198.51.100.7"), "LogonDevice").value_or("");
  };
  const std::string browser = newDevice();
  std::vector<std::string> scripted;
  for (int i = 0; i < kDevicesPerLogin; ++i) {
    scripted.push_back(newDevice());
    if (i == 0) {
      EXPECT_EQ(LogOn("script", "pw", "LogonDevice=" + browser, "198.51.100.7")->status, "302 Redirect");
    }
  }
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM login_devices WHERE login_id=?", {login}).AsInt64(),
            kDevicesPerLogin);
  for (int i = 0; i < 5; ++i) LogOn("script", "wrong", {}, "198.51.100.7");
  const struct {
    const std::string& device;
    const char* status;
  } devices[] = {{browser, "302 Redirect"}, {scripted[0], "200 OK"}, {scripted[1], "302 Redirect"}};
  for (const auto& d : devices) {
    EXPECT_EQ(LogOn("script", "pw", "LogonDevice=" + d.device, "198.51.100.7")->status, d.status) << d.device;
  }
}

VELMORA_INSTANTIATE_DB_TEST(UsersTest);

}  // namespace
}  // namespace velmora::admin_testing
