/*
 * Encodes and checks the fixed 20-byte frame header, writing each multi-byte field byte by byte in
 * little-endian order so the layout does not depend on the host. Decoding runs its checks in a
 * fixed order: magic, type, reserved bytes, flags, then payload length. It fills the caller's
 * header only after every check has passed, so a rejected frame leaves it untouched.
 */
#include "platform/rpc/rpc_frame.h"

#include <cstring>

namespace velmora {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'R', 'P', 'C'};

// Low byte first, so 0x0102 is written as 02 01.
void PutU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

uint32_t GetU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// Accepts 1 through 6, which relies on the frame types being numbered without gaps from kRequest
// to kAccepted.
bool IsKnownType(uint8_t type) {
  return type >= static_cast<uint8_t>(RpcFrameType::kRequest) &&
         type <= static_cast<uint8_t>(RpcFrameType::kAccepted);
}

}  // namespace

const char* RpcFrameErrorText(RpcFrameError error) {
  switch (error) {
    case RpcFrameError::kNone: return "no error";
    case RpcFrameError::kBadMagic: return "bad magic";
    case RpcFrameError::kBadType: return "unknown frame type";
    case RpcFrameError::kBadReserved: return "reserved bytes not zero";
    case RpcFrameError::kBadFlags: return "unknown flags";
    case RpcFrameError::kTooLarge: return "payload too large";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray integer.
  return "unknown error";
}

RpcFrameHeaderBytes EncodeFrameHeader(const RpcFrameHeader& header) {
  // Value-initialised, so the reserved bytes 10 and 11 stay zero, as the decoder demands.
  RpcFrameHeaderBytes bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
  bytes[4] = header.versionMajor;
  bytes[5] = header.versionMinor;
  bytes[6] = static_cast<uint8_t>(header.type);
  bytes[7] = header.flags;
  PutU16(&bytes[8], header.opnum);
  PutU32(&bytes[12], header.callId);
  PutU32(&bytes[16], header.payloadBytes);
  return bytes;
}

RpcFrameError DecodeFrameHeader(const uint8_t* bytes, uint32_t maxPayloadBytes,
                                RpcFrameHeader* header) {
  if (std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) return RpcFrameError::kBadMagic;
  if (!IsKnownType(bytes[6])) return RpcFrameError::kBadType;
  if (bytes[10] != 0 || bytes[11] != 0) return RpcFrameError::kBadReserved;
  // Only a request may carry kRpcFrameHasDeadline. Any flag on another type, or any other bit on a
  // request, is refused.
  const uint8_t knownFlags = bytes[6] == static_cast<uint8_t>(RpcFrameType::kRequest) ? kRpcFrameHasDeadline : 0;
  if ((bytes[7] & ~knownFlags) != 0) return RpcFrameError::kBadFlags;
  const uint32_t payloadBytes = GetU32(&bytes[16]);
  // Both limits apply, so a receiver limit above kRpcMaxPayloadBytes cannot lift the hard one.
  if (payloadBytes > maxPayloadBytes || payloadBytes > kRpcMaxPayloadBytes) {
    return RpcFrameError::kTooLarge;
  }
  header->versionMajor = bytes[4];
  header->versionMinor = bytes[5];
  header->type = static_cast<RpcFrameType>(bytes[6]);
  header->flags = bytes[7];
  header->opnum = GetU16(&bytes[8]);
  header->callId = GetU32(&bytes[12]);
  header->payloadBytes = payloadBytes;
  return RpcFrameError::kNone;
}

}  // namespace velmora
