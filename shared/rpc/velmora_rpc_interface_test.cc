/*
 * Tests the RPC interface at three levels: the procedure table against the signatures deployed
 * clients expect, the codec on its own, and a full call from a client transport over a local
 * socket through CVelmoraRpcDispatcher to a recording handler. The codec tests pair EncodeRequest
 * with DecodeRequest and EncodeReply with DecodeReply. They check round trips, that decoders
 * refuse truncated or extended input without writing the caller's arguments, and that anything a
 * decoder accepts encodes back to the same bytes. The dispatch fixture starts a server and a
 * client in SetUp and drops the client before the server in TearDown.
 */
#include "shared/rpc/velmora_rpc_interface.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_server.h"
#include "shared/rpc/velmora_rpc_test_support.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// The interface as deployed clients know it. A change here is a change of
// the interface and needs a new version number: S in-out string, s in
// string, L in-out long, l in long, o out string.
TEST(VelmoraRpcInterfaceTest, TableIsTheDeployedInterface) {
  // Indexed by opnum, so the order of these strings is the opnum order.
  const char* const expected[] = {
      "RpcServerStartup", "RpcServerShutdown", "RpcGetBanner S l l l L S S o",
      "RpcGetBannerEx S s l L S S o", "RpcGetBannerAdWare S s l l l L S S o", "RpcReInitIntervals",
      "RpcSetAdvInterval l", "RpcAddImageCount l l l l", "RpcAddClickCount l l l l",
      "RpcAddAdvertiser l", "RpcAddBanner l", "RpcAddBannerWeight l l l", "RpcAddCampaign l",
      "RpcAddPage l", "RpcAddPageCapacities l", "RpcAddPageCapacitiesDay l", "RpcAddZone l",
      "RpcUpdateAdvertiser l", "RpcUpdateBanner l", "RpcUpdateBannerWeight l l l",
      "RpcUpdateCampaign l", "RpcUpdatePage l", "RpcUpdatePageCapacity l",
      "RpcUpdatePageCapacityDay l", "RpcUpdateZone l", "RpcDeleteAdvertiser l", "RpcDeleteBanner l",
      "RpcDeleteBannerWeight l l l", "RpcDeleteCampaign l", "RpcDeleteCampaignZone l l",
      "RpcDeletePage l", "RpcDeletePageCapacity l", "RpcDeletePageCapacityDay l", "RpcDeleteZone l",
      "RpcReInitAllData", "RpcGetBannerPageCodeName S s l l L S S o", "RpcServerTest",
      "RpcServiceShutdown", "RpcGetModelLoad o L",
  };
  // Pinning the count, together with the size check below, keeps the table and this list in step
  // when a procedure is added.
  ASSERT_EQ(kVelmoraRpcProcedureCount, 39u);
  ASSERT_EQ(std::size(expected), kVelmoraRpcProcedures.size());
  for (const RpcProcedureInfo& procedure : kVelmoraRpcProcedures) {
    std::string signature(procedure.name);
    for (const RpcParamInfo& param : procedure.params) {
      signature += " ";
      // The kind's number picks one letter of "lLsSo": 0 gives l, 1 gives L, 2 gives s, 3 gives S,
      // 4 gives o. RpcSetAdvInterval's single in long therefore builds "RpcSetAdvInterval l".
      signature += "lLsSo"[static_cast<int>(param.kind)];
    }
    // Looked up by the entry's own opnum rather than its position, so an entry with a wrong opnum
    // fails against another procedure's signature.
    EXPECT_EQ(signature, expected[procedure.opnum]) << "opnum " << procedure.opnum;
  }
  EXPECT_EQ(kVelmoraRpcVersion.major, 1);
  EXPECT_EQ(kVelmoraRpcVersion.minor, 2);
}

