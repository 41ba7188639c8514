#include "platform/web/http_framing.h"

#include <iterator>
#include <boost/asio/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

BodyFraming FramingOf(const http::fields& fields) {
  bool present = false;
  size_t codings = 0;
  size_t chunkedCodings = 0;
  bool chunkedLast = false;
  for (const auto& field : fields) {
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

std::optional<http::status> RefusalOfReadError(beast::error_code ec, std::string_view received) {
  if (ec == http::error::header_limit) {
    // The header is read whole before it is parsed: without a line end in
    // what came, the request line alone is too long.
    return received.find('\n') == std::string_view::npos ? http::status::uri_too_long
                                                         : http::status::request_header_fields_too_large;
  }
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  const bool clientLeft = ec == http::error::end_of_stream || ec == http::error::partial_message ||
                          ec == beast::error::timeout || ec == net::error::operation_aborted ||
                          ec == net::error::eof || ec == net::error::connection_reset;
  if (!clientLeft && ec.category() == http::make_error_code(http::error::bad_target).category()) {
    return http::status::bad_request;
  }
  return std::nullopt;
}

}  // namespace velmora
