// The banner type pages through the extension's dispatch on a real database
// of each provider: the workers' checks and codes, the audit columns, the
// caller's global right, and names that look like markup or placeholders.
#include <gtest/gtest.h>

#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// Runs for each database provider and reads banner_types by name through the root connection, so
// checks see stored rows rather than pages.
class BannerTypesTest : public AdvertisingTest {
 protected:
  int32_t TypeId(const std::string& name) {
    return m_root->QueryValue("SELECT banner_type_id FROM banner_types WHERE banner_type_name=?", {name}).AsLong();
  }
  // The column name is spliced into the statement. A CDbValue is returned so that a deleted row
  // can be checked with IsNull.
  CDbValue Column(const char* column, const std::string& name) {
    return m_root->QueryValue(std::string("SELECT ") + column + " FROM banner_types WHERE banner_type_name=?",
                              {name});
  }
};

TEST_P(BannerTypesTest, WorkersCheckInOrderAndAnswerTheirCodes) {
  // The steps share one database and run in order: Wide is added in the fourth step, and later
  // steps rely on it. WIDE with width -1 answers -66, so the name is checked before the sizes and
  // without regard to case. Id 4711 answers -65 when its name is blank and -64 once the fields are
  // valid, so the fields are checked before the row.
  const struct {
    std::string query;  // "@wide" stands for the id of "Wide"
    int32_t code;
  } steps[] = {
      {"AddBannerType?BannerTypeName=~&BannerTypeWidth=-1", RC_BANNER_TYPE_NAME_EMPTY},
      {"AddBannerType?BannerTypeName=Wide&BannerTypeWidth=-1&BannerTypeHeight=60", RC_BANNER_TYPE_NO_WIDTH},
      {"AddBannerType?BannerTypeName=Wide&BannerTypeWidth=468&BannerTypeHeight=-5", RC_BANNER_TYPE_NO_HEIGHT},
      {"AddBannerType?BannerTypeName=Wide&BannerTypeWidth=468&BannerTypeHeight=60", RC_BANNER_TYPE_ADDED},
      {"AddBannerType?BannerTypeName=WIDE&BannerTypeWidth=-1", RC_BANNER_TYPE_NAME_EXISTS},
      {"AddBannerType?BannerTypeName=Dot&BannerTypeWidth=0&BannerTypeHeight=0", RC_BANNER_TYPE_ADDED},
      {"UpdateBannerType?BannerTypeId=4711&BannerTypeName=", RC_BANNER_TYPE_NAME_EMPTY},
      {"UpdateBannerType?BannerTypeId=4711&BannerTypeName=Ghost&BannerTypeWidth=1&BannerTypeHeight=1",
       RC_BANNER_TYPE_NOT_FOUND},
      {"UpdateBannerType?BannerTypeId=@wide&BannerTypeName=dot&BannerTypeWidth=1&BannerTypeHeight=1",
       RC_BANNER_TYPE_NAME_EXISTS},
      {"UpdateBannerType?BannerTypeId=@wide&BannerTypeName=Wide&BannerTypeWidth=728&BannerTypeHeight=90",
       RC_BANNER_TYPE_UPDATED},
      {"DeleteBannerType?BannerTypeId=4711", RC_BANNER_TYPE_NOT_FOUND},
      {"ModifyBannerType?BannerTypeId=4711", RC_BANNER_TYPE_NOT_FOUND},
  };
  for (const auto& step : steps) {
    std::string query = step.query;
    const size_t at = query.find("@wide");
    // 5 is the length of "@wide". The id is looked up at run time because the database assigns it.
    if (at != std::string::npos) query.replace(at, 5, std::to_string(TypeId("Wide")));
    EXPECT_EQ(Box(Get(query, m_manager)->body), Expected(step.code)) << query;
  }

  // Wide holds the size of its last update, and that update stamped the manager and the fixture
  // clock as writer and change time.
  EXPECT_EQ(Column("banner_type_width", "Wide").AsLong(), 728);
  EXPECT_EQ(Column("banner_type_height", "Wide").AsLong(), 90);
  EXPECT_EQ(Column("writer_id", "Wide").AsLong(), m_managerId);
  EXPECT_EQ(Column("change_dt", "Wide").AsDate(), m_clock.Now());
  // Dot, added with 0x0 and never updated, has a write time but a null change time.
  EXPECT_EQ(Column("banner_type_width", "Dot").AsLong(), 0);
  EXPECT_EQ(Column("write_dt", "Dot").AsDate(), m_clock.Now());
  EXPECT_TRUE(Column("change_dt", "Dot").IsNull());

  EXPECT_EQ(Box(Get("DeleteBannerType?BannerTypeId=" + std::to_string(TypeId("Dot")), m_manager)->body),
            Expected(RC_BANNER_TYPE_DELETED));
  // With the row gone, the query finds nothing and the value reads as null.
  EXPECT_TRUE(Column("banner_type_id", "Dot").IsNull());
}