// RpcGetBannerAdWare holds every kind of parameter.
TEST(VelmoraRpcInterfaceTest, CodecCarriesEveryArgumentKind) {
  using Proc = rpc_proc::RpcGetBannerAdWare;
  // Multibyte text grown past 200000 bytes, so long strings go through the codec as well as short
  // ones.
  std::string utf8;
  while (utf8.size() < 200000) utf8 += "Žluťoučký kůň, 東京, 🙂; ";
  // Null, empty, plain, a string with an embedded NUL (the s suffix keeps the bytes after it) and
  // the long text.
  const std::vector<RpcString> strings = {std::nullopt, "", "plain", "NUL\0inside"s, utf8};
  for (const RpcString& text : strings) {
    // Client -> server: in and in-out values, out values start null.
    RpcString cookie = text, image = "img", redir = std::nullopt, html = "stale";
    // The odd value shows whether the in-out long reaches the request unchanged.
    int32_t bannerType = -7;
    // In values are passed by value, in-out and out values by pointer; INT32_MIN and INT32_MAX
    // test the extremes of a long.
    const rpc_codec::Args<Proc> args(&cookie, text, INT32_MIN, INT32_MAX, 6, &bannerType, &image,
                                     &redir, &html);
    rpc_codec::Values<Proc> values{};
    ASSERT_TRUE(rpc_codec::DecodeRequest<Proc>(rpc_codec::EncodeRequest<Proc>(args), &values));
    // html is null here although it held "stale": out values are not sent. redir is in-out and was
    // null, so it stays null.
    EXPECT_EQ(values, rpc_codec::Values<Proc>(text, text, INT32_MIN, INT32_MAX, 6, -7, "img",
                                              std::nullopt, std::nullopt));

    // Server -> client: the result and the in-out and out values.
    std::get<0>(values) = "Set-Cookie: a=1\r\n";
    // Only cookie, bannerType and html change in the reply; image and redir must come back as they
    // were sent.
    std::get<5>(values) = 3;
    std::get<8>(values) = text;
    // Starts at 99 so that a decoder that never writes the result is noticed.
    int32_t result = 99;
    // The reply is written back through the pointers held in args, with E_FAIL as the routine's
    // result.
    ASSERT_TRUE(rpc_codec::DecodeReply<Proc>(rpc_codec::EncodeReply<Proc>(E_FAIL, values), &result, args));
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(cookie, "Set-Cookie: a=1\r\n");
    EXPECT_EQ(bannerType, 3);
    EXPECT_EQ(image, "img");
    EXPECT_EQ(redir, std::nullopt);
    EXPECT_EQ(html, text);
  }
}

// Every strict prefix of a valid reply, and the reply with one byte appended, must be refused.
TEST(VelmoraRpcInterfaceTest, AMalformedReplyWritesNoArgument) {
  using Proc = rpc_proc::RpcGetBanner;
  RpcString cookie = "in", image = "img", redir = "redir", html = "html";
  int32_t bannerType = 5;
  const rpc_codec::Args<Proc> args(&cookie, 1, 2, 7, &bannerType, &image, &redir, &html);
  // The reply values all differ from the arguments, so any partial write would show in the checks
  // below.
  const std::string reply = rpc_codec::EncodeReply<Proc>(0, {"out", 1, 2, 7, 9, "i", "r", "h"});
  // cut 0 includes the empty reply.
  for (size_t cut = 0; cut < reply.size(); ++cut) {
    int32_t result = 42;
    EXPECT_FALSE(rpc_codec::DecodeReply<Proc>(reply.substr(0, cut), &result, args)) << cut;
  }
  int32_t result = 42;
  EXPECT_FALSE(rpc_codec::DecodeReply<Proc>(reply + "x", &result, args));
  // After all the failed decodes the arguments still hold their starting values: a reply that does
  // not decode completely writes none of them.
  EXPECT_EQ(cookie, "in");
  EXPECT_EQ(bannerType, 5);
  EXPECT_EQ(html, "html");
}

