// The permission workers, pickers and pages against a real database made by
// velmora-db and the real templates, on each provider.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/permissions/permission_pickers.h"
#include "admin/core/permissions/permission_workers.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/db/sql_date.h"
#include "shared/log/clock.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;
using admin_testing::CFakeRequest;

bool Contains(const std::string& text, const std::string& piece) {
  // True when `piece` occurs anywhere in `text`.
  return text.find(piece) != std::string::npos;
}

// The permission form of a page.
std::string FormOf(const std::string& page) {
  // The search for "</section>" starts at `begin`. When it finds nothing, npos minus begin
  // overflows and substr clamps, so the rest of the page is returned.
  const size_t begin = page.find("<section class=\"form permissions\">");
  if (begin == std::string::npos) return {};
  return page.substr(begin, page.find("</section>", begin) - begin);
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice
  // in "aaa".
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++count;
  return count;
}

CPermissionRecord MakePermission(int32_t loginId, uint8_t permType, int32_t objectId, uint8_t objectType,
                             int32_t rights) {
  // m_lLoginPermId stays -1 (no row yet), and writer and dates keep their defaults.
  CPermissionRecord record;
  record.m_lLoginId = loginId;
  record.m_bPermTypeId = permType;
  record.m_lObjectId = objectId;
  record.m_bObjectTypeId = objectType;
  record.m_lPermBinary = rights;
  return record;
}

// The parameter is the database kind; VELMORA_INSTANTIATE_DB_TEST runs every test once per
// provider.
class PermissionTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The fixed clock is installed before anything reads the time, because the write_dt, change_dt
    // and session checks compare against it.
    SetClock(&m_clock);
    m_root = std::make_unique<CAdminTestRoot>(GetParam());
    m_extension = std::make_unique<CAdminExtension>();
    ASSERT_TRUE(m_connection.SetProvider(m_root->Provider()));
    ASSERT_TRUE(m_connection.Open(m_root->ConnectionString()));
    // m_ops is an ordinary login. Login 0, the built-in Administrator, already exists in the
    // created database.
    m_ops = AddLogin("ops");
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the connection closes before the root that
    // backs it goes away, and the clock is removed last.
    m_connection.Close();
    m_extension.reset();
    m_root.reset();
    SetClock(nullptr);
  }

  int32_t AddLogin(const std::string& name) {
    // writer_id 0 is written directly. The id is read back by name because the database assigns
    // it.
    m_root->Execute("INSERT INTO logins (login_name, writer_id) VALUES (?, 0)", {name});
    return m_root->QueryValue("SELECT login_id FROM logins WHERE login_name=?", {name}).AsLong();
  }
  void Grant(int32_t loginId, int permType, int32_t objectId, int objectType, int32_t rights) {
    // Rows are inserted raw, so no worker check applies and tests can set up rows the commands
    // would refuse.
    m_root->Execute(
        "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, "
        "writer_id) VALUES (?, ?, ?, ?, ?, 0)",
        {loginId, permType, objectId, objectType, rights});
  }
  void AddAdvertiser(int32_t id, const std::string& name) {
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (?, ?, 0)", {id, name});
  }
  void AddOrder(int32_t id, const std::string& name) {
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) "
        "VALUES (?, 0, ?, 0, 0, 0)",
        {id, name});
  }
  void AddPage(int32_t id, std::optional<int32_t> masterId, const std::string& name) {
    m_root->Execute(
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name, writer_id) "
        "VALUES (?, ?, 15, ?, ?, 0)",
        {id, masterId ? CDbValue(*masterId) : CDbValue(), "p" + std::to_string(id), name});
  }
  int64_t RowCount(const std::string& where, const CDbParams& args = {}) {
    // `where` is appended as text; its values are bound through `args`.
    return m_root->QueryValue("SELECT COUNT(*) FROM login_permissions WHERE " + where, args).AsInt64();
  }

  // The caller `loginId` with a fresh session; the cookie to send.
  std::string LogOn(int32_t loginId) {
    const std::string session = "session" + std::to_string(loginId);
    // The table stores SessionKey of the session text while the cookie carries the plain text, and
    // the last access is the fixed clock's now.
    m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (?, ?, ?)",
                    {loginId, SessionKey(session), CDbValue(GetNow())});
    return "SessionId=" + session;
  }
  std::unique_ptr<CFakeRequest> Run(const std::string& query, const std::string& cookie) {
    // The query is passed as given and the cookie as HTTP_COOKIE. The whole extension runs, and
    // the request comes back holding the body and the headers.
    auto request = std::make_unique<CFakeRequest>(query);
    request->variables["HTTP_COOKIE"] = cookie;
    m_extension->HttpExtensionProc(request.get());
    return request;
  }

  CFixedClock m_clock{CDateTime::FromParts(2024, 3, 1, 10, 0, 0)};
  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CAdminExtension> m_extension;
  CAdoConnection m_connection;
  int32_t m_ops = 0;
};

