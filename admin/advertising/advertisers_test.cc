// The advertiser pages through the extension's dispatch on a real database
// of each provider: the workers' checks and codes, the audit columns, the
// rights of the caller, names that look like markup or placeholders, paging,
// and the advertiser picker.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "admin/core/base/db_failure_code.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// Adds two helpers to the advertising fixture. Both go through m_root, so they read and write the
// tables directly, past the extension's checks and rights.
class AdvertisersTest : public AdvertisingTest {
 protected:
  // Looks a row up by its exact name. The name is bound as a parameter, so names with quotes or
  // ampersands, like the one in the markup test, are found as stored.
  int32_t AdId(const std::string& name) {
    return m_root->QueryValue("SELECT ad_id FROM advertisers WHERE ad_name=?", {name}).AsLong();
  }
  // "Ad 1001" and on, up to `count` advertisers named so.
  void AddAdvertisers(int count) {
    // Counts the rows this helper already made, so repeated calls only add the missing ones. With
    // 50 present, AddAdvertisers(51) inserts just "Ad 1051", and AddAdvertisers(120) then adds
    // 1052 to 1120. The pattern matches none of the other names the tests use.
    const int64_t present = m_root->QueryValue("SELECT COUNT(*) FROM advertisers WHERE ad_name LIKE 'Ad 1%'").AsInt64();
    for (int i = static_cast<int>(present) + 1; i <= count; ++i) {
      // writer_id 0 marks rows written by the test itself rather than by a login.
      m_root->Execute("INSERT INTO advertisers (ad_name, writer_id) VALUES (?, 0)",
                      {"Ad " + std::to_string(1000 + i)});
    }
  }
};

