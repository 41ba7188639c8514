// A request's head (its request line and header fields, up to the blank
// line) as it arrives, in pieces, and what the host may hold of heads that
// have not arrived whole.
//
//   CRequestHeadScanner  finds where a head ends in the bytes received so
//                        far. Each byte is looked at once, however many
//                        pieces the head comes in: a client that sends its
//                        head a few bytes at a time costs what one that
//                        sends it at once does, not a new look at all it
//                        sent before with every piece.
//   CHeadBudget          the bytes that all connections together may hold
//                        for heads that are not whole, beyond the few each
//                        may hold on its own (nginx's
//                        large_client_header_buffers): a crowd of
//                        connections that each send most of a head and stop
//                        holds that much in all, not its number times the
//                        largest head.
#ifndef VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_
#define VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_

#include <atomic>
#include <cstddef>
#include <string_view>

namespace velmora {

// The longest head the host reads: its request line and header fields.
inline constexpr size_t kMaxRequestHeadBytes = 16 * 1024;

class CRequestHeadScanner {
 public:
  enum class Result {
    kMore,      // the head goes on: read more
    kComplete,  // headBytes() of the bytes are the whole head
    kTooLarge,  // the head is longer than kMaxRequestHeadBytes
  };

  // `received`: every byte received since the head began; those passed
  // before come again unchanged at its front. Looks only at the ones it has
  // not seen, and at none beyond the end of the head.
  Result Scan(std::string_view received);
  // kComplete: the length of the head, its blank line included.
  size_t headBytes() const { return m_headBytes; }
  // The request line has not ended within what was scanned: a head too
  // large then has a request line too long (414), not fields (431).
  bool inRequestLine() const { return m_inRequestLine; }
  // A field line of the head began with a blank: it folds onto the line
  // before it (obsolete line folding), or stands between the request line
  // and the fields. Either way the head is refused rather than read as
  // lines joined in some way its sender may not have meant (RFC 9112 2.2,
  // 5.2).
  bool folded() const { return m_folded; }
  // Bytes looked at since the scanner was made, over every head.
  size_t examined() const { return m_examined; }
  // Forgets the head, for the next one.
  void Reset();

 private:
  size_t m_scanned = 0;    // bytes of the head looked at
  size_t m_lineStart = 0;  // where the line being scanned began
  size_t m_headBytes = 0;
  bool m_inRequestLine = true;
  bool m_folded = false;
  size_t m_examined = 0;
};

// The bytes that connections hold for unfinished heads beyond their own
// allowance. Thread-safe: the connections of every loop take and give.
class CHeadBudget {
 public:
  // Bytes a connection holds for its head without asking: enough for the
  // heads browsers send.
  static constexpr size_t kOwnBytes = 2 * 1024;

  explicit CHeadBudget(size_t bytes) : m_free(bytes) {}

  // Takes `bytes` when that many are free; false (taking none) otherwise.
  bool Take(size_t bytes);
  void Give(size_t bytes) { m_free.fetch_add(bytes, std::memory_order_relaxed); }
  size_t free() const { return m_free.load(std::memory_order_relaxed); }

 private:
  std::atomic<size_t> m_free;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_
