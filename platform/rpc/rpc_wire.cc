/*
 * Encodes and decodes payload longs and tagged strings byte by byte, so the layout does not depend
 * on the host's byte order. The writer appends to a string the caller owns, and the reader narrows
 * its view past each value it takes. Fault payloads reuse this encoding for their single status.
 */
#include "platform/rpc/rpc_wire.h"

#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

constexpr char kNullTag = 0;
constexpr char kPresentTag = 1;

void AppendU32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

uint32_t LoadU32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return value;
}

}  // namespace

void CRpcWireWriter::Write(int32_t value) { AppendU32(m_out, static_cast<uint32_t>(value)); }

void CRpcWireWriter::Write(const RpcString& value) {
  if (!value.has_value()) {
    m_out->push_back(kNullTag);
    return;
  }
  m_out->push_back(kPresentTag);
  AppendU32(m_out, static_cast<uint32_t>(value->size()));
  m_out->append(*value);
}

bool CRpcWireReader::Read(int32_t* value) {
  if (m_rest.size() < 4) return false;
  *value = static_cast<int32_t>(LoadU32(m_rest));
  m_rest.remove_prefix(4);
  return true;
}

bool CRpcWireReader::Read(RpcString* value) {
  if (m_rest.empty()) return false;
  const char tag = m_rest[0];
  if (tag == kNullTag) {
    m_rest.remove_prefix(1);
    value->reset();
    return true;
  }
  // Any tag other than 0 or 1 is rejected, and a present string needs its tag and all four length
  // bytes.
  if (tag != kPresentTag || m_rest.size() < 5) return false;
  const uint32_t length = LoadU32(m_rest.substr(1));
  // Comparing with size - 5, only once size is at least 5, avoids overflowing 5 + length; with 7
  // bytes left, a length of at most 2 is accepted.
  if (length > m_rest.size() - 5) return false;
  value->emplace(m_rest.substr(5, length));
  m_rest.remove_prefix(5 + static_cast<size_t>(length));
  return true;
}

std::string RpcFaultPayload(int32_t status) {
  std::string payload;
  CRpcWireWriter(&payload).Write(status);
  return payload;
}

int32_t RpcFaultStatus(std::string_view payload) {
  CRpcWireReader reader(payload);
  int32_t status = 0;
  // Trailing bytes or a status of zero or more give kRpcProtocolError, so a fault payload is never
  // read as success.
  if (!reader.Read(&status) || !reader.AtEnd() || status >= 0) return kRpcProtocolError;
  return status;
}

}  // namespace velmora
