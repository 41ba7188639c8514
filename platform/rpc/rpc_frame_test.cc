/*
 * Checks the header codec and the value codec against round trips over edge values and one exact
 * byte layout. It also runs tables of corrupted headers and malformed values that must each be
 * refused. Each header case starts from a valid encoding and changes a single byte, so only the
 * check under test can fail.
 */
#include "platform/rpc/rpc_frame.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(RpcFrameTest, HeaderRoundTrips) {
  // Fields follow RpcFrameHeader's order: major, minor, type, opnum, call id, payload length, then
  // flags, which is zero when left out.
  const RpcFrameHeader headers[] = {
      {1, 2, RpcFrameType::kRequest, 0, 0, 0},
      {1, 2, RpcFrameType::kRequest, 2, 7, 12, kRpcFrameHasDeadline},
      {1, 2, RpcFrameType::kReply, 37, 1, 12},
      {0, 0, RpcFrameType::kChallenge, 0, 0, 32},
      {255, 255, RpcFrameType::kAccepted, 0xFFFF, 0xFFFFFFFF, kRpcMaxPayloadBytes},
  };
  for (const RpcFrameHeader& header : headers) {
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    RpcFrameHeader decoded;
    ASSERT_EQ(DecodeFrameHeader(bytes.data(), kRpcMaxPayloadBytes, &decoded), RpcFrameError::kNone);
    EXPECT_EQ(decoded.versionMajor, header.versionMajor);
    EXPECT_EQ(decoded.versionMinor, header.versionMinor);
    EXPECT_EQ(decoded.type, header.type);
    EXPECT_EQ(decoded.opnum, header.opnum);
    EXPECT_EQ(decoded.callId, header.callId);
    EXPECT_EQ(decoded.payloadBytes, header.payloadBytes);
    EXPECT_EQ(decoded.flags, header.flags);
  }
  // The layout is little-endian at fixed offsets: other builds must agree.
  const RpcFrameHeaderBytes bytes =
      EncodeFrameHeader({1, 2, RpcFrameType::kRequest, 0x0102, 0x03040506, 0x0708});
  // Opnum 0x0102 becomes 02 01 at offset 8, call id 0x03040506 becomes 06 05 04 03, and length
  // 0x0708 becomes 08 07 00 00.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "VRPC\x01\x02\x01\x00\x02\x01\x00\x00\x06\x05\x04\x03\x08\x07\x00\x00"s);
}

TEST(RpcFrameTest, RejectsBadHeaders) {
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    uint32_t limit;
    RpcFrameError expected;
  };
  // Payload length 100, so the limit cases can land just above it.
  const RpcFrameHeader valid{1, 2, RpcFrameType::kRequest, 5, 9, 100};
  // The length cases patch one byte of the little-endian length. Byte 16 set to 101 exceeds the
  // receiver's limit of 100 by one. Byte 19 set to 0x01 gives 0x01000064, above the hard limit of
  // 1 MiB even though the receiver allows UINT32_MAX.
  const Case cases[] = {
      {"magic", 0, 'X', kRpcMaxPayloadBytes, RpcFrameError::kBadMagic},
      {"type 0", 6, 0, kRpcMaxPayloadBytes, RpcFrameError::kBadType},
      {"type 7", 6, 7, kRpcMaxPayloadBytes, RpcFrameError::kBadType},
      {"unknown flag", 7, 0x02, kRpcMaxPayloadBytes, RpcFrameError::kBadFlags},
      {"reserved 10", 10, 1, kRpcMaxPayloadBytes, RpcFrameError::kBadReserved},
      {"reserved 11", 11, 0x80, kRpcMaxPayloadBytes, RpcFrameError::kBadReserved},
      {"over the receiver's limit", 16, 101, 100, RpcFrameError::kTooLarge},
      {"length 0xFF...", 19, 0xFF, kRpcMaxPayloadBytes, RpcFrameError::kTooLarge},
      {"over the hard limit", 19, 0x01, UINT32_MAX, RpcFrameError::kTooLarge},
  };
  for (const Case& c : cases) {
    RpcFrameHeaderBytes bytes = EncodeFrameHeader(valid);
    bytes[c.offset] = c.value;
    RpcFrameHeader decoded{};
    EXPECT_EQ(DecodeFrameHeader(bytes.data(), c.limit, &decoded), c.expected) << c.name;
    // The header starts zeroed, so a non-zero length here would mean the decoder wrote it despite
    // the error.
    EXPECT_EQ(decoded.payloadBytes, 0u) << c.name << ": header written on failure";
  }
  // Only a request carries a deadline.
  const RpcFrameHeaderBytes reply =
      EncodeFrameHeader({1, 2, RpcFrameType::kReply, 5, 9, 100, kRpcFrameHasDeadline});
  RpcFrameHeader decoded{};
  EXPECT_EQ(DecodeFrameHeader(reply.data(), kRpcMaxPayloadBytes, &decoded), RpcFrameError::kBadFlags);
}

