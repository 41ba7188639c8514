/*
 * Makes and checks device values. NewDevice hex-encodes 16 random bytes as the id and appends a
 * short HMAC over the purpose, the id, "/" and the lowercased login name. DeviceOf recomputes that
 * MAC for the given name and returns the id only when the value's shape and MAC match. Both use
 * only the key held in m_mac.
 */
#include "admin/core/logins/logon_device.h"

#include <sodium.h>

#include <cstdlib>

#include "platform/text/ascii_text.h"

namespace velmora {
namespace {

// Written before what a signature covers, so that it signs nothing another
// use of a key could carry.
constexpr std::string_view kDevicePurpose = "LogonDevice?";
constexpr size_t kIdBytes = 16;
constexpr size_t kIdChars = kIdBytes * 2;

}  // namespace

CLogonDeviceSigner::CLogonDeviceSigner(std::string_view key) : m_mac(key) {}

std::string CLogonDeviceSigner::NewDevice(std::string_view name, std::string* id) const {
  // libsodium must be initialised before randombytes_buf; on failure the process aborts rather
  // than issuing an id.
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[kIdBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kIdChars + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  id->assign(hex, kIdChars);
  CHmacSha256::ShortMac signature;
  m_mac.SignShort({kDevicePurpose, *id, "/", ToLowerAscii(name)}, signature);
  return *id + "." + signature;
}

std::string CLogonDeviceSigner::DeviceOf(std::string_view value, std::string_view name) const {
  // A value has exactly 32 id characters, a "." at index 32, then kShortMacChars of MAC; anything
  // else returns "" before any MAC is computed.
  if (value.size() != kIdChars + 1 + CHmacSha256::kShortMacChars || value[kIdChars] != '.') return {};
  const std::string_view id = value.substr(0, kIdChars);
  CHmacSha256::ShortMac expected;
  // The name is lowercased as in NewDevice, so any case of the login's name gives the same
  // signature.
  m_mac.SignShort({kDevicePurpose, id, "/", ToLowerAscii(name)}, expected);
  if (!CHmacSha256::SameShortMac(expected, value.substr(kIdChars + 1))) return {};
  return std::string(id);
}

}  // namespace velmora