// The service knows a banner type by its size: a second type of one size
// would leave every zone of that size without banners.
TEST_P(BannerTypesTest, OneTypeASizeAndATypeInUseStays) {
  const auto box = [&](const std::string& query) { return Box(Get(query, m_manager)->body); };
  EXPECT_EQ(box("AddBannerType?BannerTypeName=Wide&BannerTypeWidth=468&BannerTypeHeight=60"),
            Expected(RC_BANNER_TYPE_ADDED));
  EXPECT_EQ(box("AddBannerType?BannerTypeName=Other&BannerTypeWidth=468&BannerTypeHeight=60"),
            Expected(RC_BANNER_TYPE_SIZE_EXISTS));
  // %20 decodes to a single space, which counts as a blank name.
  EXPECT_EQ(box("AddBannerType?BannerTypeName=%20&BannerTypeWidth=1&BannerTypeHeight=1"),
            Expected(RC_BANNER_TYPE_NAME_EMPTY));
  // A height that differs by one makes a different size, so the add passes.
  EXPECT_EQ(box("AddBannerType?BannerTypeName=Tall&BannerTypeWidth=468&BannerTypeHeight=61"),
            Expected(RC_BANNER_TYPE_ADDED));
  const std::string wide = std::to_string(TypeId("Wide"));
  const std::string tall = std::to_string(TypeId("Tall"));
  const std::string size = "&BannerTypeWidth=468&BannerTypeHeight=60";
  // Moving Tall onto Wide's size is refused, and the refused update leaves Tall at height 61.
  EXPECT_EQ(box("UpdateBannerType?BannerTypeId=" + tall + "&BannerTypeName=Tall" + size),
            Expected(RC_BANNER_TYPE_SIZE_EXISTS));
  // Wide's own row is excluded from the size check.
  EXPECT_EQ(box("UpdateBannerType?BannerTypeId=" + wide + "&BannerTypeName=Wide" + size),
            Expected(RC_BANNER_TYPE_UPDATED))
      << "a type keeps its own size";
  EXPECT_EQ(Column("banner_type_height", "Tall").AsLong(), 61);

  // A type that banners still have stays: they would drop out of the lists
  // and stay in the weight picker.
  m_root->Execute(
      "INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (?, 2, 'Echo', 'e', 0)",
      {TypeId("Wide")});
  // Echo still has type Wide, so Wide stays (-95). Tall has no banners and is deleted.
  EXPECT_EQ(box("DeleteBannerType?BannerTypeId=" + wide), Expected(RC_BANNER_TYPE_IN_USE));
  EXPECT_EQ(box("DeleteBannerType?BannerTypeId=" + tall), Expected(RC_BANNER_TYPE_DELETED));
  EXPECT_EQ(Column("banner_type_id", "Wide").AsLong(), TypeId("Wide"));
  EXPECT_TRUE(Column("banner_type_id", "Tall").IsNull());
}