// ---- Workers ----------------------------------------------------------------

TEST_P(PermissionTest, SetPermissionsChecksInOrder) {
  AddAdvertiser(7, "Acme");
  AddOrder(3, "Spring");
  // Writer id 0 is the built-in login's.
  CPermissionWorkers workers(m_connection, 0);
  const struct {
    CPermissionRecord record;
    int32_t code;
  } cases[] = {
      {MakePermission(0, 9, -1, 255, 14), RC_BUILT_IN_LOGIN},  // before anything else
      {MakePermission(-2, 9, -1, 255, 14), RC_NO_LOGIN_CHOSEN},
      {MakePermission(m_ops, 255, -1, 5, 14), RC_NO_SUCH_PERM_TYPE},
      {MakePermission(m_ops, 9, -1, 5, 14), RC_NO_SUCH_PERM_TYPE},
      {MakePermission(m_ops, 2, -1, 255, 14), RC_NO_SUCH_OBJECT},  // no object given
      {MakePermission(m_ops, 2, 8, 5, 14), RC_NO_SUCH_OBJECT},
      {MakePermission(m_ops, 2, -1, 1, 14), RC_NO_SUCH_OBJECT},  // zones have no "all" row
      {MakePermission(m_ops, 1, -1, 0, 16), 0},                  // the login's global row
      {MakePermission(m_ops, 2, 7, 5, 14), 0},
      {MakePermission(m_ops, 2, 3, 3, 30), 0},  // the type is not matched against the object
      {MakePermission(m_ops, 4, -1, 6, 0), 0},  // nothing to delete: nothing written
  };
  // The cases share one database, so the rows written by earlier cases remain for the counts
  // below.
  for (const auto& c : cases) {
    EXPECT_EQ(workers.DbSetPermissions(c.record), c.code)
        << c.record.m_lLoginId << " " << int{c.record.m_bPermTypeId} << " " << c.record.m_lObjectId << "_"
        << int{c.record.m_bObjectTypeId};
  }
  // Three rows: the global row, advertiser 7 and order 3. The rights-0 case wrote nothing.
  EXPECT_EQ(RowCount("login_id=?", {m_ops}), 3);
  // 30 is PERM_MANAGE (14) | PERM_READ (16); the rights are stored as given.
  EXPECT_EQ(RowCount("login_id=? AND perm_type_id=2 AND object_id=3 AND object_type_id=3 AND perm_binary=30", {m_ops}), 1);
  EXPECT_EQ(RowCount("login_id=0"), 1) << "the built-in login's row is untouched";
}

