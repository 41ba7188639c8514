// A fixture for tests of administration commands on a real database of
// each provider: the test root (admin_test_support.h), the extension, a
// fixed clock, the Administrator's session, and a recording RPC server that
// stands for the service when a test starts it; and a reader of derived-table
// rows. Tests only.
#ifndef VELMORA_ADMIN_CORE_TESTING_COMMAND_TEST_SUPPORT_H_
#define VELMORA_ADMIN_CORE_TESTING_COMMAND_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/log/clock.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/rpc/velmora_rpc_test_support.h"

namespace velmora::admin_testing {

// The cookie of the Administrator's session (login 0, full rights).
inline constexpr const char* kAdminSessionCookie = "SessionId=admin-session";

using CRowSet = std::set<std::pair<int32_t, int32_t>>;

// The two integer columns of every row of `sql` on the root's database.
inline CRowSet ReadRowPairs(CAdminTestRoot& root, const std::string& sql) {
  CAdoConnection connection;
  CAdoRecordset recordset(&connection);
  CRowSet rows;
  EXPECT_TRUE(connection.SetProvider(root.Provider()) && connection.Open(root.ConnectionString()) &&
              recordset.Open(sql, CDbParams{}, &connection, adOpenForwardOnly, adLockReadOnly))
      << sql;
  for (; recordset.IsOpen() && !recordset.IsEOF(); recordset.MoveNext()) {
    CDbValue first;
    CDbValue second;
    recordset.GetFieldValue(0, &first);
    recordset.GetFieldValue(1, &second);
    rows.emplace(first.AsLong(), second.AsLong());
  }
  return rows;
}

class CAdminCommandTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    SetClock(&m_clock);
    m_root = std::make_unique<CAdminTestRoot>(GetParam());
    m_root->Execute(
        "INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
        {SessionKey("admin-session"), CDbValue(m_clock.Now())});
    m_extension = std::make_unique<CAdminExtension>();
  }
  void TearDown() override {
    m_service.reset();
    m_calls.reset();
    m_extension.reset();
    m_root.reset();
    SetClock(nullptr);
  }

  // A whole request through the extension's dispatch, with a Cookie header
  // when `cookie` is not empty.
  std::unique_ptr<CFakeRequest> Run(const std::string& query, const std::string& cookie = {}) {
    auto request = std::make_unique<CFakeRequest>(query);
    request->variables["QUERY_STRING"] = query;
    if (!cookie.empty()) request->variables["HTTP_COOKIE"] = cookie;
    m_extension->HttpExtensionProc(request.get());
    return request;
  }

  // The service: an RPC server in this process, exported through the test
  // root, that records the calls and answers each with its opnum.
  void StartService() {
    m_calls = std::make_unique<CRecordingHandler>();
    m_service = std::make_unique<CVelmoraRpcServer>(m_calls.get(), [](const std::string&) {});
    ASSERT_EQ(m_service->RpcServerStartup(), 0);
  }
  std::vector<uint16_t> CalledOpnums() {
    std::vector<uint16_t> opnums;
    if (m_calls == nullptr) return opnums;
    for (const CRecordedCall& call : m_calls->Calls()) opnums.push_back(call.opnum);
    return opnums;
  }

  CRowSet Rows(const std::string& sql) { return ReadRowPairs(*m_root, sql); }

  void AddPage(int32_t pageId, CDbValue masterId) {
    const std::string name = "page" + std::to_string(pageId);
    m_root->Execute(
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
        "VALUES (?, ?, 1, ?, ?)",
        {pageId, std::move(masterId), name, name});
  }
  void AddPagePosition(int32_t positionId) {
    m_root->Execute(
        "INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
        "page_position_height) VALUES (?, ?, 468, 60)",
        {positionId, "position" + std::to_string(positionId)});
  }
  void AddZone(int32_t zoneId, int32_t pageId, int32_t positionId, int masterZonesActive) {
    const std::string name = "zone" + std::to_string(zoneId);
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active) VALUES (?, ?, ?, ?, ?, ?)",
        {zoneId, pageId, positionId, name, name, masterZonesActive});
  }
  void AddCampaign(int32_t campId, int32_t zoneId, int subZonesActive) {
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_impr_count) VALUES (?, ?, 1, 50, ?, 0)",
        {campId, zoneId, subZonesActive});
  }

  CFixedClock m_clock{CDateTime::FromParts(2026, 3, 9, 10, 30, 0)};
  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CAdminExtension> m_extension;
  std::unique_ptr<CRecordingHandler> m_calls;  // outlives m_service
  std::unique_ptr<CVelmoraRpcServer> m_service;
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_CORE_TESTING_COMMAND_TEST_SUPPORT_H_
