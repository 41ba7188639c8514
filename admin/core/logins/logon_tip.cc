/*
 * Keeps one cached decision under a mutex, calling `decide` only on the first call or when the
 * hash or password differs from the last.
 */
#include "admin/core/logins/logon_tip.h"

namespace velmora {

bool CLogonTip::Shows(const std::string& storedHash, const std::string& defaultPassword,
                      const std::function<bool()>& decide) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bDecided || storedHash != m_strHash || defaultPassword != m_strPassword) {
    m_bShows = decide();
    m_strHash = storedHash;
    m_strPassword = defaultPassword;
    m_bDecided = true;
  }
  return m_bShows;
}

}  // namespace velmora
