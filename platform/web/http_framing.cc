/*
 * Judges a request's framing from its parsed header and from the raw bytes the parser left.
 * FramingOf, HasValidHost and ExpectsContinue read header fields only, and IsChunkFramingSoFar
 * checks the unparsed tail of a chunked body. ReadLaterMinorVersionAs11 and RefusalOfReadError
 * both use VersionOffset to find the request line's version in the received bytes. The first
 * rewrites the minor digit in place so the caller can parse again; the second picks a status, or
 * none. No function keeps state.
 */
#include "platform/web/http_framing.h"

#include <iterator>
#include <boost/asio/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/text/ascii_text.h"
#include "platform/web/request_head.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// Where the version of the request line at the front of `received` stands
// ("HTTP/" digit "." digit, after the method and the target), or npos. A
// version followed by anything but the line's end is none; one at the end
// of what came so far may be.
size_t VersionOffset(std::string_view received) {
  const size_t methodEnd = received.find(' ');
  if (methodEnd == std::string_view::npos) return std::string_view::npos;
  const size_t targetEnd = received.find(' ', methodEnd + 1);
  if (targetEnd == std::string_view::npos) return std::string_view::npos;
  const std::string_view version = received.substr(targetEnd + 1);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  constexpr size_t kLength = std::string_view("HTTP/1.1").size();
  // Eight characters, as in "HTTP/1.1": indices 5 and 7 hold the major and minor digits that the
  // callers read.
  if (version.size() < kLength || version.substr(0, 5) != "HTTP/" || !isDigit(version[5]) || version[6] != '.' ||
      !isDigit(version[7])) {
    return std::string_view::npos;
  }
  // A version that fills exactly what came so far is taken, since its CR may not have arrived yet.
  if (version.size() > kLength && version[kLength] != '\r') return std::string_view::npos;
  return targetEnd + 1;
}

}  // namespace

BodyFraming FramingOf(const http::request_header<>& header) {
  bool present = false;
  size_t codings = 0;
  size_t chunkedCodings = 0;
  bool chunkedLast = false;
  // chunkedLast is overwritten by each coding in field order, so it tells of the last coding
  // across all Transfer-Encoding fields together.
  for (const auto& field : header) {
    if (field.name() != http::field::transfer_encoding) continue;
    present = true;
    std::string_view list = field.value();
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view coding = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      coding = TrimBlanks(coding);
      if (coding.empty()) continue;  // a list may hold empty elements
      ++codings;
      chunkedLast = beast::iequals(coding, "chunked");
      if (chunkedLast) ++chunkedCodings;
    }
  }
  if (!present) return BodyFraming::kKnown;
  if (header.version() < 11) return BodyFraming::kUnknownEnd;
  // For example, "gzip, chunked" has two codings with chunked once and last, so it gets
  // kUnknownCoding. "chunked, chunked" fails the count, and a field whose list is empty leaves
  // chunkedLast false.
  if (!chunkedLast || chunkedCodings != 1) return BodyFraming::kUnknownEnd;
  return codings == 1 ? BodyFraming::kKnown : BodyFraming::kUnknownCoding;
}

bool HasValidHost(const http::request_header<>& header) {
  const auto hosts = header.equal_range(http::field::host);
  const auto count = std::distance(hosts.first, hosts.second);
  return count == 1 || (count == 0 && header.version() < 11);
}

bool ExpectsContinue(const http::request_header<>& header) {
  return header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue");
}

bool IsChunkFramingSoFar(std::string_view unparsed) {
  if (unparsed.size() > kMaxRequestHeadBytes) return false;
  for (size_t end = unparsed.find('\n'); end != std::string_view::npos; end = unparsed.find('\n', end + 1)) {
    // A line feed at the very front of `unparsed` counts as bare, since the byte before it is not
    // there to check.
    if (end == 0 || unparsed[end - 1] != '\r') return false;
  }
  return true;
}

bool ReadLaterMinorVersionAs11(beast::error_code ec, std::span<char> received) {
  if (ec != http::error::bad_version) return false;
  const size_t version = VersionOffset(std::string_view(received.data(), received.size()));
  // For example, "HTTP/1.2" has major '1' and minor '2', above '1', so the '2' becomes '1'.
  // "HTTP/2.0" and "HTTP/1.1" stay as they came.
  if (version == std::string_view::npos || received[version + 5] != '1' || received[version + 7] <= '1') return false;
  received[version + 7] = '1';
  return true;
}

std::optional<http::status> RefusalOfReadError(beast::error_code ec, std::string_view received) {
  if (ec == http::error::bad_version) {
    // Only a well-formed version whose major is not 1 gets 505; one that VersionOffset cannot find
    // gets 400.
    const size_t version = VersionOffset(received);
    return version != std::string_view::npos && received[version + 5] != '1' ? http::status::http_version_not_supported
                                                                             : http::status::bad_request;
  }
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  const bool clientLeft = ec == http::error::end_of_stream || ec == http::error::partial_message ||
                          ec == beast::error::timeout || ec == net::error::operation_aborted ||
                          ec == net::error::eof || ec == net::error::connection_reset;
  // End of stream and partial message share Beast's HTTP category, so clientLeft keeps them from
  // the 400 that other parse errors get. Errors of other categories get no answer.
  if (!clientLeft && ec.category() == http::make_error_code(http::error::bad_target).category()) {
    return http::status::bad_request;
  }
  return std::nullopt;
}

}  // namespace velmora