TEST(RpcWireTest, ValuesRoundTrip) {
  // The string grows past 300000 bytes of multi-byte UTF-8, so its length does not fit in 16 bits.
  std::string utf8;
  while (utf8.size() < 300000) utf8 += "Grüße, 東京, €, 🙂 ";
  const std::vector<int32_t> longs = {INT32_MIN, -1, 0, 1, INT32_MAX};
  const std::vector<RpcString> strings = {std::nullopt, "", "plain", "NUL \0 inside"s, utf8};
  std::string payload;
  CRpcWireWriter writer(&payload);
  for (size_t i = 0; i < strings.size(); ++i) {
    writer.Write(longs[i]);
    writer.Write(strings[i]);
  }
  CRpcWireReader reader(payload);
  for (size_t i = 0; i < strings.size(); ++i) {
    // Both outputs start with sentinel values, so a read that wrote nothing shows up as a
    // mismatch.
    int32_t number = 7;
    RpcString text = "untouched";
    ASSERT_TRUE(reader.Read(&number));
    ASSERT_TRUE(reader.Read(&text));
    EXPECT_EQ(number, longs[i]);
    EXPECT_EQ(text, strings[i]) << i;  // null and empty stay apart
  }
  EXPECT_TRUE(reader.AtEnd());
}

TEST(RpcWireTest, RejectsShortAndBadValues) {
  struct Case {
    const char* name;
    std::string bytes;
    bool readLong;
  };
  // Each case is too short or malformed for one read. They include no tag byte at all, a length
  // cut after three bytes, and a length of 5 with only four bytes after it. A length of 0xFFFFFFFF
  // must be refused rather than read past the four bytes present.
  const Case cases[] = {
      {"long of 3 bytes", "\x01\x02\x03", true},
      {"empty string slot", "", false},
      {"unknown tag", "\x02", false},
      {"length cut", "\x01\x05\x00\x00"s, false},
      {"length past the end", "\x01\x05\x00\x00\x00" "abcd"s, false},
      {"length 0xFFFFFFFF", "\x01\xFF\xFF\xFF\xFF" "abcd", false},
  };
  for (const Case& c : cases) {
    CRpcWireReader reader(c.bytes);
    int32_t number = 0;
    RpcString text;
    EXPECT_FALSE(c.readLong ? reader.Read(&number) : reader.Read(&text)) << c.name;
  }
  // Five zero bytes: reading a long takes four, so one byte is left and AtEnd stays false.
  const std::string trailing = "\x00\x00\x00\x00\x00"s;  // a long, then one byte more
  CRpcWireReader reader(trailing);
  int32_t number = 0;
  ASSERT_TRUE(reader.Read(&number));
  EXPECT_FALSE(reader.AtEnd());
}

}  // namespace
}  // namespace velmora