// The steps share one database and run in order, each relying on the rows the earlier ones left.
// "ACME" and "acme" must collide with the stored "Acme", and ids that were never written answer
// NOT_FOUND from each command that takes one.
TEST_P(AdvertisersTest, WorkersCheckInOrderAndAnswerTheirCodes) {
  const struct {
    // The ids are assigned by the database, so each placeholder is swapped for the live id just
    // before its step runs.
    std::string query;  // "@acme" and "@beta" stand for the ids
    int32_t code;
  } steps[] = {
      {"AddAdvertiser?AdName=~", RC_ADVERTISER_NAME_EMPTY},
      {"AddAdvertiser?AdName=&AdDesc=d", RC_ADVERTISER_NAME_EMPTY},
      {"AddAdvertiser?AdName=%20%20&AdDesc=d", RC_ADVERTISER_NAME_EMPTY},
      {"AddAdvertiser?AdName=Acme", RC_ADVERTISER_ADDED},
      {"AddAdvertiser?AdName=ACME", RC_ADVERTISER_NAME_EXISTS},
      {"AddAdvertiser?AdName=Beta&AdDesc=b", RC_ADVERTISER_ADDED},
      {"UpdateAdvertiser?AdId=@acme&AdName=~", RC_ADVERTISER_NAME_EMPTY},
      {"UpdateAdvertiser?AdId=@beta&AdName=acme", RC_ADVERTISER_NAME_EXISTS},
      {"UpdateAdvertiser?AdId=@acme&AdName=Acme&AdDesc=first", RC_ADVERTISER_UPDATED},
      {"UpdateAdvertiser?AdId=4711&AdName=Ghost", RC_ADVERTISER_NOT_FOUND},
      {"DeleteAdvertiser?AdId=4711", RC_ADVERTISER_NOT_FOUND},
      {"ModifyAdvertiser?AdId=4711", RC_ADVERTISER_NOT_FOUND},
      {"UpdateAdvertiser?AdId=@beta&AdName=Beta", RC_ADVERTISER_UPDATED},
  };
  // Each step is copied before rewriting, so the table keeps its placeholders.
  for (const auto& step : steps) {
    std::string query = step.query;
    for (const std::string name : {"acme", "beta"}) {
      // Only the first occurrence of each placeholder is replaced, which is all a step holds.
      const size_t at = query.find("@" + name);
      if (at != std::string::npos) {
        // Replaces the "@" plus the name, five characters for both names. With Acme's id 7,
        // "UpdateAdvertiser?AdId=@acme&AdName=~" becomes "UpdateAdvertiser?AdId=7&AdName=~". AdId
        // runs only when a placeholder is found, so it never asks for Beta before Beta is added.
        query.replace(at, name.size() + 1, std::to_string(AdId(name == "acme" ? "Acme" : "Beta")));
      }
    }
    // The query is streamed on failure, so the failing step is named in the output.
    EXPECT_EQ(Box(Get(query, m_manager)->body), Expected(step.code)) << query;
  }

  // The audit columns name the writer and the time; an empty description is
  // NULL on add and cleared by an update.
  const std::string acme = "SELECT %s FROM advertisers WHERE ad_name='Acme'";
  // Fills the one "%s" of the template with a column name, so each check reads one column of
  // Acme's row.
  auto value = [&](const char* column) {
    std::string sql = acme;
    sql.replace(sql.find("%s"), 2, column);
    return m_root->QueryValue(sql);
  };
  // "first" comes from the last Acme update. The writer is the manager login that sent it, and
  // change_dt is the fixture clock's time.
  EXPECT_EQ(value("ad_desc").AsText(), "first");
  EXPECT_EQ(value("writer_id").AsLong(), m_managerId);
  EXPECT_EQ(value("change_dt").AsDate(), m_clock.Now());
  // Beta was added with "b", and its last update sent no AdDesc.
  EXPECT_TRUE(m_root->QueryValue("SELECT ad_desc FROM advertisers WHERE ad_name='Beta'").IsNull())
      << "an update with an empty description clears it";

  // Emptying the table lets the next add be checked alone. No AdDesc gives a NULL description,
  // write_dt is set, and change_dt stays NULL because nothing has updated the row.
  m_root->Execute("DELETE FROM advertisers");
  EXPECT_EQ(Box(Get("AddAdvertiser?AdName=Acme", m_manager)->body), Expected(RC_ADVERTISER_ADDED));
  EXPECT_TRUE(value("ad_desc").IsNull());
  EXPECT_EQ(value("write_dt").AsDate(), m_clock.Now());
  EXPECT_TRUE(value("change_dt").IsNull());

  // An advertiser with an order stays: the order would drop out of every
  // list.
  const std::string deleteAcme = "DeleteAdvertiser?AdId=" + std::to_string(AdId("Acme"));
  // The order is written directly against Acme's id, which is enough for the delete to be refused.
  m_root->Execute(
      "INSERT INTO orders (ad_id, order_name, order_paid, order_active, writer_id) VALUES (?, 'O', 0, 0, 0)",
      {AdId("Acme")});
  EXPECT_EQ(Box(Get(deleteAcme, m_manager)->body), Expected(RC_ADVERTISER_HAS_ORDERS));
  // A non-NULL ad_id means the refused delete left the row in place.
  EXPECT_FALSE(value("ad_id").IsNull());
  m_root->Execute("DELETE FROM orders");
  // With the order gone, the same command now deletes the row.
  EXPECT_EQ(Box(Get(deleteAcme, m_manager)->body), Expected(RC_ADVERTISER_DELETED));
  EXPECT_TRUE(value("ad_id").IsNull());
}

