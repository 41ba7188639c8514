// A request's head (its request line and header fields, up to the blank
// line) as it arrives, in pieces: CRequestHeadScanner finds where a head
// ends in the bytes received so far. Each byte is looked at once, however
// many pieces the head comes in: a client that sends its head a few bytes
// at a time costs what one that sends it at once does, not a new look at
// all it sent before with every piece. What the host may hold of heads that
// have not arrived whole is head_budget.h's.
#ifndef VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_
#define VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_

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

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_REQUEST_HEAD_H_
