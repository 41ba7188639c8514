// CFormTokens: the one-time tokens of a group's add and update forms. Each
// form the group shows carries a new token, made for the session of the
// caller it is shown to (FormSession: the login and its session cookie) and
// signed with a key of this process, so that a token holds only for the
// session it was given to: a made-up token, or one shown to another login,
// writes nothing, and the page says so.
//
// The first post of a token takes it, together with what that post writes
// (its command and argument text); once its write has succeeded the token
// answers a later post of the same write with that write's outcome. So a
// double click on Write, or a form sent again, writes once: the second post
// gets the page of the first. A later post of the token with another write
// (the form sent again with other values) writes nothing either, and is
// told so rather than shown the first write's success.
//
// A post without a token (a script's) is not held to any of this.
//
// Only taken tokens are kept (a token nobody posted costs nothing), the most
// recent kKeptTokens of them. A token given before the web host started
// again holds no more. Thread-safe.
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

// A post's token was not given to its session, or was taken for another
// write: nothing was written.
inline constexpr int32_t RC_FORM_TOKEN_REFUSED = -111;

class CFormTokens {
 public:
  static constexpr size_t kKeptTokens = 10000;

  // The session a token is given to: the caller's login id and the value
  // of its session cookie ("" without one).
  static std::string FormSession(int32_t loginId, std::string_view sessionCookie);
  // A new token for `session`: 32 hexadecimal digits from the system's
  // random source, "." and their signature over the session.
  static std::string NewToken(std::string_view session);
  // Whether NewToken gave `token` to `session` in this process.
  static bool GivenTo(std::string_view token, std::string_view session);

  enum class CClaim {
    kFirst,       // nobody posted it yet: the caller writes, then Settle or Release
    kAnswered,    // the same write succeeded: *outcome is its answer
    kRunning,     // its first post is still writing
    kOtherWrite,  // it was taken for another write
  };
  // `write`: what the post writes, its command and argument text.
  CClaim Claim(const std::string& token, std::string_view write, std::string* outcome);
  // The write of a claimed token succeeded with `outcome` (the address of
  // the page that shows it).
  void Settle(const std::string& token, std::string outcome);
  // The write of a claimed token wrote nothing: the token may be posted
  // again.
  void Release(const std::string& token);

 private:
  struct CTaken {
    std::string write;                   // the signature of what its first post writes
    std::optional<std::string> outcome;  // nullopt while it runs
  };

  std::mutex m_mutex;
  std::unordered_map<std::string, CTaken> m_taken;
  std::deque<std::string> m_order;  // the taken tokens, oldest first
};

// A token claimed for one post, given back when the claim ends unless its
// write succeeded (Settle). An empty token claims nothing and is first.
class CFormTokenClaim {
 public:
  // `session`: the poster's (CFormTokens::FormSession); `write`: as Claim.
  CFormTokenClaim(CFormTokens& tokens, std::string token, std::string_view session, std::string_view write);
  ~CFormTokenClaim();
  CFormTokenClaim(const CFormTokenClaim&) = delete;
  CFormTokenClaim& operator=(const CFormTokenClaim&) = delete;

  // True when the post may write: no other post took the token (or there
  // is none).
  bool First() const { return m_state == CFormTokens::CClaim::kFirst && !m_refused; }
  // True when the post must write nothing and say so: its token was not
  // given to its session, or was taken for another write.
  bool Refused() const { return m_refused; }
  // When a post of the same write took it: the address of its outcome; ""
  // while that write runs.
  const std::string& Outcome() const { return m_outcome; }
  // The write succeeded with the outcome at `address`.
  void Settle(std::string address);

 private:
  CFormTokens& m_tokens;
  std::string m_token;  // claimed and not settled; empty: nothing to give back
  CFormTokens::CClaim m_state = CFormTokens::CClaim::kFirst;
  bool m_refused = false;
  std::string m_outcome;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_FORM_TOKENS_H_
