// The order pages through the extension's dispatch on a real database of
// each provider: the workers' checks in their order and their codes, the
// NULL description and the flags, the caller's rights on orders and on the
// advertiser an order goes to, the list's links, and the logon's landing.
#include <gtest/gtest.h>

#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class OrdersTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    m_acme = AddAdvertiser("Acme");
    m_beta = AddAdvertiser("Beta");
  }
  int32_t AddAdvertiser(const std::string& name) {
    m_root->Execute("INSERT INTO advertisers (ad_name, writer_id) VALUES (?, 0)", {name});
    return m_root->QueryValue("SELECT ad_id FROM advertisers WHERE ad_name=?", {name}).AsLong();
  }
  int32_t OrderId(const std::string& name) {
    return m_root->QueryValue("SELECT order_id FROM orders WHERE order_name=?", {name}).AsLong();
  }
  CDbValue Column(const std::string& order, const std::string& column) {
    return m_root->QueryValue("SELECT " + column + " FROM orders WHERE order_name=?", {order});
  }
  // "@acme", "@beta" and "@spring" in a query stand for the ids.
  std::string Ids(std::string query) {
    const std::pair<std::string, int32_t> names[] = {
        {"@acme", m_acme}, {"@beta", m_beta}, {"@spring", OrderId("Spring")}};
    for (const auto& [name, id] : names) {
      for (size_t at; (at = query.find(name)) != std::string::npos;) query.replace(at, name.size(), std::to_string(id));
    }
    return query;
  }

  int32_t m_acme = 0;
  int32_t m_beta = 0;
};

