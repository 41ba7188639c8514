// Values inside a frame's payload.
//
// Only the two kinds the service interface needs:
//   long:   4 bytes, two's complement, little-endian;
//   string: 1 tag byte (0 null, 1 present), and when present a 4-byte
//           little-endian length and that many bytes.
// A null string and an empty one therefore stay distinct. Strings are the
// caller's bytes (UTF-8 by convention, never converted or checked here); the
// frame's payload limit bounds their length.
//
// CRpcWireReader never reads past its buffer: every Read fails instead, and
// a payload is accepted only when it is consumed to the last byte.
#ifndef VELMORA_PLATFORM_RPC_RPC_WIRE_H_
#define VELMORA_PLATFORM_RPC_RPC_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A string argument: std::nullopt is the null string.
using RpcString = std::optional<std::string>;

class CRpcWireWriter {
 public:
  // Appends to *out, which must outlive the writer.
  explicit CRpcWireWriter(std::string* out) : m_out(out) {}

  void Write(int32_t value);
  void Write(const RpcString& value);

 private:
  std::string* m_out;
};

class CRpcWireReader {
 public:
  // `payload` must outlive the reader.
  explicit CRpcWireReader(std::string_view payload) : m_rest(payload) {}

  // false when the bytes left do not hold a value of that kind.
  bool Read(int32_t* value);
  bool Read(RpcString* value);

  bool AtEnd() const { return m_rest.empty(); }

 private:
  std::string_view m_rest;
};

// A fault frame's payload (rpc_frame.h): one negative run-time status.
std::string RpcFaultPayload(int32_t status);
// The status a fault frame's payload holds; kRpcProtocolError when it is
// not one negative status.
int32_t RpcFaultStatus(std::string_view payload);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_WIRE_H_
