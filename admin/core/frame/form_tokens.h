// CFormTokens: the one-time tokens of a group's add and update forms. Each
// form the group shows carries a new token; the first post of a token takes
// it, and once its write has succeeded the token answers every later post
// with that write's outcome. So a double click on Write, or a form sent
// again, writes once: the second post gets the page of the first.
//
// Only taken tokens are kept (a token nobody posted costs nothing), the most
// recent kKeptTokens of them. Thread-safe.
#ifndef VELMORA_ADMIN_CORE_FRAME_FORM_TOKENS_H_
#define VELMORA_ADMIN_CORE_FRAME_FORM_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

class CFormTokens {
 public:
  static constexpr size_t kKeptTokens = 10000;

  // A new token: 32 hexadecimal digits from the system's random source.
  static std::string NewToken();

  enum class CClaim {
    kFirst,     // nobody posted it yet: the caller writes, then Settle or Release
    kAnswered,  // its write succeeded: *outcome is that write's answer
    kRunning,   // its first post is still writing
  };
  CClaim Claim(const std::string& token, std::string* outcome);
  // The write of a claimed token succeeded with `outcome` (the address of
  // the page that shows it).
  void Settle(const std::string& token, std::string outcome);
  // The write of a claimed token wrote nothing: the token may be posted
  // again.
  void Release(const std::string& token);

 private:
  std::mutex m_mutex;
  // token -> the outcome of its write; nullopt while it runs
  std::unordered_map<std::string, std::optional<std::string>> m_taken;
  std::deque<std::string> m_order;  // the taken tokens, oldest first
};

// A token claimed for one post, given back when the claim ends unless its
// write succeeded (Settle). An empty token claims nothing and is first.
class CFormTokenClaim {
 public:
  CFormTokenClaim(CFormTokens& tokens, std::string token);
  ~CFormTokenClaim();
  CFormTokenClaim(const CFormTokenClaim&) = delete;
  CFormTokenClaim& operator=(const CFormTokenClaim&) = delete;

  // True when no other post took the token (or there is none).
  bool First() const { return m_first; }
  // When another post took it: the address of its write's outcome; "" while
  // that write runs.
  const std::string& Outcome() const { return m_outcome; }
  // The write succeeded with the outcome at `address`.
  void Settle(std::string address);

 private:
  CFormTokens& m_tokens;
  std::string m_token;  // claimed and not settled; empty: nothing to give back
  bool m_first = true;
  std::string m_outcome;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_FORM_TOKENS_H_