// A form posted again (a reload, or Back and Write) must not write twice: a
// posted write that succeeded is sent on to the list, which shows its
// result; a refused one answers with the form as posted.
TEST_P(AdvertisersTest, APostedWriteIsSentOnToItsResultARefusedOneKeepsTheForm) {
  // The command name travels in the posted body. AdId=-1 stands for a new record, as in the add
  // form.
  auto answer = Post("MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Acme&AdDesc=d", m_manager);
  EXPECT_EQ(answer->status.substr(0, 3), "303");
  // The redirect carries only a return code id. The list it leads to shows the message, so a
  // reload repeats a GET and not the write.
  EXPECT_EQ(answer->Header("Location").value_or(""), "/admin.dll?Advertiser?ReturnCodeId=1");
  auto shown = Get("Advertiser?ReturnCodeId=1", m_manager)->body;
  EXPECT_EQ(Box(shown), Expected(RC_ADVERTISER_ADDED));
  EXPECT_NE(shown.find("name=\"AdName\" value=\"\""), std::string::npos) << "the empty add form";
  EXPECT_NE(shown.find(">Acme<"), std::string::npos);

  // The same post sent again hits the name check. It answers 200 with the form, and the count
  // below proves that nothing was written twice.
  answer = Post("MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Acme&AdDesc=again", m_manager);
  EXPECT_EQ(answer->status.substr(0, 3), "200");
  EXPECT_EQ(Box(answer->body), Expected(RC_ADVERTISER_NAME_EXISTS));
  EXPECT_NE(answer->body.find("name=\"AdDesc\" value=\"again\""), std::string::npos) << "the posted form";
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM advertisers").AsLong(), 1);

  const std::string id = std::to_string(AdId("Acme"));
  answer = Post("MfcISAPICommand=DeleteAdvertiser&AdId=" + id, m_manager);
  // A successful delete is redirected too, with its own return code id.
  EXPECT_EQ(answer->Header("Location").value_or(""), "/admin.dll?Advertiser?ReturnCodeId=3");
}

// Here the writes are sent as GETs, so the page of the command itself is checked.
TEST_P(AdvertisersTest, AWriteShowsTheEmptyFormAfterSuccessAndThePostedOneAfterFailure) {
  // After a successful add, the form is reset for the next add. "(AutoNumber)" stands where the
  // new id will go.
  auto page = Get("AddAdvertiser?AdName=Acme&AdDesc=d", m_manager)->body;
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"AddAdvertiser\""), std::string::npos);
  EXPECT_NE(page.find("id=\"AdIdTitle\">(AutoNumber)<"), std::string::npos);
  EXPECT_NE(page.find("name=\"AdName\" value=\"\""), std::string::npos);

  // The lowercase name collides with "Acme". The refused form echoes both posted fields so the
  // operator can correct them.
  page = Get("AddAdvertiser?AdName=acme&AdDesc=posted", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ADVERTISER_NAME_EXISTS));
  EXPECT_NE(page.find("name=\"AdName\" value=\"acme\""), std::string::npos);
  EXPECT_NE(page.find("name=\"AdDesc\" value=\"posted\""), std::string::npos);

  const std::string id = std::to_string(AdId("Acme"));
  // Opening a record writes nothing, so there is no message box. The form switches to the update
  // command, shows the id and offers a Cancel link back to the list.
  page = Get("ModifyAdvertiser?AdId=" + id, m_manager)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"UpdateAdvertiser\""), std::string::npos);
  EXPECT_NE(page.find("id=\"AdIdTitle\">" + id + "<"), std::string::npos);
  EXPECT_NE(page.find("name=\"AdDesc\" value=\"d\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/admin.dll?Advertiser\">Cancel</a>"), std::string::npos);
}