TEST_P(PermissionTest, SetPermissionsInsertsUpdatesAndDeletesOneRow) {
  AddAdvertiser(7, "Acme");
  const int32_t writer = AddLogin("boss");
  CPermissionWorkers workers(m_connection, writer);
  CPermissionRecord record = MakePermission(m_ops, 2, 7, 5, PERM_MANAGE);
  // The worker finds the row by login, type, object id and object type, so this id is neither used
  // nor written.
  record.m_lLoginPermId = 555;  // plays no part: rows are found by their four key values

  ASSERT_EQ(workers.DbSetPermissions(record), 0);
  const std::string key = "login_id=? AND perm_type_id=2 AND object_id=7 AND object_type_id=5";
  const int32_t id = m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE " + key, {m_ops}).AsLong();
  // The id comes from the database, not from the record.
  EXPECT_NE(id, 555);
  EXPECT_EQ(m_root->QueryValue("SELECT writer_id FROM login_permissions WHERE " + key, {m_ops}).AsLong(), writer);
  EXPECT_EQ(m_root->QueryValue("SELECT write_dt FROM login_permissions WHERE " + key, {m_ops}).AsDate(),
            CDateTime::FromParts(2024, 3, 1, 10, 0, 0));
  // A fresh insert leaves change_dt NULL.
  EXPECT_TRUE(m_root->QueryValue("SELECT change_dt FROM login_permissions WHERE " + key, {m_ops}).IsNull());

  // One minute later, so the update's change_dt differs from write_dt, which must stay unchanged.
  m_clock.Advance(60);
  record.m_lPermBinary = PERM_MANAGE | PERM_READ;
  ASSERT_EQ(workers.DbSetPermissions(record), 0);
  EXPECT_EQ(RowCount(key, {m_ops}), 1);
  // The same row is updated, so its id stays.
  EXPECT_EQ(m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE " + key, {m_ops}).AsLong(), id);
  EXPECT_EQ(m_root->QueryValue("SELECT perm_binary FROM login_permissions WHERE " + key, {m_ops}).AsLong(), 30);
  EXPECT_EQ(m_root->QueryValue("SELECT write_dt FROM login_permissions WHERE " + key, {m_ops}).AsDate(),
            CDateTime::FromParts(2024, 3, 1, 10, 0, 0));
  EXPECT_EQ(m_root->QueryValue("SELECT change_dt FROM login_permissions WHERE " + key, {m_ops}).AsDate(),
            CDateTime::FromParts(2024, 3, 1, 10, 1, 0));

  record.m_lPermBinary = 0;
  // Rights 0 deletes the row. The second call finds no row and still returns 0.
  EXPECT_EQ(workers.DbSetPermissions(record), 0);
  EXPECT_EQ(RowCount(key, {m_ops}), 0);
  EXPECT_EQ(workers.DbSetPermissions(record), 0) << "rights 0 without a row";
}

TEST_P(PermissionTest, SetPermissionsReportsAStatementThatChangedNoRow) {
  // A trigger that silently drops every new row.
  if (GetParam() == DB_KIND_POSTGRESQL) {
    m_root->Execute("CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'");
    m_root->Execute("CREATE TRIGGER drop_insert BEFORE INSERT ON login_permissions FOR EACH ROW EXECUTE FUNCTION drop_row()");
  } else {
    m_root->Execute("CREATE TRIGGER drop_insert BEFORE INSERT ON login_permissions BEGIN SELECT RAISE(IGNORE); END");
  }
  CPermissionWorkers workers(m_connection, 0);
  EXPECT_EQ(workers.DbSetPermissions(MakePermission(m_ops, 1, -1, 0, PERM_READ)), RC_PERMISSION_NOT_WRITTEN);
}

TEST_P(PermissionTest, DeleteAndLoadByRowId) {
  AddAdvertiser(7, "Acme");
  Grant(m_ops, 2, 7, 5, 30);
  const int32_t opsRow = m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=?", {m_ops}).AsLong();
  const int32_t adminRow = m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=0").AsLong();
  CPermissionWorkers workers(m_connection, 0);

  CPermissionRecord missing;
  missing.m_lLoginPermId = 9999;
  // A missing row leaves the record as it was: the id stays 9999 and the login stays
  // LOGIN_ID_NONE.
  EXPECT_EQ(workers.DbLoadPermission(&missing), RC_PERMISSION_NOT_FOUND);
  EXPECT_EQ(workers.DbDeletePermission(&missing), RC_PERMISSION_NOT_FOUND);
  EXPECT_EQ(missing.m_lLoginPermId, 9999);
  EXPECT_EQ(missing.m_lLoginId, LOGIN_ID_NONE);

  CPermissionRecord admin;
  admin.m_lLoginPermId = adminRow;
  // Login 0's row cannot be deleted, but DbLoadPermission reads it like any other.
  EXPECT_EQ(workers.DbDeletePermission(&admin), RC_BUILT_IN_LOGIN);
  EXPECT_EQ(RowCount("login_id=0"), 1);
  ASSERT_EQ(workers.DbLoadPermission(&admin), 0) << "rows of login 0 load like any other";
  EXPECT_EQ(admin.m_lLoginPermId, adminRow);
  EXPECT_EQ(admin.m_lLoginId, 0);
  EXPECT_EQ(admin.m_bPermTypeId, 1);
  EXPECT_EQ(admin.m_lObjectId, -1);
  EXPECT_EQ(admin.m_bObjectTypeId, 0);
  // The built-in row created with the database is global (type 1, -1_0) with Manage (14).
  EXPECT_EQ(admin.m_lPermBinary, 14);
  EXPECT_TRUE(admin.m_dtWrite.IsValid());
  EXPECT_TRUE(admin.m_dtUpdate.IsNull());

  CPermissionRecord deleted;
  deleted.m_lLoginPermId = opsRow;
  // A delete clears the row id to -1 but fills the other fields from the deleted row, so the page
  // can offer the same permission again.
  ASSERT_EQ(workers.DbDeletePermission(&deleted), 0);
  EXPECT_EQ(RowCount("login_id=?", {m_ops}), 0);
  EXPECT_EQ(deleted.m_lLoginPermId, -1);
  EXPECT_EQ(deleted.m_lLoginId, m_ops);
  EXPECT_EQ(deleted.m_bPermTypeId, 2);
  EXPECT_EQ(deleted.m_lObjectId, 7);
  EXPECT_EQ(deleted.m_bObjectTypeId, 5);
  EXPECT_EQ(deleted.m_lPermBinary, 30);
}

TEST_P(PermissionTest, SelectUserTakesTheOldestRowOfTheType) {
  // Object 9 is granted before object 4. DbSelectUser returns the 9 row, which shows it takes the
  // earliest row, not the lowest object id.
  Grant(m_ops, 2, 9, 5, 16);
  Grant(m_ops, 2, 4, 5, 14);
  Grant(m_ops, 3, 1, 3, 30);
  CPermissionWorkers workers(m_connection, 0);

  CPermissionRecord record = MakePermission(m_ops, 2, -1, 0, 0);
  ASSERT_EQ(workers.DbSelectUser(&record), 0);
  EXPECT_EQ(record.m_lObjectId, 9);
  EXPECT_EQ(record.m_bObjectTypeId, 5);
  EXPECT_EQ(record.m_lPermBinary, 16);
  EXPECT_GT(record.m_lLoginPermId, 0);

  CPermissionRecord none = MakePermission(m_ops, 4, -1, 0, 0);
  // A type with no row still succeeds, leaving -1_0 and rights 0 and no row id.
  ASSERT_EQ(workers.DbSelectUser(&none), 0);
  EXPECT_EQ(none.m_lLoginPermId, -1);
  EXPECT_EQ(none.m_lObjectId, -1);
  EXPECT_EQ(none.m_bObjectTypeId, 0);
  EXPECT_EQ(none.m_lPermBinary, 0);
}

TEST_P(PermissionTest, ExistenceChecksAndTypeName) {
  CPermissionWorkers workers(m_connection, 0);
  // Only login 0's global row exists, so the same key with object type 5 finds nothing.
  EXPECT_TRUE(workers.PermissionExists(MakePermission(0, 1, -1, 0, 0)));
  EXPECT_FALSE(workers.PermissionExists(MakePermission(0, 1, -1, 5, 0)));
  EXPECT_TRUE(workers.PermTypeExists(4));
  EXPECT_FALSE(workers.PermTypeExists(255));
  EXPECT_EQ(workers.GetPermTypeName(2), "Advertisers");
  EXPECT_EQ(workers.GetPermTypeName(255), "");
}

// ---- Pickers ----------------------------------------------------------------

TEST_P(PermissionTest, FlatPickersListIdZeroFirstThenByName) {
  CPermissionPickers pickers(m_connection);
  // With empty tables the three reading pickers give ""; the global one below reads nothing and
  // always has its option.
  EXPECT_EQ(pickers.GetAdvertiserObjectSelect(-1, 6, 255), "") << "no advertiser: no select at all";
  EXPECT_EQ(pickers.GetOrderObjectSelect(-1, 6, 255), "");
  EXPECT_EQ(pickers.GetPageObjectSelect(-1, 6, 255), "");
  // Current -1 marks the only option; current 3 marks nothing.
  EXPECT_EQ(pickers.GetAllObjectsSelect(-1, 6, 255),
            "<SELECT NAME=Object SIZE=6><OPTION VALUE=-1_0 SELECTED>All objects</OPTION></SELECT>");
  EXPECT_EQ(pickers.GetAllObjectsSelect(3, 4, 255),
            "<SELECT NAME=Object SIZE=4><OPTION VALUE=-1_0>All objects</OPTION></SELECT>");

  // The insertion order differs from the expected order, so the test checks the sort. "<&>" checks
  // escaping.
  AddAdvertiser(5, "alpha");
  AddAdvertiser(3, "Beta <&>");
  AddAdvertiser(0, "Zeta");
  EXPECT_EQ(pickers.GetAdvertiserObjectSelect(-1, 6, 255),
            "<SELECT NAME=Object SIZE=6><OPTION VALUE=-1_5 SELECTED>All advertisers</OPTION>"
            "<OPTION VALUE=0_5>+Zeta</OPTION><OPTION VALUE=5_5>+alpha</OPTION>"
            "<OPTION VALUE=3_5>+Beta &lt;&amp;&gt;</OPTION></SELECT>");
  // A current id that no option offers marks nothing.
  EXPECT_FALSE(Contains(pickers.GetAdvertiserObjectSelect(7, 6, 255), "SELECTED")) << "no advertiser 7";
  EXPECT_TRUE(Contains(pickers.GetAdvertiserObjectSelect(3, 6, 255), "<OPTION VALUE=3_5 SELECTED>"));

  AddOrder(2, "b order");
  AddOrder(1, "A order");
  // "A order" comes before "b order", and current 2 marks only order 2.
  EXPECT_EQ(pickers.GetOrderObjectSelect(2, 2, 255),
            "<SELECT NAME=Object SIZE=2><OPTION VALUE=-1_3>All orders</OPTION>"
            "<OPTION VALUE=1_3>+A order</OPTION><OPTION VALUE=2_3 SELECTED>+b order</OPTION></SELECT>");
}

TEST_P(PermissionTest, PagePickerListsTheTreeDepthFirst) {
  AddPage(5, std::nullopt, "A");
  AddPage(6, 5, "B");
  AddPage(7, 6, "C");
  AddPage(2, std::nullopt, "D");
  AddPage(3, 5, "E");  // a sibling of B with a smaller id comes first
  // Two pages that are each other's master hang below no top-level page.
  AddPage(8, 9, "X");
  AddPage(9, 8, "Y");
  CPermissionPickers pickers(m_connection);
  // Top pages by id: D (2) before A (5). Under A come E (3), then B (6) followed at once by its
  // child C at "+++".
  EXPECT_EQ(pickers.GetPageObjectSelect(6, 6, 255),
            "<SELECT NAME=Object SIZE=6><OPTION VALUE=-1_6>All pages</OPTION>"
            "<OPTION VALUE=2_6>+D</OPTION><OPTION VALUE=5_6>+A</OPTION><OPTION VALUE=3_6>++E</OPTION>"
            "<OPTION VALUE=6_6 SELECTED>++B</OPTION><OPTION VALUE=7_6>+++C</OPTION></SELECT>");
}

TEST_P(PermissionTest, PickerTextsAreCutWithTheirPrefix) {
  AddAdvertiser(1, std::string(300, 'a'));
  AddPage(1, std::nullopt, "top");
  AddPage(2, 1, std::string(254, 'p'));
  CPermissionPickers pickers(m_connection);
  // A cut keeps the text's start, its prefix with it, and its end; the
  // title holds the whole text, prefix and all.
  EXPECT_TRUE(Contains(pickers.GetAdvertiserObjectSelect(-1, 6, 255),
                       "<OPTION VALUE=1_5 TITLE=\"+" + std::string(300, 'a') + "\">+" + std::string(23, 'a') +
                           "\u2026" + std::string(23, 'a') + "</OPTION>"));
  // "++" plus 254 characters is 256, over 255, so the page text is cut and its TITLE keeps both
  // "+" signs.
  EXPECT_TRUE(Contains(pickers.GetPageObjectSelect(-1, 6, 255),
                       "<OPTION VALUE=2_6 TITLE=\"++" + std::string(254, 'p') + "\">"));
  EXPECT_TRUE(
      Contains(pickers.GetAdvertiserObjectSelect(-1, 6, 5), " TITLE=\"All advertisers\" SELECTED>Al\u2026rs</OPTION>"));
}

TEST_P(PermissionTest, LoginAndTypePickersMarkTheCurrentValue) {
  const int32_t zed = AddLogin("Zed <b>");
  CPermissionPickers pickers(m_connection);
  // Login 0, "Administrator", comes from the created database and sorts first by name. The "<b>"
  // in a name is escaped.
  EXPECT_EQ(pickers.GetLoginSelect(m_ops, 6, 255),
            "<SELECT NAME=LoginId SIZE=6><OPTION VALUE=0>Administrator</OPTION><OPTION VALUE=" +
                std::to_string(m_ops) + " SELECTED>ops</OPTION><OPTION VALUE=" + std::to_string(zed) +
                ">Zed &lt;b&gt;</OPTION></SELECT>");
  // The four permission types come from the created database, by id.
  EXPECT_EQ(pickers.GetPermTypeSelect(3, 6, 255),
            "<SELECT NAME=PermTypeId SIZE=6><OPTION VALUE=1>All objects</OPTION>"
            "<OPTION VALUE=2>Advertisers</OPTION><OPTION VALUE=3 SELECTED>Orders</OPTION>"
            "<OPTION VALUE=4>Pages</OPTION></SELECT>");
  EXPECT_FALSE(Contains(pickers.GetPermTypeSelect(255, 6, 255), "SELECTED"));
  // Both tables are emptied, values first, and the picker then gives "".
  m_root->Execute("DELETE FROM permission_values");
  m_root->Execute("DELETE FROM permission_types");
  EXPECT_EQ(pickers.GetPermTypeSelect(1, 6, 255), "");
}

TEST_P(PermissionTest, NameLookups) {
  AddAdvertiser(1, "Acme");
  AddOrder(4, "Spring");
  AddPage(6, std::nullopt, "Home");
  CPermissionPickers pickers(m_connection);
  const struct {
    int32_t id;
    uint8_t type;
    const char* name;
  } cases[] = {
      {-1, 0, "All objects"}, {12, 0, "All objects"}, {-1, 5, "All advertisers"}, {1, 5, "Acme"},
      {12, 5, ""},            {-1, 3, "All orders"},  {4, 3, "Spring"},           {-1, 6, "All pages"},
      {6, 6, "Home"},         {-1, 1, ""},            {1, 4, ""},                 {1, 255, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pickers.GetObjectName(c.id, c.type), c.name) << c.id << "_" << int{c.type};
  }
  EXPECT_EQ(pickers.GetPermValueName(2, 14), "Manage");
  EXPECT_EQ(pickers.GetPermValueName(2, 16), "Read");
  // 30 is no single value row of type 2, so its name is "".
  EXPECT_EQ(pickers.GetPermValueName(2, 30), "");
}

// ---- Pages --------------------------------------------------------------

TEST_P(PermissionTest, AdministratorSeesOwnGlobalRow) {
  // A plain "Permission" request from login 0 preselects login 0 and type 1, shows the set form
  // open and lists only the built-in row.
  const auto page = Run("Permission", LogOn(0));
  const std::string& body = page->body;
  EXPECT_TRUE(Contains(body, "<title>Remote Administration - Permissions</title>"));
  EXPECT_FALSE(Contains(body, "class=\"result")) << "no return-code box";
  EXPECT_TRUE(Contains(body, "<OPTION VALUE=0 SELECTED>Administrator</OPTION>"));
  EXPECT_TRUE(Contains(body, "<OPTION VALUE=1 SELECTED>All objects</OPTION>"));
  EXPECT_TRUE(Contains(body, "<button type=\"submit\" class=\"Sub4\">Select user and permission type</button>"));
  EXPECT_TRUE(Contains(body, "<form class=\"record set\" method=\"post\" action=\"/admin.dll\" style=\"display:block\" autocomplete=\"off\">"));
  EXPECT_TRUE(Contains(body, "<SELECT NAME=Object SIZE=6><OPTION VALUE=-1_0 SELECTED>All objects</OPTION></SELECT>"));
  EXPECT_TRUE(Contains(body, "name=\"Manage\" CHECKED>"));
  EXPECT_TRUE(Contains(body, "name=\"Read\">"));
  EXPECT_TRUE(Contains(body, "<span class=\"label\">All</span>"));
  // The list: login 0's row is never offered for change.
  EXPECT_TRUE(Contains(body, "Permissions of <a href=\"/admin.dll?ModifyUser?LoginId=0\">Administrator</a>"));
  // The one list row is login 0's global row. Its actions are hidden and its object shows as a
  // span, not a link.
  EXPECT_EQ(Count(body, "<tr data-id="), 1u);
  EXPECT_TRUE(Contains(body, "<td class=\"actions\"><div class=\"links\" style=\"display:none\">"));
  EXPECT_TRUE(Contains(body, "<a style=\"display:none\" href=\"#\">All objects</a><span style=\"display:block\">All objects</span>"));
  EXPECT_TRUE(Contains(body, "<td class=\"rights\">Manage</td>"));
  EXPECT_FALSE(Contains(body, "Href}")) << "every link filled";
  // No Position in the query means no PermPos cookie.
  EXPECT_FALSE(page->Header("Set-Cookie").has_value()) << "no Position, no cookie";
}

TEST_P(PermissionTest, ReadOnlyCallerSeesTheFirstStageOnly) {
  const int32_t reader = AddLogin("reader");
  // A global read right lets the reader view the pages but not change anything.
  Grant(reader, 1, -1, 0, PERM_READ);
  Grant(m_ops, 2, 7, 5, PERM_MANAGE);
  const std::string cookie = LogOn(reader);

  // Every viewing command stays at the first stage for a reader: no type label, a hidden set form
  // and no object picker.
  for (const std::string& query : std::vector<std::string>{
           "Permission", "SelectUser?LoginId=" + std::to_string(m_ops) + "&PermTypeId=2",
           "ModifyPermission?LoginPermId=1"}) {
    const auto page = Run(query, cookie);
    const std::string& body = page->body;
    EXPECT_TRUE(Contains(body, "<button type=\"submit\" class=\"Sub1\">Select user</button>")) << query;
    EXPECT_TRUE(Contains(body, "<span class=\"label\" style=\"display:none\">Permission type</span>")) << query;
    EXPECT_TRUE(Contains(body, "style=\"display:none\" autocomplete=\"off\">\n<input type=\"hidden\" name=\"MfcISAPICommand\" value=\"SetPermissions\">")) << query;
    EXPECT_FALSE(Contains(body, "<SELECT NAME=Object")) << query;
    // No template placeholder may be left unfilled in the form.
    EXPECT_FALSE(Contains(FormOf(body), "{")) << query << ": no placeholder left";
    // Every listed row is marked "Read only", so no row offers a change.
    EXPECT_EQ(Count(body, "<tr data-id="), Count(body, ">Read only<")) << query;
  }
  const auto selected = Run("SelectUser?LoginId=" + std::to_string(m_ops) + "&PermTypeId=2", cookie);
  // SelectUser lists ops' single advertiser row.
  EXPECT_EQ(Count(selected->body, ">Read only<"), 1u);

  // Both writing commands are refused without a form or a list, and the row counts below show
  // nothing changed.
  for (const std::string& query : std::vector<std::string>{
           "SetPermissions?LoginId=" + std::to_string(m_ops) + "&PermTypeId=1&Object=-1_0&Read=on",
           "DeletePermission?LoginPermId=1"}) {
    const std::string body = Run(query, cookie)->body;
    EXPECT_TRUE(Contains(body, "You do not have the right to do this.")) << query;
    EXPECT_FALSE(Contains(body, "<form")) << query;
    EXPECT_FALSE(Contains(body, "Permissions of")) << query;
  }
  EXPECT_EQ(RowCount("login_id=? AND perm_type_id=1", {m_ops}), 0);
  EXPECT_EQ(RowCount("login_id=0"), 1);
}

TEST_P(PermissionTest, RightsOnSingleObjectsGiveNoAccess) {
  AddAdvertiser(7, "Acme");
  // A Manage right on all advertisers is not the global right the permission pages need, so every
  // command is refused.
  Grant(m_ops, 2, -1, 5, PERM_MANAGE);
  const std::string cookie = LogOn(m_ops);
  for (const char* query : {"Permission", "SelectUser?LoginId=0", "ModifyPermission?LoginPermId=1",
                            "SetPermissions?LoginId=0&PermTypeId=2&Object=7_5&Manage=on",
                            "DeletePermission?LoginPermId=1"}) {
    const std::string body = Run(query, cookie)->body;
    EXPECT_TRUE(Contains(body, "You do not have the right to do this.")) << query;
    EXPECT_FALSE(Contains(body, "<form")) << query;
  }
  // With no cookie at all the pages are refused too.
  EXPECT_TRUE(Contains(Run("Permission", "")->body, "You do not have the right to do this.")) << "nobody";
}

TEST_P(PermissionTest, SetModifyAndDeleteThroughThePage) {
  AddAdvertiser(7, "Acme & Co");
  const std::string admin = LogOn(0);
  const std::string ops = std::to_string(m_ops);

  // The name's "&" is escaped both in the option and in the list link to the advertiser.
  auto page = Run("SetPermissions?LoginPermId=-1&LoginId=" + ops + "&PermTypeId=2&Object=7_5&Manage=on", admin);
  EXPECT_TRUE(Contains(page->body, "The permission was set."));
  EXPECT_TRUE(Contains(page->body, "<OPTION VALUE=7_5 SELECTED>+Acme &amp; Co</OPTION>"));
  EXPECT_TRUE(Contains(page->body, "<span class=\"label\">Advertisers</span>"));
  EXPECT_TRUE(Contains(page->body, "name=\"Manage\" CHECKED>"));
  EXPECT_TRUE(Contains(page->body, "<a style=\"display:block\" href=\"/admin.dll?ModifyAdvertiser?AdId=7\">Acme &amp; Co</a>"));
  EXPECT_TRUE(Contains(page->body, "<a class=\"modify\" href=\"/admin.dll?ModifyPermission?LoginPermId="));
  // The page's writer is login 0, so writer_id is 0 and 14 is Manage alone.
  EXPECT_EQ(RowCount("login_id=? AND perm_type_id=2 AND object_id=7 AND object_type_id=5 AND perm_binary=14 AND writer_id=0", {m_ops}), 1);
  const std::string row = m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=?", {m_ops}).AsText();

  // All advertisers, read only; the row links to the advertiser list.
  page = Run("SetPermissions?LoginId=" + ops + "&PermTypeId=2&Object=-1_5&Read=on", admin);
  EXPECT_TRUE(Contains(page->body, "<a style=\"display:block\" href=\"/admin.dll?Advertiser\">All advertisers</a>"));
  EXPECT_TRUE(Contains(page->body, "<td class=\"rights\">Read</td>"));

  // ModifyPermission loads the row into the form: its id, its object and its login are
  // preselected.
  page = Run("ModifyPermission?LoginPermId=" + row, admin);
  EXPECT_FALSE(Contains(page->body, "class=\"result"));
  EXPECT_TRUE(Contains(page->body, "name=\"LoginPermId\" value=\"" + row + "\""));
  EXPECT_TRUE(Contains(page->body, "<OPTION VALUE=7_5 SELECTED>"));
  EXPECT_TRUE(Contains(page->body, "<OPTION VALUE=" + ops + " SELECTED>ops</OPTION>"));

  // After the delete the form keeps its choices with row id -1, and one row (-1_5) remains listed.
  page = Run("DeletePermission?LoginPermId=" + row, admin);
  EXPECT_TRUE(Contains(page->body, "The permission was deleted."));
  EXPECT_EQ(RowCount("login_perm_id=?", {std::stoi(row)}), 0);
  // Ready to set again: same login, type, object and boxes, no row id.
  EXPECT_TRUE(Contains(page->body, "name=\"LoginPermId\" value=\"-1\""));
  EXPECT_TRUE(Contains(page->body, "<OPTION VALUE=7_5 SELECTED>"));
  EXPECT_TRUE(Contains(page->body, "name=\"Manage\" CHECKED>"));
  EXPECT_EQ(Count(page->body, "<tr data-id="), 1u);

  // Both boxes off removes the row and still reports success.
  page = Run("SetPermissions?LoginId=" + ops + "&PermTypeId=2&Object=-1_5", admin);
  EXPECT_TRUE(Contains(page->body, "The permission was set."));
  EXPECT_EQ(RowCount("login_id=?", {m_ops}), 0);
  EXPECT_FALSE(Contains(page->body, "Permissions of")) << "a login without rows has no list";
}

TEST_P(PermissionTest, FailedCommandsShowTheirCode) {
  const std::string admin = LogOn(0);
  const std::string ops = std::to_string(m_ops);
  // `secondStage` says whether the set form is expected to be shown open after the failure.
  const struct {
    std::string query;
    const char* message;
    bool secondStage;
  } cases[] = {
      {"SetPermissions?LoginId=" + ops + "&PermTypeId=1&Manage=on", "The object does not exist.", true},
      {"SetPermissions?LoginId=0&PermTypeId=1&Object=-1_0&Read=on",
       "The permissions of the built-in Administrator cannot be changed.", true},
      {"SetPermissions?PermTypeId=1&Object=-1_0&Read=on", "Choose a user.", true},
      {"SetPermissions?LoginId=" + ops + "&Object=-1_0&Read=on", "The permission type does not exist.", false},
      {"ModifyPermission?LoginPermId=9999", "The permission was not found.", false},
      {"DeletePermission?LoginPermId=9999", "The permission was not found.", false},
      {"DeletePermission?LoginPermId=" +
           m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=0").AsText(),
       "The permissions of the built-in Administrator cannot be changed.", false},
  };
  for (const auto& c : cases) {
    const std::string body = Run(c.query, admin)->body;
    EXPECT_TRUE(Contains(body, "<table class=\"result failed\"")) << c.query;
    EXPECT_TRUE(Contains(body, c.message)) << c.query;
    EXPECT_EQ(Contains(body, "style=\"display:block\" autocomplete=\"off\">\n<input type=\"hidden\" name=\"MfcISAPICommand\" value=\"SetPermissions\">"),
              c.secondStage)
        << c.query;
    // Failed pages leave no placeholder unfilled either.
    EXPECT_FALSE(Contains(FormOf(body), "{")) << c.query;
  }
  // No failing command changed a row: login 0 keeps its one row and ops has none.
  EXPECT_EQ(RowCount("login_id=0"), 1);
  EXPECT_EQ(RowCount("login_id=?", {m_ops}), 0);
}

TEST_P(PermissionTest, ListPagesThroughThePositionCookie) {
  // 120 rows, more than fit on one list page.
  for (int32_t object = 1; object <= 120; ++object) Grant(m_ops, 2, object, 5, PERM_READ);
  const std::string admin = LogOn(0);
  const std::string select = "SelectUser?LoginId=" + std::to_string(m_ops) + "&PermTypeId=2";

  const auto first = Run(select, admin);
  // 50 rows per page: Next starts at 51 and Last at 71 (120 - 50 + 1). First is hidden on the
  // first page.
  EXPECT_EQ(Count(first->body, "<tr data-id="), 50u);
  EXPECT_TRUE(Contains(first->body, "<a style=\"display:inline\" href=\"/admin.dll?Permission?Position=51\">Next</a>"));
  EXPECT_TRUE(Contains(first->body, "<a style=\"display:inline\" href=\"/admin.dll?Permission?Position=71\">Last</a>"));
  EXPECT_TRUE(Contains(first->body, "<a style=\"display:none\" href=\"#\">First</a>"));
  EXPECT_TRUE(Contains(first->body, "<span style=\"display:inline\">From 1 of 120</span>"));

  // Permission stores the position; the other commands list from it.
  const auto stored = Run("Permission?Position=51", admin);
  EXPECT_EQ(stored->Header("Set-Cookie").value_or(""), "PermPos=51; path=/;");
  const auto from51 = Run(select, admin + "; PermPos=51");
  EXPECT_EQ(Count(from51->body, "<tr data-id="), 50u);
  EXPECT_TRUE(Contains(from51->body, "<span style=\"display:inline\">From 51 of 120</span>"));

  // From 101 only 20 rows remain (120 - 100). Previous goes back 50 to 51 and Next is hidden.
  const auto from101 = Run(select, admin + "; PermPos=101");
  EXPECT_EQ(Count(from101->body, "<tr data-id="), 20u);
  EXPECT_TRUE(Contains(from101->body, "<a style=\"display:inline\" href=\"/admin.dll?Permission?Position=1\">First</a>"));
  EXPECT_TRUE(Contains(from101->body, "<a style=\"display:inline\" href=\"/admin.dll?Permission?Position=51\">Previous</a>"));
  EXPECT_TRUE(Contains(from101->body, "<a style=\"display:none\" href=\"#\">Next</a>"));

  // A position past the end lists no rows, yet the paging links and the empty table body remain.
  const auto beyond = Run(select, admin + "; PermPos=500");
  EXPECT_EQ(Count(beyond->body, "<tr data-id="), 0u);
  EXPECT_TRUE(Contains(beyond->body, "Permissions of"));
  EXPECT_TRUE(Contains(beyond->body, "<nav class=\"paging\"")) << "the links stay";
  EXPECT_TRUE(Contains(beyond->body, "<tbody>\n\n</tbody>")) << "the table stays, empty";
}

VELMORA_INSTANTIATE_DB_TEST(PermissionTest);

}  // namespace
}  // namespace velmora