TEST_P(OrdersTest, WorkersCheckInOrderAndAnswerTheirCodes) {
  const struct {
    std::string query;
    int32_t code;
  } steps[] = {
      {"AddOrder?OrderName=~&AdId=4711", RC_ORDER_NAME_EMPTY},
      {"AddOrder?OrderName=Spring", RC_ORDER_ADVERTISER_MISSING},
      {"AddOrder?OrderName=Spring&AdId=4711", RC_ORDER_ADVERTISER_MISSING},
      {"AddOrder?OrderName=Spring&AdId=@acme&OrderPaid=on&OrderActive=ON", RC_ORDER_ADDED},
      {"AddOrder?OrderName=SPRING&AdId=4711", RC_ORDER_NAME_EXISTS},
      {"AddOrder?OrderName=Autumn&AdId=@beta&OrderDesc=d&OrderActive=on", RC_ORDER_ADDED},
      {"UpdateOrder?OrderId=@spring&OrderName=&AdId=-1", RC_ORDER_NAME_EMPTY},
      {"UpdateOrder?OrderId=4711&OrderName=~", RC_ORDER_NAME_EMPTY},
      {"UpdateOrder?OrderId=@spring&OrderName=autumn&AdId=-1", RC_ORDER_NAME_EXISTS},
      {"UpdateOrder?OrderId=@spring&OrderName=Spring&AdId=-1", RC_ORDER_ADVERTISER_MISSING},
      {"UpdateOrder?OrderId=@spring&OrderName=Spring&AdId=4711", RC_ORDER_ADVERTISER_MISSING},
      {"UpdateOrder?OrderId=4711&OrderName=Ghost&AdId=@acme", RC_ORDER_NOT_FOUND},
      {"UpdateOrder?OrderId=@spring&OrderName=Spring&AdId=@beta&OrderDesc=first&OrderActive=on",
       RC_ORDER_UPDATED},
      {"DeleteOrder?OrderId=4711", RC_ORDER_NOT_FOUND},
      {"ModifyOrder?OrderId=4711", RC_ORDER_NOT_FOUND},
  };
  for (const auto& step : steps) {
    const std::string query = Ids(step.query);
    EXPECT_EQ(Box(Get(query, m_manager)->body), Expected(step.code)) << query;
  }
  // Paid only for "on" exactly; the description NULL when empty.
  EXPECT_EQ(Column("Autumn", "order_paid").AsLong(), 0);
  EXPECT_EQ(Column("Autumn", "order_active").AsLong(), -1);
  EXPECT_EQ(Column("Autumn", "order_desc").AsText(), "d");
  EXPECT_EQ(Column("Spring", "ad_id").AsLong(), m_beta);
  EXPECT_EQ(Column("Spring", "order_desc").AsText(), "first");
  EXPECT_EQ(Column("Spring", "order_paid").AsLong(), 0) << "the update did not tick Paid";
  EXPECT_EQ(Column("Spring", "order_active").AsLong(), -1);
  EXPECT_EQ(Column("Spring", "writer_id").AsLong(), m_managerId);
  EXPECT_EQ(Column("Spring", "change_dt").AsDate(), m_clock.Now());

  EXPECT_EQ(Box(Get(Ids("UpdateOrder?OrderId=@spring&OrderName=Spring&AdId=@beta&OrderPaid=on"), m_manager)->body),
            Expected(RC_ORDER_UPDATED));
  EXPECT_TRUE(Column("Spring", "order_desc").IsNull()) << "an update with an empty description clears it";
  EXPECT_EQ(Column("Spring", "order_paid").AsLong(), -1);
  EXPECT_EQ(Column("Spring", "order_active").AsLong(), 0);

  // An order is not deleted while it has a campaign, which would lose its
  // order; without, its own weights go with it.
  m_root->Execute(Ids("INSERT INTO campaigns (zone_id, order_id, camp_type_id, camp_sub_zones_active, "
                      "camp_impr_count, writer_id) VALUES (1, @spring, 10, 0, 0, 0)"));
  m_root->Execute(Ids("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                      "VALUES (@spring, 3, 1, 5, 0), (@spring, 2, 1, 5, 0)"));
  EXPECT_EQ(Box(Get(Ids("DeleteOrder?OrderId=@spring"), m_manager)->body), Expected(RC_ORDER_HAS_CAMPAIGNS));
  EXPECT_FALSE(Column("Spring", "order_id").IsNull());
  m_root->Execute("DELETE FROM campaigns");
  EXPECT_EQ(Box(Get(Ids("DeleteOrder?OrderId=@spring"), m_manager)->body), Expected(RC_ORDER_DELETED));
  EXPECT_TRUE(Column("Spring", "order_id").IsNull());
  EXPECT_EQ(m_root->QueryValue("SELECT object_type_id FROM banner_weights").AsLong(), 2)
      << "the order's weights went, the campaign's of the same number stayed";
}

TEST_P(OrdersTest, FormsShowTheBlankOrderThePostedOneAndTheLoadedOne) {
  auto page = Get("Order", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_NE(page.find("name=\"OrderActive\" CHECKED>"), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderPaid\">"), std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=-1 SELECTED> </OPTION>"), std::string::npos);

  page = Get("AddOrder?OrderName=Spring&OrderDesc=posted&OrderPaid=on", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ORDER_ADVERTISER_MISSING));
  EXPECT_NE(page.find("name=\"OrderName\" value=\"Spring\""), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderPaid\" CHECKED>"), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderActive\">"), std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=-1 SELECTED> </OPTION>"), std::string::npos);

  page = Get(Ids("AddOrder?OrderName=Spring&AdId=@acme&OrderPaid=on"), m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ORDER_ADDED));
  EXPECT_NE(page.find("id=\"OrderIdTitle\">(AutoNumber)<"), std::string::npos) << "the empty add form again";
  EXPECT_NE(page.find("name=\"OrderActive\" CHECKED>"), std::string::npos);

  page = Get(Ids("ModifyOrder?OrderId=@spring&ReturnCodeId=5"), m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ORDER_UPDATED));
  EXPECT_NE(page.find(Ids("id=\"OrderIdTitle\">@spring<")), std::string::npos);
  EXPECT_NE(page.find(Ids("<OPTION VALUE=@acme SELECTED>Acme</OPTION>")), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderPaid\" CHECKED>"), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderActive\">"), std::string::npos);

  // A missing order: its id in an update form with the rest blank.
  page = Get("ModifyOrder?OrderId=4711", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ORDER_NOT_FOUND));
  EXPECT_NE(page.find("id=\"OrderIdTitle\">4711<"), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderName\" value=\"\""), std::string::npos);
  EXPECT_NE(page.find("name=\"OrderActive\" CHECKED>"), std::string::npos);
}