TEST_P(AdvertisersTest, NamesThatLookLikeMarkupOrPlaceholdersStayLiteral) {
  // The name mixes a quote, an ampersand, a tag and brace placeholders. shown is its HTML-escaped
  // form; the braces pass escaping unchanged and must not be filled in as template fields.
  const std::string name = "O'Neil & <script>{RecordCount}{AdDesc}\"";
  const std::string shown = "O&#39;Neil &amp; &lt;script&gt;{RecordCount}{AdDesc}&quot;";
  // The URL-encoded spelling of name. AdDesc carries another placeholder that must be stored and
  // shown as typed.
  EXPECT_EQ(Box(Get("AddAdvertiser?AdName=O%27Neil+%26+%3Cscript%3E%7BRecordCount%7D%7BAdDesc%7D%22&AdDesc={AdName}",
                    m_manager)
                    ->body),
            Expected(RC_ADVERTISER_ADDED));
  // Confirms the description was stored literally, not expanded.
  EXPECT_EQ(m_root->QueryValue("SELECT ad_desc FROM advertisers WHERE ad_name=?", {name}).AsText(), "{AdName}");
  // The same name again is found, quote and all.
  EXPECT_EQ(Box(Get("AddAdvertiser?AdName=O%27Neil+%26+%3Cscript%3E%7BRecordCount%7D%7BAdDesc%7D%22", m_manager)->body),
            Expected(RC_ADVERTISER_NAME_EXISTS));

  // On the list, the name is escaped in its cell and the description placeholder stays literal. No
  // raw tag appears anywhere.
  auto page = Get("Advertiser", m_manager)->body;
  EXPECT_NE(page.find("<td class=\"name\">" + shown + "</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"description\">{AdName}</td>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // The edit form escapes the name inside the attribute value too.
  page = Get("ModifyAdvertiser?AdId=" + std::to_string(AdId(name)), m_manager)->body;
  EXPECT_NE(page.find("name=\"AdName\" value=\"" + shown + "\""), std::string::npos);
  EXPECT_NE(page.find("name=\"AdDesc\" value=\"{AdName}\""), std::string::npos);
}

// Checks the layout before any row exists.
TEST_P(AdvertisersTest, ListPagesByFiftyFromThePosition) {
  EXPECT_EQ(Get("Advertiser", m_manager)->body.find("<section class=\"list"), std::string::npos)
      << "no advertiser, no list part";

  // Each case gives a total, a start position, the rows shown and the four link targets. With 120
  // rows at 51, Next is 101 and Last is 71, since 120-50+1 = 71 shows the final 50 rows. At 101
  // only rows 101 to 120 remain, so Next and Last hide.
  const struct {
    int rows;
    int32_t position;
    size_t shown;
    const char* first;  // the four links, "" when hidden
    const char* prev;
    const char* next;
    const char* last;
  } cases[] = {
      {50, 1, 50, "", "", "", ""},
      {51, 1, 50, "", "", "51", "2"},
      {120, 51, 50, "1", "1", "101", "71"},
      {120, 101, 20, "1", "51", "", ""},
  };
  for (const auto& c : cases) {
    // Rows accumulate across cases: 50, then 51, then 120, with the fourth case adding none.
    AddAdvertisers(c.rows);
    const auto answer = Get("Advertiser?Position=" + std::to_string(c.position), m_manager);
    const std::string& page = answer->body;
    EXPECT_EQ(CountOf(page, "<td class=\"name\">"), c.shown) << c.rows;
    const std::pair<const char*, const char*> links[] = {
        {"First", c.first}, {"Previous", c.prev}, {"Next", c.next}, {"Last", c.last}};
    for (const auto& [label, value] : links) {
      // A hidden link keeps its label but gets display:none and href "#". A shown one points at
      // its position.
      const std::string link = std::string(value).empty()
                                   ? std::string("style=\"display:none\" href=\"#\">") + label
                                   : "style=\"display:inline\" href=\"/admin.dll?Advertiser?Position=" +
                                         std::string(value) + "\">" + label;
      EXPECT_NE(page.find(link), std::string::npos) << c.rows << " " << link;
    }
    // The "From X of N" span is visible only when the rows exceed one page of 50.
    EXPECT_NE(page.find(std::string("style=\"display:") + (c.rows > 50 ? "inline" : "none") + "\">From " +
                        std::to_string(c.position) + " of " + std::to_string(c.rows) + "</span>"),
              std::string::npos)
        << c.rows;
    // In these in-range cases the past-end notice is present but hidden.
    EXPECT_NE(page.find("<span class=\"past-end\" style=\"display:none\">"), std::string::npos) << c.rows;
    // The list remembers its position in AdvertPos and records itself as the last step. Both are
    // checked by exact header text.
    EXPECT_NE(answer->headers.find("Set-Cookie: AdvertPos=" + std::to_string(c.position) + "; path=/;\r\n"),
              std::string::npos);
    EXPECT_NE(answer->headers.find("Set-Cookie: LastStep=Advertiser; path=/;\r\n"), std::string::npos);
  }
  // Past the last row, at a position typed or kept in the cookie while the
  // end rows went, the list keeps its frame, says that it ends before that
  // row, and Previous leads to its last rows, not to another empty page.
  for (const auto& [query, cookie] : {std::pair{"Advertiser?Position=121", ""},
                                      std::pair{"Advertiser", "; AdvertPos=171"},
                                      std::pair{"Advertiser", "; AdvertPos=500"}}) {
    // Previous must point at 71, the last full page of 120 rows, rather than 50 back from the
    // requested position.
    const std::string past = Get(query, m_manager + cookie)->body;
    EXPECT_EQ(CountOf(past, "<td class=\"name\">"), 0u) << query << cookie;
    EXPECT_NE(past.find("style=\"display:inline\" href=\"/admin.dll?Advertiser?Position=1\">First"), std::string::npos)
        << query << cookie;
    EXPECT_NE(past.find("style=\"display:inline\" href=\"/admin.dll?Advertiser?Position=71\">Previous"),
              std::string::npos)
        << query << cookie;
    EXPECT_NE(past.find("<span class=\"past-end\" style=\"display:inline\">The list ends before row "),
              std::string::npos)
        << query << cookie;
  }
  // 71 is the last position that still fills a page: rows 71 to 120.
  EXPECT_EQ(CountOf(Get("Advertiser?Position=71", m_manager)->body, "<td class=\"name\">"), 50u);

  // The other commands show the list at the cookie's position.
  const std::string page = Get("ModifyAdvertiser?AdId=1", m_manager + "; AdvertPos=101")->body;
  EXPECT_EQ(CountOf(page, "<td class=\"name\">"), 20u);

  // A list template without its row markers shows no list part rather than
  // its placeholders.
  std::ofstream(m_root->WebDir() + "/Template/Admin/English/Lists/Advert.htm")
      << "<table class=\"list\"><tr><td>{AdName}</td></tr></table>{RecordCount}{FirstHref}";
  const std::string unmarked = Get("Advertiser?Position=1", m_manager)->body;
  EXPECT_EQ(unmarked.find("{"), std::string::npos) << unmarked;
  EXPECT_EQ(unmarked.find("<table class=\"list\">"), std::string::npos);
}

// Three logins on top of the global manager: one with manage on a single advertiser, one with read
// on it, and one with no grant.
TEST_P(AdvertisersTest, RightsDecideWhatTheCallerSeesAndMayChange) {
  AddAdvertisers(3);
  const int32_t one = AdId("Ad 1002");
  const int32_t opsId = AddLogin("ops", "pw");
  // The grant names one advertiser, so ops's rights cover "Ad 1002" alone.
  Grant(opsId, PERM_TYPE_ADVERTISERS, one, qvObjectTypeAdvertiser, PERM_MANAGE);
  const int32_t readerId = AddLogin("reader", "pw");
  Grant(readerId, PERM_TYPE_ADVERTISERS, one, qvObjectTypeAdvertiser, PERM_READ);
  AddLogin("plain", "pw");
  const std::string ops = SessionOf("ops");
  const std::string reader = SessionOf("reader");
  const std::string plain = SessionOf("plain");

  // Manage on one advertiser: that one alone, editable, and no add form.
  auto page = Get("Advertiser", ops)->body;
  // Only the granted row appears, with its edit link. The add form is missing because this right
  // is not global.
  EXPECT_EQ(CountOf(page, "<td class=\"name\">"), 1u);
  EXPECT_NE(page.find("href=\"/admin.dll?ModifyAdvertiser?AdId=" + std::to_string(one) + "\""), std::string::npos);
  EXPECT_EQ(page.find("<form class=\"record advertiser\""), std::string::npos);
  EXPECT_EQ(Box(Get("AddAdvertiser?AdName=New", ops)->body), Expected(RC_NO_PERMISSION));
  // The granted row may be renamed; an ungranted one is refused even though its id is valid.
  EXPECT_EQ(Box(Get("UpdateAdvertiser?AdId=" + std::to_string(one) + "&AdName=Mine", ops)->body),
            Expected(RC_ADVERTISER_UPDATED));
  EXPECT_EQ(Box(Get("UpdateAdvertiser?AdId=" + std::to_string(AdId("Ad 1001")) + "&AdName=Theirs", ops)->body),
            Expected(RC_NO_PERMISSION));

  // Read on one advertiser: the row read only, no form, no writes.
  page = Get("Advertiser", reader)->body;
  // The read right marks the row read only, and opening it shows neither a message nor a form.
  EXPECT_EQ(CountOf(page, "<td class=\"name\">"), 1u);
  EXPECT_EQ(CountOf(page, "</div>Read only</td>"), 1u);
  EXPECT_EQ(page.find("<form class=\"record advertiser\""), std::string::npos);
  page = Get("ModifyAdvertiser?AdId=" + std::to_string(one), reader)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("<form class=\"record advertiser\""), std::string::npos);
  // A write with read alone is refused, like one without any right.
  EXPECT_EQ(Box(Get("DeleteAdvertiser?AdId=" + std::to_string(one), reader)->body), Expected(RC_NO_PERMISSION));

  // No rights, or nobody: the frame and -80 only.
  for (const std::string& cookies : {plain, std::string()}) {
    page = Get("Advertiser", cookies)->body;
    EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION));
    EXPECT_EQ(page.find("<section class=\"list"), std::string::npos);
  }
  // Three rows remain, so none of the refused adds or deletes took effect.
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM advertisers").AsLong(), 3);
}

