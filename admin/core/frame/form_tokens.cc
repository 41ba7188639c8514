/*
 * Makes and checks the one-time tokens of the add and update forms, and keeps track of the tokens
 * that posts have taken. A token is a random id with a short HMAC over the id and the session,
 * under a random key made once per process. GivenTo checks a token by signing it again, so no
 * token is ever stored. Claim, Settle and Release share the map of taken tokens and their queue
 * under one mutex. CFormTokenClaim holds one claim for a post and releases it unless Settle ran.
 */
#include "admin/core/frame/form_tokens.h"

#include <sodium.h>

#include <cstdlib>
#include <utility>

#include "shared/tracking/hmac_sha256.h"

namespace velmora {
namespace {

constexpr size_t kIdBytes = 16;
constexpr size_t kIdChars = kIdBytes * 2;
// Written before what a signature covers, so that it signs nothing another
// use of the key could carry.
constexpr std::string_view kTokenPurpose = "FormToken?";
constexpr std::string_view kWritePurpose = "FormWrite?";

// The key of this process's tokens: random, never stored, so a token
// holds only while the web host that gave it runs.
const CHmacSha256& ProcessKey() {
  // A function-local static is initialised once, even when threads race, so every token of the
  // process is signed with this one key.
  static const CHmacSha256 key = [] {
    if (sodium_init() < 0) std::abort();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const CHmacSha256 made(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    // The key is in `made` by now, so the raw bytes on the stack are wiped.
    sodium_memzero(bytes, sizeof bytes);
    return made;
  }();
  return key;
}

std::string Signature(std::initializer_list<std::string_view> pieces) {
  CHmacSha256::ShortMac signature;
  ProcessKey().SignShort(pieces, signature);
  return std::string(signature, CHmacSha256::kShortMacChars);
}

}  // namespace

std::string CFormTokens::FormSession(int32_t loginId, std::string_view sessionCookie) {
  return std::to_string(loginId) + "/" + std::string(sessionCookie);
}

std::string CFormTokens::NewToken(std::string_view session) {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[kIdBytes];
  randombytes_buf(bytes, sizeof bytes);
  char id[kIdChars + 1];
  sodium_bin2hex(id, sizeof id, bytes, sizeof bytes);
  const std::string_view idText(id, kIdChars);
  // The token is 32 hex digits, ".", then kShortMacChars signature characters; GivenTo relies on
  // that shape.
  return std::string(idText) + "." + Signature({kTokenPurpose, idText, "/", session});
}

bool CFormTokens::GivenTo(std::string_view token, std::string_view session) {
  // The length and dot check comes before any substr, so a short or odd token is refused without
  // being signed.
  if (token.size() != kIdChars + 1 + CHmacSha256::kShortMacChars || token[kIdChars] != '.') return false;
  CHmacSha256::ShortMac expected;
  ProcessKey().SignShort({kTokenPurpose, token.substr(0, kIdChars), "/", session}, expected);
  return CHmacSha256::SameShortMac(expected, token.substr(kIdChars + 1));
}

CFormTokens::CClaim CFormTokens::Claim(const std::string& token, std::string_view write, std::string* outcome) {
  // Only the MAC of the write is kept, so an entry's size does not grow with the argument text. It
  // is computed before taking the lock.
  std::string signature = Signature({kWritePurpose, write});
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const auto entry = m_taken.find(token); entry != m_taken.end()) {
    if (entry->second.write != signature) return CClaim::kOtherWrite;
    if (!entry->second.outcome.has_value()) return CClaim::kRunning;
    *outcome = *entry->second.outcome;
    return CClaim::kAnswered;
  }
  m_taken.emplace(token, CTaken{std::move(signature), std::nullopt});
  m_order.push_back(token);
  // Past 10000 the oldest taken tokens are forgotten, so a post of a forgotten token claims it
  // again as first.
  while (m_order.size() > kKeptTokens) {
    m_taken.erase(m_order.front());
    m_order.pop_front();
  }
  return CClaim::kFirst;
}

void CFormTokens::Settle(const std::string& token, std::string outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const auto entry = m_taken.find(token); entry != m_taken.end()) entry->second.outcome = std::move(outcome);
}

void CFormTokens::Release(const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_taken.erase(token) == 0) return;
  for (auto it = m_order.begin(); it != m_order.end(); ++it) {
    if (*it == token) {
      m_order.erase(it);
      break;
    }
  }
}

CFormTokenClaim::CFormTokenClaim(CFormTokens& tokens, std::string token, std::string_view session,
                                 std::string_view write)
    : m_tokens(tokens), m_token(std::move(token)) {
  if (m_token.empty()) return;
  if (!CFormTokens::GivenTo(m_token, session)) {
    m_refused = true;
    m_token.clear();
    return;
  }
  m_state = m_tokens.Claim(m_token, write, &m_outcome);
  m_refused = m_state == CFormTokens::CClaim::kOtherWrite;
  // The token is cleared unless this post is first, so the destructor releases only a claim this
  // post made.
  if (m_state != CFormTokens::CClaim::kFirst) m_token.clear();
}

CFormTokenClaim::~CFormTokenClaim() {
  if (!m_token.empty()) m_tokens.Release(m_token);
}

void CFormTokenClaim::Settle(std::string address) {
  // exchange empties m_token, so the destructor does not release a token that was settled.
  if (!m_token.empty()) m_tokens.Settle(std::exchange(m_token, std::string()), std::move(address));
}

}  // namespace velmora
