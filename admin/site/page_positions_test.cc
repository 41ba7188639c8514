// The page position pages through the extension's dispatch on a real
// database of each provider: the workers' checks in their order, the form's
// mode by the stored row, the CreateZones box, and the global right.
#include <gtest/gtest.h>

#include <string>

#include "admin/site/site_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// Reads page_positions back by name through the root connection, so the checks see what the
// commands stored, not what the pages show.
class PagePositionsTest : public SiteTest {
 protected:
  // Resolves the key the database gave a position, which the "@top" steps and the zone rows need.
  int32_t PositionId(const std::string& name) {
    return m_root->QueryValue("SELECT page_position_id FROM page_positions WHERE page_position_name=?", {name})
        .AsLong();
  }
  // Only the name is bound; the column is pasted into the SQL, so it must be a literal column
  // name. Returning CDbValue lets callers test for NULL, which is also what a missing row gives at
  // the end of the first test.
  CDbValue Column(const char* column, const std::string& name) {
    return m_root->QueryValue(
        std::string("SELECT ") + column + " FROM page_positions WHERE page_position_name=?", {name});
  }
  static bool Has(const std::string& page, const std::string& piece) {
    return page.find(piece) != std::string::npos;
  }
  // The opening of the page position form, used to tell whether a page rendered the form at all.
  static constexpr const char* kForm = "<form class=\"record page-position\"";
};

// The steps share one database in order: "Top" exists from the fourth step and "Side" from the
// sixth, so later codes depend on earlier adds.
TEST_P(PagePositionsTest, WorkersCheckInOrderAndAnswerTheirCodes) {
  const struct {
    std::string query;  // "@top" stands for the id of "Top"
    int32_t code;
  } steps[] = {
      {"AddPagePosition?PagePositionName=~&PagePositionWidth=-5", RC_PAGE_POSITION_NAME_EMPTY},
      {"AddPagePosition?PagePositionName=Top&PagePositionWidth=-1&PagePositionHeight=60",
       RC_PAGE_POSITION_WIDTH_NEGATIVE},
      {"AddPagePosition?PagePositionName=Top&PagePositionWidth=0&PagePositionHeight=-1",
       RC_PAGE_POSITION_HEIGHT_NEGATIVE},
      {"AddPagePosition?PagePositionName=Top&PagePositionWidth=0&PagePositionHeight=0", RC_PAGE_POSITION_ADDED},
      {"AddPagePosition?PagePositionName=TOP&PagePositionWidth=-1", RC_PAGE_POSITION_NAME_EXISTS},
      {"AddPagePosition?PagePositionName=Side&PagePositionWidth=120&PagePositionHeight=600", RC_PAGE_POSITION_ADDED},
      {"UpdatePagePosition?PagePositionId=4711&PagePositionName=Ghost&PagePositionWidth=1&PagePositionHeight=1",
       RC_PAGE_POSITION_NOT_FOUND},
      {"UpdatePagePosition?PagePositionId=4711&PagePositionName=side", RC_PAGE_POSITION_NAME_EXISTS},
      {"UpdatePagePosition?PagePositionId=@top&PagePositionName=side&PagePositionWidth=1&PagePositionHeight=1",
       RC_PAGE_POSITION_NAME_EXISTS},
      // Its own name is free to keep.
      {"UpdatePagePosition?PagePositionId=@top&PagePositionName=Top&PagePositionWidth=468&PagePositionHeight=60",
       RC_PAGE_POSITION_UPDATED},
      {"DeletePagePosition?PagePositionId=4711", RC_PAGE_POSITION_NOT_FOUND},
      {"ModifyPagePosition?PagePositionId=4711", RC_PAGE_POSITION_NOT_FOUND},
  };
  // Step five shows that "TOP" collides with "Top" and that the name is checked before the width,
  // because -1 would otherwise give -61.
  for (const auto& step : steps) {
    std::string query = step.query;
    const size_t at = query.find("@top");
    // Only the first "@top" is replaced; each step has at most one.
    if (at != std::string::npos) query.replace(at, 4, std::to_string(PositionId("Top")));
    // Step eight shows that an update checks the name before the missing row: 4711 with the taken
    // name "side" answers -60, not -63.
    EXPECT_EQ(Box(Get(query, m_manager)->body), Expected(step.code)) << query;
  }

  // The update at the tenth step stored the sizes, the writer and change_dt. Side was only added,
  // so it has a write_dt but a NULL change_dt.
  EXPECT_EQ(Column("page_position_width", "Top").AsLong(), 468);
  EXPECT_EQ(Column("page_position_height", "Top").AsLong(), 60);
  EXPECT_EQ(Column("writer_id", "Top").AsLong(), m_managerId);
  EXPECT_EQ(Column("change_dt", "Top").AsDate(), m_clock.Now());
  EXPECT_EQ(Column("write_dt", "Side").AsDate(), m_clock.Now());
  EXPECT_TRUE(Column("change_dt", "Side").IsNull());

  // A position that zones still name stays: they would have no size.
  AddPageRow(1, "Home", "home");
  // Puts Side on a zone of page 1, so the delete below meets a zone that still names the position.
  AddZoneRow(1, 1, PositionId("Side"), "Home - Side", "home_side");
  const std::string deleteSide = "DeletePagePosition?PagePositionId=" + std::to_string(PositionId("Side"));
  EXPECT_EQ(Box(Get(deleteSide, m_manager)->body), Expected(RC_PAGE_POSITION_IN_USE));
  // Removing the zones through root lets the very same delete query succeed.
  m_root->Execute("DELETE FROM zones");
  EXPECT_EQ(Box(Get(deleteSide, m_manager)->body), Expected(RC_PAGE_POSITION_DELETED));
  EXPECT_TRUE(Column("page_position_id", "Side").IsNull());
}