// Bounded random and mutated payloads through every procedure's decoders,
// fixed seed. Whatever a decoder accepts must encode back to the same bytes.
TEST(VelmoraRpcInterfaceTest, DecodersSurviveRandomPayloads) {
  // Fixed seed, so a failing payload recurs on every run.
  std::mt19937 random(1722);
  auto randomBytes = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      // Half the bytes come out as 0 to 3 and the rest as 128 to 255; a roll of 77 gives 1, a roll
      // of 200 stays 200.
      const int roll = static_cast<int>(random() % 256);
      c = static_cast<char>(roll < 128 ? roll % 4 : roll);  // favour small lengths and tags
    }
    return bytes;
  };
  // The lambda is instantiated once for each procedure type.
  ForEachVelmoraRpcProcedure([&]<typename Proc>() {
    rpc_codec::Values<Proc> sample{};
    // A request built from default values is the base for the mutated rounds.
    const std::string validRequest = rpc_codec::EncodeRequest<Proc>(rpc_codec::ArgsOf<Proc>(sample));
    for (int round = 0; round < 3000; ++round) {
      // Even rounds use 0 to 47 random bytes; odd rounds use the valid request.
      std::string bytes = round % 2 == 0 ? randomBytes(random() % 48) : validRequest;
      // One bit of one byte is flipped; the empty check keeps the modulo away from zero.
      if (round % 2 == 1 && !bytes.empty()) bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
      auto heap = std::make_unique<char[]>(bytes.size() + 1);  // exact size, so ASan sees overreads
      std::copy(bytes.begin(), bytes.end(), heap.get());
      const std::string_view view(heap.get(), bytes.size());

      rpc_codec::Values<Proc> values{};
      // Accepting implies canonical bytes: a decoder that took trailing bytes or a second spelling
      // of a value would fail the comparison.
      if (rpc_codec::DecodeRequest<Proc>(view, &values)) {
        ASSERT_EQ(rpc_codec::EncodeRequest<Proc>(rpc_codec::ArgsOf<Proc>(values)), bytes)
            << Proc::kName;
      }
      int32_t result = 0;
      rpc_codec::Values<Proc> target{};
      // The same bytes are also tried as a reply, with the result and the out values written into
      // target.
      if (rpc_codec::DecodeReply<Proc>(view, &result, rpc_codec::ArgsOf<Proc>(target))) {
        ASSERT_EQ(rpc_codec::EncodeReply<Proc>(result, target), bytes) << Proc::kName;
      }
    }
  });
}

// The real path: client stubs -> local socket -> dispatcher -> handler.
class VelmoraRpcDispatchTest : public RpcRootTest {
 protected:
  // The server listens on the local binding "Velmora" with the dispatcher, and the client's lookup
  // returns that same binding.
  void SetUp() override {
    RpcRootTest::SetUp();
    m_server = std::make_unique<CRpcServer>();
    ASSERT_EQ(m_server->Start({LocalBinding("Velmora")}, kVelmoraRpcVersion, &m_dispatcher), kRpcOk);
    m_client = std::make_unique<CRpcClientTransport>(kVelmoraRpcVersion, [](CRpcBindingSet* found) {
      found->bindings = {LocalBinding("Velmora")};
      return kRpcOk;
    });
  }
  void TearDown() override {
    // The client goes first, so no connection is open while the server stops.
    m_client.reset();
    m_server.reset();
    RpcRootTest::TearDown();
  }

  CRecordingHandler m_handler;
  // Declared after m_handler, so the handler exists when the dispatcher is given its address.
  CVelmoraRpcDispatcher m_dispatcher{&m_handler};
  std::unique_ptr<CRpcServer> m_server;
  std::unique_ptr<CRpcClientTransport> m_client;
};

