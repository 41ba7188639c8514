// Bounded random input through the frame and value decoders, with a fixed
// seed so every run (and every sanitizer build) sees the same bytes. The
// decoders must never read out of bounds, and whatever they accept must
// encode back to the same bytes.
#include <gtest/gtest.h>

#include <random>

#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

TEST(RpcFrameFuzzTest, HeaderDecoderAcceptsOnlyWhatItWouldWrite) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  int accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    RpcFrameHeaderBytes bytes;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    // Keep the magic most of the time, and often the zero bytes, so the
    // later checks are reached too.
    if (round % 4 != 0) std::copy_n("VRPC", 4, bytes.begin());
    if (round % 2 == 0) bytes[7] = bytes[10] = bytes[11] = 0;
    if (round % 3 == 0) bytes[6] = static_cast<uint8_t>(1 + byte(random) % 6);
    if (round % 5 == 0) bytes[18] = bytes[19] = 0;
    RpcFrameHeader header;
    if (DecodeFrameHeader(bytes.data(), kRpcMaxPayloadBytes, &header) != RpcFrameError::kNone) continue;
    ++accepted;
    ASSERT_LE(header.payloadBytes, kRpcMaxPayloadBytes);
    ASSERT_EQ(EncodeFrameHeader(header), bytes);
  }
  EXPECT_GT(accepted, 1000);  // the generator does reach the accepting path
}

TEST(RpcFrameFuzzTest, ValueReaderStaysInBounds) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 50000; ++round) {
    // Mostly small lengths and valid tags, so strings are actually read.
    std::string payload(random() % 64, '\0');
    for (char& c : payload) {
      const int roll = byte(random);
      c = static_cast<char>(roll < 96 ? roll % 3 : roll);
    }
    // Heap copy of exactly the payload size, so ASan sees any overread.
    auto heap = std::make_unique<char[]>(payload.size());
    std::copy(payload.begin(), payload.end(), heap.get());
    CRpcWireReader reader(std::string_view(heap.get(), payload.size()));
    std::string reencoded;
    CRpcWireWriter writer(&reencoded);
    for (int step = 0; step < 16 && !reader.AtEnd(); ++step) {
      if (random() % 2 == 0) {
        int32_t number;
        if (!reader.Read(&number)) break;
        writer.Write(number);
      } else {
        RpcString text;
        if (!reader.Read(&text)) break;
        writer.Write(text);
      }
    }
    ASSERT_EQ(reencoded, payload.substr(0, reencoded.size()));
  }
}

}  // namespace
}  // namespace velmora
