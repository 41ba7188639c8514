/*
 * Each test gets a fresh registry in its own temporary directory, which TearDown removes. One test
 * does a full round trip: export, lookup, the raw stored string, and unexport done twice. The
 * other feeds values that cannot be used and a store that cannot be written, and checks which
 * status code each one maps to.
 */
#include "platform/rpc/rpc_name_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

class RpcNameServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rpc_ns.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer. On
    // failure it returns null and SetUp stops.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(RpcNameServiceTest, ExportLookupUnexport) {
  CRegistry registry(m_dir + "/registry");
  const std::vector<CRpcBinding> exported = {LocalBinding("Velmora"), TcpBinding("adsrv", "4750")};
  std::vector<CRpcBinding> found;
  // Before any export, the lookup must report a missing entry, not an unavailable store.
  EXPECT_EQ(NsLookupBindings(registry, "/.:/Velmora", &found), kRpcEntryNotFound);

  ASSERT_EQ(NsExportBindings(registry, "/.:/Velmora", exported), kRpcOk);
  ASSERT_EQ(NsLookupBindings(registry, "/.:/Velmora", &found), kRpcOk);
  EXPECT_EQ(found, exported);
  std::string raw;
  ASSERT_EQ(registry.ReadString(RegHive::kLocalMachine, kNameServiceKey, "/.:/Velmora", &raw),
            RegStatus::kOk);
  // The stored form is the binding strings joined by ";" in export order, which is what a
  // hand-written entry must match.
  EXPECT_EQ(raw, "ncalrpc:Velmora;ncacn_ip_tcp:adsrv[4750]");

  ASSERT_EQ(NsUnexportBindings(registry, "/.:/Velmora"), kRpcOk);
  EXPECT_EQ(NsLookupBindings(registry, "/.:/Velmora", &found), kRpcEntryNotFound);
  EXPECT_EQ(NsUnexportBindings(registry, "/.:/Velmora"), kRpcOk);  // already gone is fine
}

TEST_F(RpcNameServiceTest, UnusableEntriesAndStores) {
  CRegistry registry(m_dir + "/registry");
  std::vector<CRpcBinding> found;
  // An empty value, text that does not parse, and a local binding with a path in it must each read
  // back as kRpcEntryNotFound, either through the parse failing or through the empty-list check.
  for (const char* text : {"", "garbage", "ncalrpc:../../etc"}) {
    registry.WriteString(RegHive::kLocalMachine, kNameServiceKey, "/.:/Velmora", text);
    EXPECT_EQ(NsLookupBindings(registry, "/.:/Velmora", &found), kRpcEntryNotFound) << text;
  }
  // The same entry stored as a number rather than a string must also read as missing.
  registry.WriteDword(RegHive::kLocalMachine, kNameServiceKey, "/.:/Velmora", 7);
  EXPECT_EQ(NsLookupBindings(registry, "/.:/Velmora", &found), kRpcEntryNotFound);

  // A store that cannot be written (its path is a directory).
  std::filesystem::create_directory(m_dir + "/blocked");
  CRegistry blocked(m_dir + "/blocked");
  EXPECT_EQ(NsExportBindings(blocked, "/.:/Velmora", {LocalBinding("Velmora")}),
            kRpcNameServiceUnavailable);
  // Every lookup above failed, and a failed lookup never writes into its output vector.
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace velmora