TEST_P(AdvertisersTest, PickerOffersTheAdvertisersTheCallerMaySee) {
  // The picker is built through a running command for the caller, outside a page request.
  auto empty = Begin(m_manager);
  EXPECT_EQ(m_advertisers->GetAdvertiserSelect(empty->Request(), -1, 1, 255), "") << "no advertiser, no picker";
  // Resetting ends this command's request scope before the next one begins.
  empty.reset();

  AddAdvertisers(2);
  // A name with braces and a tag checks that options are escaped and never filled in.
  m_root->Execute("INSERT INTO advertisers (ad_name, writer_id) VALUES ('{None} <b>', 0)");
  const int32_t first = AdId("Ad 1001");
  const int32_t odd = AdId("{None} <b>");
  auto command = Begin(m_manager);
  // Names cut to 4 characters keep their ends, which tell them apart.
  EXPECT_EQ(m_advertisers->GetAdvertiserSelect(command->Request(), first, 1, 4),
            "<SELECT NAME=AdId SIZE=1><OPTION VALUE=-1> </OPTION><OPTION VALUE=" + std::to_string(first) +
                " TITLE=\"Ad 1001\" SELECTED>Ad\u2026" "1</OPTION><OPTION VALUE=" + std::to_string(AdId("Ad 1002")) +
                " TITLE=\"Ad 1002\">Ad\u2026" "2</OPTION><OPTION VALUE=" + std::to_string(odd) +
                " TITLE=\"{None} &lt;b&gt;\">{N\u2026&gt;</OPTION></SELECT>");
  const std::string all = m_advertisers->GetAdvertiserSelect(command->Request(), -1, 1, 255);
  // The offset 25 is the length of "<SELECT NAME=AdId SIZE=1>", so the blank option, selected for
  // -1, comes first.
  EXPECT_EQ(all.find("<OPTION VALUE=-1 SELECTED> </OPTION>"), 25u) << all;
  // At 255 the name fits whole, and the expected output below carries no TITLE.
  EXPECT_NE(all.find(">{None} &lt;b&gt;</OPTION>"), std::string::npos) << all;
  command.reset();

  const int32_t opsId = AddLogin("ops", "pw");
  // Read on the odd advertiser alone is enough to offer it, and it is the only one offered.
  Grant(opsId, PERM_TYPE_ADVERTISERS, odd, qvObjectTypeAdvertiser, PERM_READ);
  command = Begin(SessionOf("ops"));
  EXPECT_EQ(m_advertisers->GetAdvertiserSelect(command->Request(), -1, 1, 255),
            "<SELECT NAME=AdId SIZE=1><OPTION VALUE=-1 SELECTED> </OPTION><OPTION VALUE=" + std::to_string(odd) +
                ">{None} &lt;b&gt;</OPTION></SELECT>");
}

