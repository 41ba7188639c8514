// The loaders of the shared records and the zone select through the
// extension's members, on the inventory of rights_test_support.h, on a
// real database of each provider.
#include <gtest/gtest.h>

#include <string>

#include "admin/core/rights/rights_test_support.h"

namespace velmora {
namespace {

using admin_testing::CRightsTest;

class SharedRecordsTest : public CRightsTest {};

TEST_P(SharedRecordsTest, LoadersCopyTheRowOrLeaveTheRecord) {
  // Zone 111 gets values that differ from the inventory's, and position 4 is added without
  // change_dt, so the position's update stamp stays NULL.
  m_root->Execute(
      "UPDATE zones SET writer_id=3, write_dt='2024-02-03 04:05:06', change_dt='2024-03-04 "
      "05:06:07', "
      "zone_master_zones_active=-1, page_position_id=4 WHERE zone_id=111;"
      "INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
      "page_position_height, writer_id, write_dt) VALUES (4, 'Top', 468, 60, 2, '2024-01-02 "
      "03:04:05')");
  // A command with no login is enough here: the loaders read rows without checking rights.
  auto command = Begin();
  const CAdminRequest request = command->Request();

  CZoneRecord zone;
  zone.m_lZoneId = 111;
  // ASSERT rather than EXPECT stops the test before reading fields of a record that failed to
  // load.
  ASSERT_EQ(m_extension->Lookups().DbLoadZone(request, &zone), 0);
  EXPECT_EQ(zone.m_lPageId, 11);
  EXPECT_EQ(zone.m_lPagePositionId, 4);
  EXPECT_EQ(zone.m_strZoneName, "Zone eleven");
  EXPECT_EQ(zone.m_strZoneCodeName, "z111");
  EXPECT_EQ(zone.m_nZoneMasterZonesActive, -1);
  EXPECT_EQ(zone.m_lWriterId, 3);
  EXPECT_EQ(zone.m_dtWrite.ToIsoText(), "2024-02-03 04:05:06");
  EXPECT_EQ(zone.m_dtUpdate.ToIsoText(), "2024-03-04 05:06:07");

  CPageRecord top;
  top.m_lPageId = 1;
  ASSERT_EQ(m_extension->Lookups().DbLoadPage(request, &top), 0);
  // Page 1 has no master in the inventory, so its stored NULL must come back as -1, not 0.
  EXPECT_EQ(top.m_lPageMasterId, -1) << "a top-level page";
  EXPECT_EQ(top.m_strPageName, "Page 1");
  EXPECT_EQ(top.m_strPageCodeName, "p1");
  EXPECT_EQ(top.m_lPageCategoryId, 15);
  // change_dt is never set for page 1, so StampColumn turns its NULL into the zero date.
  EXPECT_EQ(top.m_dtUpdate, CDateTime::FromDays(0)) << "never updated: the zero date";
  CPageRecord below;
  below.m_lPageId = 11;
  ASSERT_EQ(m_extension->Lookups().DbLoadPage(request, &below), 0);
  // Page 11 sits below page 10, so its master loads as a plain id.
  EXPECT_EQ(below.m_lPageMasterId, 10);

  CPagePositionRecord position;
  position.m_lPagePositionId = 4;
  ASSERT_EQ(m_extension->Lookups().DbLoadPagePosition(request, &position), 0);
  EXPECT_EQ(position.m_strPagePositionName, "Top");
  EXPECT_EQ(position.m_nPagePositionWidth, 468);
  EXPECT_EQ(position.m_nPagePositionHeight, 60);
  EXPECT_EQ(position.m_lWriterId, 2);
  EXPECT_EQ(position.m_dtWrite.ToIsoText(), "2024-01-02 03:04:05");

  // No row: the not-found code, the record as it was.
  CZoneRecord missingZone;
  missingZone.m_lZoneId = 4242;
  missingZone.m_strZoneName = "kept";
  // -45, -37 and -63 are RC_ZONE_NOT_FOUND, RC_PAGE_NOT_FOUND and RC_PAGE_POSITION_NOT_FOUND; the
  // fields set before the call must still hold their values afterwards.
  EXPECT_EQ(m_extension->Lookups().DbLoadZone(request, &missingZone), -45);
  EXPECT_EQ(missingZone.m_strZoneName, "kept");
  CPageRecord missingPage;
  missingPage.m_lPageId = 4242;
  missingPage.m_lPageMasterId = 77;
  EXPECT_EQ(m_extension->Lookups().DbLoadPage(request, &missingPage), -37);
  EXPECT_EQ(missingPage.m_lPageMasterId, 77);
  CPagePositionRecord missingPosition;
  missingPosition.m_lPagePositionId = 4242;
  EXPECT_EQ(m_extension->Lookups().DbLoadPagePosition(request, &missingPosition), -63);
}

// Extra attributes are placed in the SELECT tag unchanged, without escaping, as the expected
// markup of the page9 case shows.
constexpr const char* kWizardAttributes =
    "ONCHANGE=\"{var url;zd.disabled=true;url='Admin.dll?AdWizardRetrieve?ZoneId='+ZoneId.value;"
    "window.navigate(url);}\"";

// Each case builds the list with SIZE 1 and a 255-character limit for a fresh command of the named
// login, and compares the whole markup.
TEST_P(SharedRecordsTest, ZoneSelectShowsTheCallersZonesByName) {
  // current 4242 names no zone, so no option is marked SELECTED; current -1 with withNone marks
  // the blank entry.
  const struct {
    const char* caller;
    int32_t current;
    bool withNone;
    const char* attributes;
    const char* markup;
  } cases[] = {
      // Restricted to the zones of page 7 and below, by name.
      {"page7", 170, true, nullptr,
       "<SELECT NAME=ZoneId SIZE=1><OPTION VALUE=-1> </OPTION><OPTION VALUE=111>Zone "
       "eleven</OPTION>"
       "<OPTION VALUE=170 SELECTED>Zone seven</OPTION><OPTION VALUE=120>Zone "
       "twelve</OPTION></SELECT>"},
      {"page7", -1, true, nullptr,
       "<SELECT NAME=ZoneId SIZE=1><OPTION VALUE=-1 SELECTED> </OPTION><OPTION VALUE=111>Zone "
       "eleven</OPTION><OPTION VALUE=170>Zone seven</OPTION><OPTION VALUE=120>Zone twelve</OPTION>"
       "</SELECT>"},
      {"page9", 4242, false, kWizardAttributes,
       "<SELECT NAME=ZoneId SIZE=1 ONCHANGE=\"{var url;zd.disabled=true;url='Admin.dll?"
       "AdWizardRetrieve?ZoneId='+ZoneId.value;window.navigate(url);}\"><OPTION VALUE=108>Zone "
       "eight</OPTION></SELECT>"},
      // Without any page right there is no element at all.
      {"reader5", -1, true, nullptr, ""},
      {"", -1, true, nullptr, ""},
      // Rights on all pages (here through the global row): every zone.
      {"global", 102, false, nullptr,
       "<SELECT NAME=ZoneId SIZE=1><OPTION VALUE=108>Zone eight</OPTION><OPTION VALUE=111>Zone "
       "eleven</OPTION><OPTION VALUE=170>Zone seven</OPTION><OPTION VALUE=100>Zone top</OPTION>"
       "<OPTION VALUE=120>Zone twelve</OPTION><OPTION VALUE=102 SELECTED>Zone "
       "two</OPTION></SELECT>"},
  };
  // Every case starts its own command, so each login is resolved through its own REMOTE_USER.
  for (const auto& c : cases) {
    auto command = Begin(c.caller);
    // The login and the current id go into the failure message to tell the cases apart.
    EXPECT_EQ(m_extension->Lookups().GetZoneSelect(command->Request(), c.current, 1, 255, c.withNone, c.attributes),
              c.markup)
        << c.caller << " " << c.current;
  }
}

// A 300-character name tests the cut and title, and a name with markup characters tests the
// escaping, in a list of SIZE 3.
TEST_P(SharedRecordsTest, ZoneNamesAreCutAndEscaped) {
  // 250 'a', then 9 letters, then 41 'k', which is 300 characters, so the shown start is all 'a'
  // and the shown end all 'k'.
  const std::string longName = std::string(250, 'a').append("bcdefghij").append(41, 'k');  // 300
  m_root->Execute("UPDATE zones SET zone_name=? WHERE zone_id=170", {longName});
  m_root->Execute("UPDATE zones SET zone_name=? WHERE zone_id=111", {"Bold <b>x</b> & {None}"});
  auto command = Begin("page7");
  // As page7 the login sees 170, 111 and 120; the expected order puts the lowercase-led name
  // first, so the test needs a provider that sorts names without regard to case.
  const std::string markup = m_extension->Lookups().GetZoneSelect(command->Request(), 120, 3, 255, false, nullptr);
  // The name, longer than the list's longest text, stands whole in the
  // option's title; the option shows its start and its end.
  EXPECT_EQ(markup, "<SELECT NAME=ZoneId SIZE=3><OPTION VALUE=170 TITLE=\"" + longName + "\">" +
                        longName.substr(0, 24) + "\u2026" +
                        longName.substr(300 - 23) +
                        "</OPTION><OPTION VALUE=111>Bold &lt;b&gt;x&lt;/b&gt; &amp; {None}</OPTION>"
                        "<OPTION VALUE=120 SELECTED>Zone twelve</OPTION></SELECT>");
}

VELMORA_INSTANTIATE_DB_TEST(SharedRecordsTest);

}  // namespace
}  // namespace velmora