TEST_P(OrdersTest, RightsDecideTheFormTheLinksAndTheAdvertiserAnOrderGoesTo) {
  m_root->Execute(Ids("INSERT INTO orders (ad_id, order_name, order_paid, order_active, writer_id) VALUES "
                      "(@beta, 'Autumn', -1, -1, 0), (@acme, 'Spring', 0, -1, 0), (4711, 'Orphan', 0, 0, 0)"));
  // Manages Acme and so its orders; sees nothing of Beta.
  const int32_t clerk = AddLogin("clerk", "pw");
  Grant(clerk, PERM_TYPE_ADVERTISERS, m_acme, qvObjectTypeAdvertiser, PERM_MANAGE);
  const std::string session = SessionOf("clerk");

  auto page = Get("Order", session)->body;
  EXPECT_EQ(page.find("name=\"MfcISAPICommand\""), std::string::npos) << "no add form";
  // Each row's links follow the caller's own lists: its orders to change,
  // its advertisers to see (ids that differ, so that neither stands in for
  // the other).
  ASSERT_NE(OrderId("Spring"), m_acme);
  EXPECT_NE(page.find(Ids("?ModifyOrder?OrderId=@spring\">Modify")), std::string::npos);
  EXPECT_NE(page.find(Ids("?ModifyAdvertiser?AdId=@acme\">Acme</a>")), std::string::npos);
  EXPECT_EQ(page.find("Autumn"), std::string::npos);
  EXPECT_EQ(Box(Get(Ids("AddOrder?OrderName=New&AdId=@acme"), session)->body), Expected(RC_NO_PERMISSION));

  // Moving the order to an advertiser the clerk cannot see is refused and
  // leaves the row.
  EXPECT_EQ(Box(Get(Ids("UpdateOrder?OrderId=@spring&OrderName=Spring&AdId=@beta"), session)->body),
            Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Column("Spring", "ad_id").AsLong(), m_acme);
  EXPECT_EQ(Box(Get(Ids("UpdateOrder?OrderId=@spring&OrderName=Spring2&AdId=@acme"), session)->body),
            Expected(RC_ORDER_UPDATED));
  // A manager of the one order, without rights on its advertiser, may keep
  // it there but not move it.
  const int32_t orderClerk = AddLogin("orderclerk", "pw");
  Grant(orderClerk, PERM_TYPE_ORDERS, OrderId("Autumn"), qvObjectTypeOrder, PERM_MANAGE);
  const std::string autumn =
      "UpdateOrder?OrderId=" + std::to_string(OrderId("Autumn")) + "&OrderName=Autumn2&OrderPaid=on";
  EXPECT_EQ(Box(Get(Ids(autumn + "&AdId=@acme"), SessionOf("orderclerk"))->body), Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Box(Get(Ids(autumn + "&AdId=@beta"), SessionOf("orderclerk"))->body), Expected(RC_ORDER_UPDATED));
  // Its list shows the order to change and, with no right on Beta, Beta's
  // name without a link.
  ASSERT_NE(OrderId("Autumn2"), m_beta);
  page = Get("Order", SessionOf("orderclerk"))->body;
  EXPECT_NE(page.find("?ModifyOrder?OrderId=" + std::to_string(OrderId("Autumn2")) + "\">Modify"), std::string::npos);
  EXPECT_EQ(page.find(Ids("?ModifyAdvertiser?AdId=@beta")), std::string::npos);

  // The manager sees every order with an advertiser, the advertisers as
  // links; the orphan is only in the picker.
  page = Get("Order", m_manager)->body;
  EXPECT_NE(page.find("Autumn2"), std::string::npos);
  EXPECT_EQ(page.find("<td class=\"name\">Orphan"), std::string::npos);
  EXPECT_NE(page.find(Ids("?ModifyAdvertiser?AdId=@beta\">Beta</a>")), std::string::npos);
  EXPECT_NE(page.find("<td class=\"paid\"><IMG SRC=\"Img/Yes.gif\">"), std::string::npos);
  auto command = Begin(m_manager);
  EXPECT_NE(m_orders->GetOrderSelect(command->Request(), -1, 1, 255).find(">Orphan</OPTION>"), std::string::npos);
  command.reset();

  // A reader of all orders: read links only, and no form on the order page.
  AddLogin("reader", "pw", PERM_READ);
  page = Get("Order", SessionOf("reader"))->body;
  EXPECT_NE(page.find("class=\"read\" style=\"display:block\""), std::string::npos);
  EXPECT_EQ(page.find("class=\"links\" style=\"display:block\""), std::string::npos);
  page = Get(Ids("ModifyOrder?OrderId=") + std::to_string(OrderId("Autumn2")), SessionOf("reader"))->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("name=\"MfcISAPICommand\""), std::string::npos);
}

TEST_P(OrdersTest, TheLogonLandsOnTheOrderListWithItsMessage) {
  EXPECT_EQ(Box(Get("Order?ReturnCodeId=38", m_manager)->body), Expected(RC_LOGON_OK));
  EXPECT_EQ(Box(Get("Order", m_manager)->body), "");
  AddLogin("nobody", "pw");
  EXPECT_EQ(Box(Get("Order", SessionOf("nobody"))->body), Expected(RC_NO_PERMISSION));
}

}  // namespace

VELMORA_INSTANTIATE_DB_TEST(OrdersTest);

}  // namespace velmora::admin_testing
