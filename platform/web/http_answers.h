// The answers webhost makes itself, as messages ready to write: a file of a
// site (its header alone for HEAD), a file kept in memory, and the short
// HTML page of a refusal or failure. The connection (http_connection.h)
// writes them; what an extension answers it writes itself.
//
// Every answer says HTTP/1.1, whatever the request's version, and carries a
// Date field and, when the connection ends after it, "Connection: close".
#ifndef VELMORA_PLATFORM_WEB_HTTP_ANSWERS_H_
#define VELMORA_PLATFORM_WEB_HTTP_ANSWERS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/web/static_file_cache.h"
#include "platform/web/static_files.h"

namespace velmora {

using SimpleAnswer = boost::beast::http::response<boost::beast::http::string_body>;
using FileHeadAnswer = boost::beast::http::response<boost::beast::http::empty_body>;
using FileAnswer = boost::beast::http::response<boost::beast::http::file_body>;
// An answer whose body is a kept file, holding the content while it is written.
struct CachedFileAnswer : boost::beast::http::response<boost::beast::http::span_body<const char>> {
  std::shared_ptr<const std::string> content;
};

// What is known of the request an answer goes to: its version, whether it
// lets the connection stay open, and whether it asked for the header alone.
struct AnsweredRequest {
  unsigned version = 11;
  bool keepAlive = false;
  bool head = false;
};

// A short HTML page that names `status`; with `allow` (for 405), the
// methods allowed. No body for HEAD. No cache keeps it: a refusal of this
// moment (a file not there yet, a method not allowed) would otherwise go on
// answering for a resource that has changed.
std::shared_ptr<SimpleAnswer> MakeSimpleAnswer(boost::beast::http::status status, const AnsweredRequest& request,
                                               const char* allow = nullptr);

// The answer to OPTIONS "*": the methods this host serves, and no body.
std::shared_ptr<SimpleAnswer> MakeServerOptionsAnswer(const AnsweredRequest& request);

// The header of `file` without its body (HEAD).
std::shared_ptr<FileHeadAnswer> MakeFileHeadAnswer(const OpenStaticFile& file, const AnsweredRequest& request);

// `file`, whose descriptor the answer takes over; nullptr when it cannot be
// read. *bodyBytes: what the body will send, should the file have changed
// since it was opened.
std::shared_ptr<FileAnswer> MakeFileAnswer(OpenStaticFile* file, const AnsweredRequest& request,
                                           uint64_t* bodyBytes);

// A file kept in memory.
std::shared_ptr<CachedFileAnswer> MakeCachedFileAnswer(CachedStaticFile file, const AnsweredRequest& request);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_ANSWERS_H_