// The form's mode comes from whether the posted id has a stored row, not from which command was
// posted. The box is ticked for the list command and for an add that posts it, and unticked for a
// show, an update, or an add without it.
TEST_P(PagePositionsTest, FormModeFollowsTheStoredRowAndTheBoxFollowsThePost) {
  AddPositionRow(7, "Top", 468, 60);
  const struct {
    std::string query;
    int32_t code;
    bool updateMode;   // the row exists: update form, box hidden
    bool boxTicked;
    const char* name;  // the name the form shows
  } cases[] = {
      {"PagePosition", RC_NONE, false, true, ""},
      {"ModifyPagePosition?PagePositionId=7", RC_NONE, true, false, "Top"},
      {"ModifyPagePosition?PagePositionId=4711", RC_PAGE_POSITION_NOT_FOUND, false, false, ""},
      // The id of a row deleted meanwhile gives the add form with the post.
      {"UpdatePagePosition?PagePositionId=4711&PagePositionName=Gone&PagePositionWidth=1&PagePositionHeight=1"
       "&CreateZones=on",
       RC_PAGE_POSITION_NOT_FOUND, false, false, "Gone"},
      // A failed add posted with the id of a stored row comes back as its
      // update form.
      {"AddPagePosition?PagePositionId=7&PagePositionName=Top%20two&PagePositionWidth=-1",
       RC_PAGE_POSITION_WIDTH_NEGATIVE, true, false, "Top two"},
      {"AddPagePosition?PagePositionName=Box&PagePositionWidth=-1&CreateZones=on", RC_PAGE_POSITION_WIDTH_NEGATIVE,
       false, true, "Box"},
      {"AddPagePosition?PagePositionName=Box&PagePositionWidth=-1", RC_PAGE_POSITION_WIDTH_NEGATIVE, false, false,
       "Box"},
      {"AddPagePosition?PagePositionName=Box&PagePositionWidth=300&PagePositionHeight=250", RC_PAGE_POSITION_ADDED,
       false, true, ""},
  };
  // Each case checks the message box, the command the form posts, the id title, the box's display
  // and tick, and the name field.
  for (const auto& c : cases) {
    const std::string page = Get(c.query, m_manager)->body;
    // RC_NONE means the page carries no message box at all.
    EXPECT_EQ(Box(page), c.code == RC_NONE ? "" : Expected(c.code)) << c.query;
    const std::string command = c.updateMode ? "UpdatePagePosition" : "AddPagePosition";
    EXPECT_TRUE(Has(page, "name=\"MfcISAPICommand\" value=\"" + command + "\"")) << c.query;
    EXPECT_TRUE(Has(page, std::string("id=\"PagePositionIdTitle\">") + (c.updateMode ? "7" : "(AutoNumber)")))
        << c.query;
    // In update mode the box is hidden and never CHECKED, whatever was posted.
    EXPECT_TRUE(Has(page, std::string("name=\"CreateZones\" style=\"display:") + (c.updateMode ? "none" : "inline") +
                              "\"" + (c.boxTicked ? " CHECKED>" : ">")))
        << c.query;
    // After a successful add the form is a fresh add form: empty name and the box ticked again.
    EXPECT_TRUE(Has(page, std::string("name=\"PagePositionName\" value=\"") + c.name + "\"")) << c.query;
  }
  // The loaded row shows its sizes, an unset one its empty field.
  EXPECT_TRUE(Has(Get("ModifyPagePosition?PagePositionId=7", m_manager)->body,
                  "name=\"PagePositionWidth\" value=\"468\""));
  // A position whose sizes were never set shows an empty width field rather than a number.
  EXPECT_TRUE(Has(Get("AddPagePosition?PagePositionName=~", m_manager)->body,
                  "name=\"PagePositionWidth\" value=\"\""));
}

