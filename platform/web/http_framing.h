// What webhost makes of a request's header before it reads the body: whether
// the end of the body can be trusted, whether the request names its host as
// HTTP asks, and which refusal a read that failed gets (or whether it is
// read again, as the HTTP version the host speaks).
//
// Kept apart from the connection (http_connection.h) so that each rule of
// the framing reads, and changes, on its own: a request whose framing
// cannot be trusted is refused and its connection closed, since guessing
// where its body ends would let the rest be read as another request.
#ifndef VELMORA_PLATFORM_WEB_HTTP_FRAMING_H_
#define VELMORA_PLATFORM_WEB_HTTP_FRAMING_H_

#include <optional>
#include <span>
#include <string_view>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>

namespace velmora {

// What the request's transfer codings make of its body.
enum class BodyFraming {
  kKnown,        // no Transfer-Encoding, or exactly one coding, "chunked"
  kUnknownEnd,   // "chunked" not last (or twice, or no coding at all), or any coding in HTTP/1.0: 400
  kUnknownCoding,  // ends with "chunked" behind a coding this host does not decode: 501
};

// Any list other than one "chunked" is refused, whatever Content-Length
// says. HTTP/1.0 knew no transfer codings: a 1.0 request that names one
// came through something that did not understand it, and may end anywhere
// (RFC 9112 6.1).
BodyFraming FramingOf(const boost::beast::http::request_header<>& header);

// Whether the request names its host as HTTP asks: an HTTP/1.1 request
// carries exactly one Host field, any request at most one.
bool HasValidHost(const boost::beast::http::request_header<>& header);

// Whether the browser waits for "100 Continue" before it sends the body.
bool ExpectsContinue(const boost::beast::http::request_header<>& header);

// Whether `unparsed`, what the parser of a chunked body has left unread (a
// chunk's size line, or the last chunk's line and the trailer, that has not
// ended yet), can still be framing: every line in it ends in CRLF, and it
// is no longer than a head may be. The parser reads only CRLF as a line's
// end, and keeps all of a line that has not ended: it would wait at a bare
// line feed for an end that never comes, and hold a line of any length.
bool IsChunkFramingSoFar(std::string_view unparsed);

// The parser reads HTTP/1.0 and 1.1 alone. A later 1.x is read as 1.1, the
// latest this host speaks (RFC 9110 2.5): when the read failed with `ec`
// for the version of the request line at the front of `received`, and that
// version is such a 1.x, its minor digit becomes 1 there, and true says
// to parse the request again.
bool ReadLaterMinorVersionAs11(boost::beast::error_code ec, std::span<char> received);

// The refusal a read that failed with `ec` gets before its connection is
// closed: 413 for a body over the limit, 505 for an HTTP version other than
// 1 (`received`: what the parser left unread, the request line at its
// front), 400 for a request that is no HTTP. None when the client left (or
// the read timed out): the connection just closes. A head over its limit
// never gets here: the connection refuses it before it is parsed.
std::optional<boost::beast::http::status> RefusalOfReadError(boost::beast::error_code ec, std::string_view received);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_FRAMING_H_
