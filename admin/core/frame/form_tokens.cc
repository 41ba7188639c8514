#include "admin/core/frame/form_tokens.h"

#include <random>
#include <utility>

namespace velmora {

std::string CFormTokens::NewToken() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    uint32_t bits = source();
    for (int j = 0; j < 8; ++j, bits >>= 4) token += kDigits[bits & 0xF];
  }
  return token;
}

CFormTokens::CClaim CFormTokens::Claim(const std::string& token, std::string* outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto [entry, inserted] = m_taken.try_emplace(token);
  if (!inserted) {
    if (!entry->second.has_value()) return CClaim::kRunning;
    *outcome = *entry->second;
    return CClaim::kAnswered;
  }
  m_order.push_back(token);
  while (m_order.size() > kKeptTokens) {
    m_taken.erase(m_order.front());
    m_order.pop_front();
  }
  return CClaim::kFirst;
}

void CFormTokens::Settle(const std::string& token, std::string outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const auto entry = m_taken.find(token); entry != m_taken.end()) entry->second = std::move(outcome);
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

CFormTokenClaim::CFormTokenClaim(CFormTokens& tokens, std::string token)
    : m_tokens(tokens), m_token(std::move(token)) {
  if (m_token.empty()) return;
  m_first = m_tokens.Claim(m_token, &m_outcome) == CFormTokens::CClaim::kFirst;
  if (!m_first) m_token.clear();
}

CFormTokenClaim::~CFormTokenClaim() {
  if (!m_token.empty()) m_tokens.Release(m_token);
}

void CFormTokenClaim::Settle(std::string address) {
  if (!m_token.empty()) m_tokens.Settle(std::exchange(m_token, std::string()), std::move(address));
}

}  // namespace velmora