TEST_P(AdvertisersTest, DatabaseFailuresAreCodesNeverANameFree) {
  auto command = Begin(m_manager);
  // A name check that cannot ask answers with the failure, so that a
  // broken database never lets a duplicate in.
  const CTableDef broken{"advertisers", "ad_id", "no_such_column", RC_ADVERTISER_NOT_FOUND,
                         RC_ADVERTISER_NAME_EXISTS};
  const int32_t code = CRecordTable(command->scope.Context(), broken).CheckName("Acme", -1);
  EXPECT_LT(code, 0);
  EXPECT_NE(code, RC_ADVERTISER_NAME_EXISTS);
  EXPECT_NE(code, RC_NO_CONTEXT);
  // Nor does a key check that cannot ask pass for a missing row, or for one
  // that is there.
  const CTableDef brokenKey{"advertisers", "no_such_column", "ad_name", RC_ADVERTISER_NOT_FOUND,
                            RC_ADVERTISER_NAME_EXISTS};
  // Likewise, a failed key query must not read as a missing row or as one that exists.
  const int32_t exists = CRecordTable(command->scope.Context(), brokenKey).CheckExists(1);
  EXPECT_LT(exists, 0);
  EXPECT_NE(exists, RC_ADVERTISER_NOT_FOUND);
  EXPECT_NE(exists, RC_NO_CONTEXT);
  command.reset();

  // A write the database refuses says what failed, with the code of the
  // failure's log line.
  m_root->Execute("CREATE UNIQUE INDEX advertisers_one_desc ON advertisers (ad_desc)");
  ASSERT_EQ(Box(Get("AddAdvertiser?AdName=One&AdDesc=Same", m_manager)->body), Expected(RC_ADVERTISER_ADDED));
  // The provider decides which numbers the message and the log line must carry.
  const bool postgres = m_root->Provider() == "PostgreSQL";
  const std::string logged = postgres ? "3505685" : "2067";
  EXPECT_EQ(Box(Get("AddAdvertiser?AdName=Two&AdDesc=Same", m_manager)->body),
            "-Not written: another record already has this value. (" +
                std::string(postgres ? "PostgreSQL error 3505685, SQLSTATE 23505" : "SQLite error 2067") + ")");
  EXPECT_NE(LogText().find(" Error: " + logged + " Msg: "), std::string::npos) << LogText();

  // Any other failed write names the failure too, with the posted form.
  m_root->Execute("ALTER TABLE advertisers RENAME TO advertisers_gone");
  const std::string page = Get("AddAdvertiser?AdName=Acme", m_manager)->body;
  const std::string box = Box(page);
  EXPECT_EQ(box.rfind("-The database failed. (", 0), 0u) << box;
  EXPECT_NE(page.find("name=\"AdName\" value=\"Acme\""), std::string::npos);
}

// Instantiates the TEST_P suite through the project's database test macro. The Provider() check in
// the failure test is what lets one body run on different providers.
VELMORA_INSTANTIATE_DB_TEST(AdvertisersTest);

}  // namespace
}  // namespace velmora::admin_testing