// Runs every procedure twice: once with a handler that leaves the outputs alone and once with one
// that writes them.
TEST_F(VelmoraRpcDispatchTest, EveryProcedureReachesItsRoutineWithItsArguments) {
  for (const bool writeOuts : {false, true}) {
    m_handler.writeOuts = writeOuts;
    ForEachVelmoraRpcProcedure([&]<typename Proc>() {
      SCOPED_TRACE(std::string(Proc::kName) + (writeOuts ? " writing" : " not writing"));
      // Distinct values per procedure and position; out values start null.
      rpc_codec::Values<Proc> values{};
      std::vector<std::string> sent;
      // Longs get opnum*100 + position, so RpcSetAdvInterval (opnum 6) sends 600 as its first
      // argument. Sent strings get "p6.0" in the same way, and out strings stay null.
      rpc_codec::ForEachParam<Proc>([&]<size_t I, typename Kind>() {
        if constexpr (std::is_same_v<typename Kind::Value, int32_t>) {
          std::get<I>(values) = Proc::kOpnum * 100 + static_cast<int32_t>(I);
        } else if constexpr (Kind::kSends) {
          std::get<I>(values) = "p" + std::to_string(Proc::kOpnum) + "." + std::to_string(I);
        }
        // Every parameter is recorded, out ones included, so the handler must see those as null.
        sent.push_back(ArgText(std::get<I>(values)));
      });
      const rpc_codec::Values<Proc> before = values;
      // The result must equal the opnum, so a call routed to another routine returns the wrong
      // number.
      ASSERT_EQ(rpc_codec::Call<Proc>(*m_client, rpc_codec::ArgsOf<Proc>(values)), Proc::kOpnum);
      const std::vector<CRecordedCall> calls = m_handler.Calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().opnum, Proc::kOpnum);
      EXPECT_EQ(calls.back().args, sent);

      // In-out values come back as sent unless written; out values null
      // unless written.
      rpc_codec::ForEachParam<Proc>([&]<size_t I, typename Kind>() {
        auto expected = std::get<I>(before);
        // With writeOuts, a returned long comes back 1000 higher (600 becomes 1600) and a returned
        // string comes back as WrittenString of what was sent.
        if constexpr (Kind::kReturns) {
          if (writeOuts) {
            if constexpr (std::is_same_v<typename Kind::Value, int32_t>) {
              expected += 1000;
            } else {
              expected = WrittenString(expected);
            }
          }
        }
        EXPECT_EQ(std::get<I>(values), expected) << "parameter " << I;
      });
    });
  }
  // Two passes of 39 procedures make 78 recorded calls.
  EXPECT_EQ(m_handler.Calls().size(), 2 * kVelmoraRpcProcedureCount);
}

TEST_F(VelmoraRpcDispatchTest, UnknownOpnumsAndMalformedRequestsAreRefused) {
  std::string reply;
  // The count itself is the first opnum past the table.
  EXPECT_EQ(m_client->Call(kVelmoraRpcProcedureCount, "", &reply), kRpcProcnumOutOfRange);
  EXPECT_EQ(m_client->Call(0xFFFF, "", &reply), kRpcProcnumOutOfRange);
  // RpcSetAdvInterval with two bytes instead of a long: the connection is
  // dropped unanswered and the routine never runs.
  EXPECT_EQ(m_client->Call(rpc_proc::RpcSetAdvInterval::kOpnum, "\x01\x02", &reply), kRpcCallFailed);
  // A longer payload is refused the same way, and nothing reaches the handler.
  EXPECT_EQ(m_client->Call(rpc_proc::RpcSetAdvInterval::kOpnum, "\x01\x00\x00\x00\x00"s, &reply),
            kRpcCallFailed);
  EXPECT_TRUE(m_handler.Calls().empty());
  // After the dropped connections a well-formed call still goes through.
  EXPECT_EQ(rpc_codec::Call<rpc_proc::RpcSetAdvInterval>(*m_client, {60}),
            rpc_proc::RpcSetAdvInterval::kOpnum);
}

}  // namespace
}  // namespace velmora
