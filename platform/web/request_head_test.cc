// The end of a request's head found in bytes that arrive in pieces: each
// byte looked at once, nothing beyond the head or the largest head.
#include "platform/web/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using Result = CRequestHeadScanner::Result;

// Scans `text` as it arrives in pieces of `piece` bytes; the result of the
// last scan.
Result ScanInPieces(CRequestHeadScanner* scanner, const std::string& text, size_t piece) {
  Result result = Result::kMore;
  for (size_t received = 0; received < text.size() && result == Result::kMore;) {
    received = std::min(text.size(), received + piece);
    result = scanner->Scan(std::string_view(text).substr(0, received));
  }
  return result;
}

// A head of many fields and one long one, followed by what the parser reads
// after it (a body, the next request).
TEST(RequestHeadScanner, LooksAtEachByteOfAHeadOnceWhateverThePieces) {
  std::string head = "GET /notes.txt HTTP/1.1\r\nHost: localhost\r\n";
  for (int i = 0; head.size() < 8 * 1024; ++i) head += "X-Field-" + std::to_string(i) + ": value\r\n";
  head += "Cookie: " + std::string(kMaxRequestHeadBytes - head.size() - 12, 'c') + "\r\n\r\n";
  ASSERT_LE(head.size(), kMaxRequestHeadBytes);
  const std::string received = head + "POST / HTTP/1.1\r\n\r\n";
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{512}, received.size()}) {
    CRequestHeadScanner scanner;
    EXPECT_EQ(ScanInPieces(&scanner, received, piece), Result::kComplete) << piece;
    EXPECT_EQ(scanner.headBytes(), head.size()) << piece;
    EXPECT_EQ(scanner.examined(), head.size()) << piece;
    EXPECT_FALSE(scanner.inRequestLine()) << piece;
  }
}

// A head that never ends is refused at the largest head's size, having been
// looked at no further, byte by byte as at once: as a request line too long
// while no line has ended, else as fields too large.
TEST(RequestHeadScanner, AnUnfinishedHeadIsTooLargeAtTheLimitAndLookedAtOnce) {
  const struct {
    std::string start;
    bool inRequestLine;
  } cases[] = {
      {"GET /", true},
      {"GET / HTTP/1.1\r\nHost: localhost\r\nX-Unfinished: ", false},
  };
  for (const auto& c : cases) {
    const std::string received = c.start + std::string(60 * 1024, 'a');
    for (const size_t piece : {size_t{1}, size_t{100}, received.size()}) {
      CRequestHeadScanner scanner;
      EXPECT_EQ(ScanInPieces(&scanner, received, piece), Result::kTooLarge) << c.start << piece;
      EXPECT_EQ(scanner.examined(), kMaxRequestHeadBytes) << c.start << piece;
      EXPECT_EQ(scanner.inRequestLine(), c.inRequestLine) << c.start << piece;
    }
  }
  CRequestHeadScanner scanner;
  const std::string largest = "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHeadBytes - 23, 'a') + "\r\n\r\n";
  ASSERT_EQ(largest.size(), kMaxRequestHeadBytes);
  EXPECT_EQ(scanner.Scan(largest), Result::kComplete);
  scanner.Reset();
  EXPECT_EQ(scanner.Scan("GET / HTTP/1.1\r\nX: a" + largest.substr(19)), Result::kTooLarge);
}

// A blank line ends the head, with or without its carriage return (the
// parser refuses a bare line feed), even as the first line, and each head
// after Reset is scanned from its own start.
TEST(RequestHeadScanner, ABlankLineEndsTheHead) {
  const struct {
    std::string received;
    Result result;
    size_t headBytes;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", Result::kComplete, 18},
      {"GET / HTTP/1.1\n\nrest", Result::kComplete, 16},
      {"GET / HTTP/1.1\r\nA: b\r\n\r", Result::kMore, 0},
      {"\r\nGET / HTTP/1.1\r\n\r\n", Result::kComplete, 2},
      {"GET / HTTP/1.1\r\nA: \rb\r\n\r\n", Result::kComplete, 25},
  };
  CRequestHeadScanner scanner;
  size_t examined = 0;
  for (const auto& c : cases) {
    scanner.Reset();
    EXPECT_EQ(scanner.Scan(c.received), c.result) << c.received;
    if (c.result == Result::kComplete) {
      EXPECT_EQ(scanner.headBytes(), c.headBytes) << c.received;
    }
    examined += c.result == Result::kComplete ? c.headBytes : c.received.size();
    EXPECT_EQ(scanner.examined(), examined) << c.received;
  }
}

// A field line that begins with a blank is folded, however the head comes
// in pieces; a blank within a line is not, and the next head starts clean.
TEST(RequestHeadScanner, TellsAFieldLineThatBeginsWithABlank) {
  const struct {
    std::string head;
    bool folded;
  } cases[] = {
      {"GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nA: b\r\n\tc\r\nD: e\r\n\r\n", true},
      {"GET / HTTP/1.1\r\n A: b\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nA: b \r\nC:\td\r\n\r\n", false},
      {"GET / HTTP/1.1\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, c.head.size()}) {
      CRequestHeadScanner scanner;
      EXPECT_EQ(ScanInPieces(&scanner, c.head, piece), Result::kComplete) << c.head;
      EXPECT_EQ(scanner.folded(), c.folded) << c.head << piece;
      scanner.Reset();
      EXPECT_FALSE(scanner.folded());
    }
  }
}

}  // namespace
}  // namespace velmora
