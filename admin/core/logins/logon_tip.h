// The logon form's tip to replace the default password: shown while the
// built-in login still opens with the password every installation starts
// with. Deciding that takes an Argon2id verification, far too costly to run
// for every view of a form that anyone may load, so the outcome is kept
// together with the stored hash and the password it was decided for, and
// decided again only when either of them changes.
//
// Thread-safe.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_TIP_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_TIP_H_

#include <functional>
#include <mutex>
#include <string>

namespace velmora {

class CLogonTip {
 public:
  CLogonTip() = default;
  CLogonTip(const CLogonTip&) = delete;
  CLogonTip& operator=(const CLogonTip&) = delete;

  // The tip's decision for the built-in login's stored hash and the default
  // password: the last outcome of `decide` while both are the ones of its
  // last call, else a new one.
  bool Shows(const std::string& storedHash, const std::string& defaultPassword,
             const std::function<bool()>& decide);

 private:
  std::mutex m_mutex;         // guards the fields below
  bool m_bDecided = false;    // false until the first decision
  std::string m_strHash;      // the stored hash of the last decision
  std::string m_strPassword;  // the default password of the last decision
  bool m_bShows = false;      // the last decision
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_TIP_H_