TEST_P(BannerTypesTest, FormShowsTheRecordAndEmptySizesWhenNotGiven) {
  // The width is left out, so it takes the default -1. The refused form shows that width as an
  // empty field and keeps the height of 60.
  auto page = Get("AddBannerType?BannerTypeName=~&BannerTypeHeight=60", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_BANNER_TYPE_NAME_EMPTY));
  EXPECT_NE(page.find("name=\"BannerTypeWidth\" value=\"\""), std::string::npos);
  EXPECT_NE(page.find("name=\"BannerTypeHeight\" value=\"60\""), std::string::npos);

  // Id 4711 has no row, yet the page still shows the update form titled 4711 with an empty name.
  page = Get("ModifyBannerType?BannerTypeId=4711", m_manager)->body;
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"UpdateBannerType\""), std::string::npos);
  EXPECT_NE(page.find("id=\"BannerTypeIdTitle\">4711<"), std::string::npos);
  EXPECT_NE(page.find("name=\"BannerTypeName\" value=\"\""), std::string::npos);

  // The name holds a quote, an ampersand, a tag and text shaped like a placeholder. Both the form
  // field and the list cell must show it escaped, with the braces kept as they are.
  const std::string name = "A'&<b>{RecordCount}";
  EXPECT_EQ(Box(Get("AddBannerType?BannerTypeName=A%27%26%3Cb%3E%7BRecordCount%7D&BannerTypeWidth=1&"
                    "BannerTypeHeight=2",
                    m_manager)
                    ->body),
            Expected(RC_BANNER_TYPE_ADDED));
  const std::string shown = "A&#39;&amp;&lt;b&gt;{RecordCount}";
  page = Get("ModifyBannerType?BannerTypeId=" + std::to_string(TypeId(name)), m_manager)->body;
  // A show that loads its row answers with an empty box.
  EXPECT_EQ(Box(page), "");
  EXPECT_NE(page.find("name=\"BannerTypeName\" value=\"" + shown + "\""), std::string::npos);
  EXPECT_NE(page.find("name=\"BannerTypeWidth\" value=\"1\""), std::string::npos);
  EXPECT_NE(page.find("<td class=\"name\">" + shown + "</td>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/admin.dll?BannerType\">Cancel</a>"), std::string::npos);
}

TEST_P(BannerTypesTest, OnlyTheGlobalRightCounts) {
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_name, banner_type_width, banner_type_height, writer_id) "
      "VALUES ('Wide', 468, 60, 0), ('Box', 250, 250, 0)");
  // A reader login with PERM_READ on the global right only.
  const int32_t readerId = AddLogin("reader", "pw", PERM_READ);
  (void)readerId;
  const int32_t opsId = AddLogin("ops", "pw");
  // The ops login has manage rights on advertisers and pages, but no global right.
  Grant(opsId, PERM_TYPE_ADVERTISERS, -1, qvObjectTypeAdvertiser, PERM_MANAGE);
  Grant(opsId, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE);
  const std::string reader = SessionOf("reader");
  const std::string ops = SessionOf("ops");

  // Manage: every row editable, sorted by name, and the add form.
  auto answer = Get("BannerType", m_manager);
  // The list command leaves LastStep=BannerType for the AdWizard.
  EXPECT_NE(answer->headers.find("Set-Cookie: LastStep=BannerType; path=/;\r\n"), std::string::npos);
  // Box sorts before Wide because the rows are ordered by name.
  EXPECT_LT(answer->body.find("<td class=\"name\">Box</td>"), answer->body.find("<td class=\"name\">Wide</td>"));
  // With the manage bit, both rows get a modify link.
  EXPECT_EQ(CountOf(answer->body, "<a class=\"modify\" href=\"/admin.dll?ModifyBannerType?BannerTypeId="), 2u);
  EXPECT_NE(answer->body.find("<form class=\"record banner-type\""), std::string::npos);

  // Read: the rows read only, no form, no writes.
  std::string page = Get("BannerType", reader)->body;
  // Each of the two rows shows as read only to the reader.
  EXPECT_EQ(CountOf(page, "</div>Read only</td>"), 2u);
  EXPECT_EQ(page.find("<form class=\"record banner-type\""), std::string::npos);
  page = Get("ModifyBannerType?BannerTypeId=" + std::to_string(TypeId("Wide")), reader)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("<form class=\"record banner-type\""), std::string::npos);
  for (const char* write : {"AddBannerType?BannerTypeName=x&BannerTypeWidth=1&BannerTypeHeight=1",
                            "UpdateBannerType?BannerTypeId=1&BannerTypeName=x&BannerTypeWidth=1&BannerTypeHeight=1",
                            "DeleteBannerType?BannerTypeId=1"}) {
    // Every write by the reader is refused before any worker runs.
    EXPECT_EQ(Box(Get(write, reader)->body), Expected(RC_NO_PERMISSION)) << write;
  }

  // Rights on advertisers and pages, no global right: refused everywhere.
  for (const char* command : {"BannerType", "ModifyBannerType?BannerTypeId=1", "DeleteBannerType?BannerTypeId=1"}) {
    page = Get(command, ops)->body;
    // Rights on advertisers and pages do not count for banner types.
    EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION)) << command;
    EXPECT_EQ(page.find("<section class=\"list"), std::string::npos) << command;
  }
  // The refused writes of the reader and of ops left the two rows inserted above.
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM banner_types").AsLong(), 2);
}

VELMORA_INSTANTIATE_DB_TEST(BannerTypesTest);

}  // namespace
}  // namespace velmora::admin_testing
