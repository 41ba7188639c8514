// Slows down guessing of the TCP endpoint's shared key.
//
// After a peer address fails the key proof, its next handshakes are spaced
// out: the first waits `firstDelay`, and each further failure doubles the
// spacing up to 64 times `firstDelay`. Handshakes that arrive together are
// spaced one after another, so opening many connections at once gains no
// guesses; one that would have to wait longer than the longest spacing is
// refused at once, so waiting handshakes stay few. A success, or a quiet
// quarter of an hour, forgets the address's failures.
//
// Not thread-safe: the server's I/O thread owns it.
#ifndef VELMORA_PLATFORM_RPC_RPC_AUTH_THROTTLE_H_
#define VELMORA_PLATFORM_RPC_RPC_AUTH_THROTTLE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora {

class CRpcAuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CRpcAuthThrottle(Clock::duration firstDelay);

  // When the handshake of a new connection from `address` may begin: `now`,
  // or later while failures from it are being slowed down; nullopt when the
  // connection is to be refused at once.
  std::optional<Clock::time_point> AdmitAt(const std::string& address, Clock::time_point now);

  void RecordFailure(const std::string& address, Clock::time_point now);
  void RecordSuccess(const std::string& address);

 private:
  struct Failures {
    uint32_t count = 0;
    Clock::time_point lastFailure;
    Clock::time_point nextAdmission;  // the earliest start of the next handshake
  };

  Clock::duration Spacing(uint32_t failures) const;
  // Forgets addresses whose last failure lies further back than the quiet period.
  void ForgetQuietAddresses(Clock::time_point now);

  const Clock::duration m_firstDelay;
  const Clock::duration m_longestDelay;
  std::unordered_map<std::string, Failures> m_failures;  // by peer address
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_AUTH_THROTTLE_H_
