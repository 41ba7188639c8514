/*
 * Checks the binding text forms in both directions. Valid bindings parse to the expected value and
 * format back to the same text. Malformed or escaping text is refused and leaves the output
 * untouched. Lists join with ';' and fail on a bad or trailing element. Listen addresses split
 * into host and port.
 */
#include "platform/rpc/rpc_binding.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RpcBindingTest, ParsesAndFormatsBothForms) {
  // The TCP ports sit at both ends of the accepted range, 1 and 65535, and one host is an
  // unbracketed IPv6 address whose colons the TCP form allows.
  const std::pair<std::string, CRpcBinding> cases[] = {
      {"ncalrpc:Velmora", LocalBinding("Velmora")},
      {"ncalrpc:a-b_c.1", LocalBinding("a-b_c.1")},
      {"ncacn_ip_tcp:adsrv[4750]", TcpBinding("adsrv", "4750")},
      {"ncacn_ip_tcp:10.0.0.7[1]", TcpBinding("10.0.0.7", "1")},
      {"ncacn_ip_tcp:fe80::1[65535]", TcpBinding("fe80::1", "65535")},
  };
  for (const auto& [text, binding] : cases) {
    CRpcBinding parsed;
    ASSERT_TRUE(ParseBinding(text, &parsed)) << text;
    EXPECT_EQ(parsed, binding) << text;
    EXPECT_EQ(FormatBinding(binding), text);
  }
}

TEST(RpcBindingTest, RejectsMalformedAndEscapingBindings) {
  // Refused cases: path escapes, a leading '.', a space, an unknown or upper-case protocol
  // sequence, and ports that are missing, empty, zero, too large or not digits, or followed by
  // extra text.
  const char* cases[] = {
      "", "Velmora", "ncalrpc:", "ncalrpc:../registry", "ncalrpc:a/b", "ncalrpc:.hidden",
      "ncalrpc:sp ace", "ncacn_np:\\pipe\\velmora", "NCALRPC:Velmora",
      "ncacn_ip_tcp:host", "ncacn_ip_tcp:host[]", "ncacn_ip_tcp:[4750]", "ncacn_ip_tcp:host[0]",
      "ncacn_ip_tcp:host[65536]", "ncacn_ip_tcp:host[47x]", "ncacn_ip_tcp:host[4750]x",
      "ncacn_ip_tcp:ho st[4750]",
  };
  for (const char* text : cases) {
    // The sentinel value shows that a failed parse writes nothing.
    CRpcBinding parsed = LocalBinding("untouched");
    EXPECT_FALSE(ParseBinding(text, &parsed)) << text;
    EXPECT_EQ(parsed, LocalBinding("untouched")) << text;
  }
}

TEST(RpcBindingTest, ListsJoinWithSemicolons) {
  const std::vector<CRpcBinding> bindings = {LocalBinding("Velmora"), TcpBinding("adsrv", "4750")};
  const std::string text = FormatBindingList(bindings);
  EXPECT_EQ(text, "ncalrpc:Velmora;ncacn_ip_tcp:adsrv[4750]");
  std::vector<CRpcBinding> parsed;
  ASSERT_TRUE(ParseBindingList(text, &parsed));
  EXPECT_EQ(parsed, bindings);
  EXPECT_FALSE(ParseBindingList("ncalrpc:Velmora;bogus", &parsed));
  EXPECT_FALSE(ParseBindingList("ncalrpc:Velmora;", &parsed));
}

TEST(RpcBindingTest, ParsesListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // Port 0 is accepted here, unlike in a binding. An IPv6 address without brackets and a missing
  // host or port are refused.
  const Case cases[] = {
      {"0.0.0.0:4750", true, "0.0.0.0", 4750}, {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"adsrv:80", true, "adsrv", 80},         {"[::1]:4750", true, "::1", 4750},
      {"[::]:1", true, "::", 1},               {"::1:4750", false, "", 0},
      {"adsrv", false, "", 0},                 {"adsrv:", false, "", 0},
      {":4750", false, "", 0},                 {"adsrv:70000", false, "", 0},
      {"[::1]4750", false, "", 0},             {"", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(ParseListenAddress(c.text, &host, &port), c.ok) << c.text;
    // Host and port are compared only for addresses that parsed.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
}  // namespace velmora
