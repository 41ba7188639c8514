// The frame: the unit every RPC connection carries, in both directions.
//
// A frame is a fixed 20-byte header followed by `payloadBytes` bytes:
//
//   offset  size  field
//    0      4     magic "VRPC"
//    4      1     interface version, major   (0 on handshake frames)
//    5      1     interface version, minor
//    6      1     frame type (RpcFrameType)
//    7      1     flags: kRpcFrameHasDeadline on a request; 0 otherwise
//    8      2     opnum, little-endian        (0 on handshake frames)
//   10      2     reserved, always 0
//   12      4     call id, little-endian: a reply carries its request's id
//   16      4     payload length, little-endian
//
// The header is checked before a single payload byte is read or allocated,
// so a peer that sends garbage or announces a huge payload costs nothing but
// its own connection: the receiver closes it. The payload encoding of values
// is in rpc_wire.h.
//
// A request with kRpcFrameHasDeadline carries its caller's deadline in a
// block of kRpcDeadlineBlockBytes between the header and the call's payload
// (counted in the payload length); rpc_call_deadline.h says what it holds
// and which clock each side reads. A receiver that predates the flag
// refuses such a frame as malformed: clients and the service are upgraded
// together.
//
// A connection begins with the server speaking first (rpc_server.h):
//   local socket: kAccepted, or kFault(access denied) and close;
//   TCP:          kChallenge(32 random bytes); the client answers kAuth with
//                 the HMAC-SHA256 of the challenge under the shared key; then
//                 kAccepted, or kFault(access denied) and close.
// Then the client sends kRequest frames, each with a call id of its own,
// as many as it likes without waiting for their answers; each gets, in the
// order the requests came, a kReply (payload: the result and the
// out-arguments) or a kFault (payload: one 32-bit run-time status), which
// carries its request's call id.
#ifndef VELMORA_PLATFORM_RPC_RPC_FRAME_H_
#define VELMORA_PLATFORM_RPC_RPC_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr size_t kRpcFrameHeaderBytes = 20;
// Hard limit of one payload; a larger announced length closes the connection.
inline constexpr uint32_t kRpcMaxPayloadBytes = 1u << 20;
// The challenge and the key proof of the TCP handshake.
inline constexpr size_t kRpcChallengeBytes = 32;
inline constexpr size_t kRpcKeyProofBytes = 32;

// Flags of a request frame.
inline constexpr uint8_t kRpcFrameHasDeadline = 0x01;

enum class RpcFrameType : uint8_t {
  kRequest = 1,    // client -> server: a call
  kReply = 2,      // server -> client: the call's result and out-arguments
  kFault = 3,      // server -> client: a run-time status instead of a reply
  kChallenge = 4,  // server -> client: TCP handshake, 32 random bytes
  kAuth = 5,       // client -> server: TCP handshake, the key proof
  kAccepted = 6,   // server -> client: the peer may call now
};

// The version of the interface a call is made for; calls and their answers
// carry it, handshake frames carry 0.0.
struct RpcInterfaceVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct RpcFrameHeader {
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  RpcFrameType type = RpcFrameType::kRequest;
  uint16_t opnum = 0;
  uint32_t callId = 0;
  uint32_t payloadBytes = 0;
  uint8_t flags = 0;
};

enum class RpcFrameError {
  kNone = 0,
  kBadMagic,
  kBadType,
  kBadReserved,
  kBadFlags,  // a flag this receiver does not know, or on a frame other than a request
  kTooLarge,  // payload length above the receiver's limit
};

const char* RpcFrameErrorText(RpcFrameError error);

using RpcFrameHeaderBytes = std::array<uint8_t, kRpcFrameHeaderBytes>;

RpcFrameHeaderBytes EncodeFrameHeader(const RpcFrameHeader& header);

// Decodes and checks exactly kRpcFrameHeaderBytes bytes. `maxPayloadBytes`
// is the receiver's limit (at most kRpcMaxPayloadBytes). *header is written
// only when the result is kNone.
RpcFrameError DecodeFrameHeader(const uint8_t* bytes, uint32_t maxPayloadBytes,
                                RpcFrameHeader* header);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_FRAME_H_