// Only the global right opens page position commands: a global read right lists but cannot write,
// and a manage right on all pages gives nothing here.
TEST_P(PagePositionsTest, OnlyTheGlobalRightCounts) {
  AddPositionRow(1, "Top");
  AddPositionRow(2, "Box", 300, 250);
  AddLogin("reader", "pw", PERM_READ);
  const int32_t pagesId = AddLogin("pages", "pw");
  Grant(pagesId, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE);
  const std::string reader = SessionOf("reader");

  auto answer = Get("PagePosition", m_manager);
  EXPECT_TRUE(Has(answer->headers, "Set-Cookie: LastStep=PagePosition; path=/;\r\n"));
  // The list is ordered by name, so Box comes before Top although Top has the lower id.
  EXPECT_LT(answer->body.find("<td class=\"name\">Box</td>"), answer->body.find("<td class=\"name\">Top</td>"))
      << "by name";
  // The manager gets one modify link per row.
  EXPECT_EQ(CountOf(answer->body, "href=\"/admin.dll?ModifyPagePosition?PagePositionId="), 2u);
  EXPECT_TRUE(Has(answer->body, kForm));

  // Read: every row read only, no links, no form; no write.
  for (const char* command : {"PagePosition", "ModifyPagePosition?PagePositionId=1"}) {
    const std::string page = Get(command, reader)->body;
    EXPECT_EQ(Box(page), "") << command;
    EXPECT_EQ(CountOf(page, "</div>Read only</td>"), 2u) << command;
    // A reader sees neither modify links nor the form, even on ModifyPagePosition.
    EXPECT_EQ(CountOf(page, "?ModifyPagePosition?"), 0u) << command;
    EXPECT_FALSE(Has(page, kForm)) << command;
  }
  for (const char* write :
       {"AddPagePosition?PagePositionName=x&PagePositionWidth=1&PagePositionHeight=1&CreateZones=on",
        "UpdatePagePosition?PagePositionId=1&PagePositionName=x&PagePositionWidth=1&PagePositionHeight=1",
        "DeletePagePosition?PagePositionId=1"}) {
    // Every write is refused for a read-only global right, including the add that asks for zones.
    EXPECT_EQ(Box(Get(write, reader)->body), Expected(RC_NO_PERMISSION)) << write;
  }

  // Rights on all pages are no global right.
  const std::string pages = SessionOf("pages");
  for (const char* command :
       {"PagePosition", "ModifyPagePosition?PagePositionId=1", "DeletePagePosition?PagePositionId=1"}) {
    // Even the list command is refused, and no list section is shown.
    const std::string page = Get(command, pages)->body;
    EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION)) << command;
    EXPECT_FALSE(Has(page, "<section class=\"list")) << command;
  }
  // The refused writes left both rows in place, and the refused add created no zones.
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM page_positions").AsLong(), 2);
  EXPECT_EQ(ZoneCount(), 0);
}

VELMORA_INSTANTIATE_DB_TEST(PagePositionsTest);

}  // namespace
}  // namespace velmora::admin_testing
