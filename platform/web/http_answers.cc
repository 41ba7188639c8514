#include "platform/web/http_answers.h"

#include <tuple>
#include <utility>
#include <boost/beast/core/file_posix.hpp>

#include "platform/web/http_date.h"
#include "platform/web/sandbox_policy.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The fields every answer of this host carries besides its own: its date,
// and whether the connection stays open. An HTTP/1.0 browser keeps its
// connection only when told so.
template <class Response>
void SetAnswerFields(Response* response, const AnsweredRequest& request) {
  response->version(11);
  response->set(http::field::date, HttpDateNow());
  if (!request.keepAlive) {
    response->set(http::field::connection, "close");
  } else if (request.version < 11) {
    response->set(http::field::connection, "keep-alive");
  }
}

// The header fields of a file served from a site. The site serves the
// administration too, so nothing of its own directories may run with its
// origin: a page there that writes banners by script would run their
// markup where it can act on the administration with the operator's
// cookies. Under the sandbox policy such a page runs in an origin of its own.
template <class Response>
void SetStaticFileFields(Response* response, const char* contentType) {
  response->set(http::field::content_type, contentType);
  response->set("Content-Security-Policy", kSandboxPolicy);
}

// What a 421 page says beside its title: an operator who reaches the site
// under a name of their own learns which setting adds it.
constexpr const char* kMisdirectedNote =
    "<p>This web host answers only under the names its site is known by: on this machine localhost and "
    "127.0.0.1, and the site's ServerName and the name of its binding. To reach it under the name asked for "
    "here, set that name as the site's ServerName (the value ServerName of the settings key "
    "SYSTEM\\Velmora\\WebSites\\1, the quick start's site, or of the site's own number) and start the web "
    "host again.</p>";

}  // namespace

std::shared_ptr<SimpleAnswer> MakeSimpleAnswer(http::status status, const AnsweredRequest& request,
                                               const char* allow) {
  const std::string title =
      std::to_string(static_cast<int>(status)) + " " + std::string(http::obsolete_reason(status));
  auto response = std::make_shared<SimpleAnswer>(status, 11);
  SetAnswerFields(response.get(), request);
  response->set(http::field::content_type, "text/html; charset=utf-8");
  response->set("X-Content-Type-Options", "nosniff");
  response->set(http::field::cache_control, "no-store");
  if (allow != nullptr) response->set(http::field::allow, allow);
  if (!request.head) {
    const char* note = status == http::status::misdirected_request ? kMisdirectedNote : "";
    response->body() = "<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head><body><h1>" + title + "</h1>" + note + "</body></html>\r\n";
  }
  response->prepare_payload();
  return response;
}

std::shared_ptr<SimpleAnswer> MakeServerOptionsAnswer(const AnsweredRequest& request) {
  auto response = std::make_shared<SimpleAnswer>(http::status::ok, 11);
  SetAnswerFields(response.get(), request);
  // Files take GET and HEAD, the extensions POST as well.
  response->set(http::field::allow, "GET, HEAD, POST");
  response->content_length(0);
  return response;
}

std::shared_ptr<FileHeadAnswer> MakeFileHeadAnswer(const OpenStaticFile& file, const AnsweredRequest& request) {
  auto response = std::make_shared<FileHeadAnswer>(http::status::ok, 11);
  SetAnswerFields(response.get(), request);
  SetStaticFileFields(response.get(), file.contentType);
  response->content_length(file.sizeBytes);
  return response;
}

std::shared_ptr<FileAnswer> MakeFileAnswer(OpenStaticFile* file, const AnsweredRequest& request,
                                           uint64_t* bodyBytes) {
  beast::file_posix opened;
  opened.native_handle(file->Release());
  http::file_body::value_type body;
  beast::error_code ec;
  body.reset(std::move(opened), ec);
  if (ec) return nullptr;
  *bodyBytes = body.size();
  auto response = std::make_shared<FileAnswer>(std::piecewise_construct, std::make_tuple(std::move(body)),
                                               std::make_tuple(http::status::ok, 11));
  SetAnswerFields(response.get(), request);
  SetStaticFileFields(response.get(), file->contentType);
  response->content_length(*bodyBytes);
  return response;
}

std::shared_ptr<CachedFileAnswer> MakeCachedFileAnswer(CachedStaticFile file, const AnsweredRequest& request) {
  auto response = std::make_shared<CachedFileAnswer>();
  response->result(http::status::ok);
  SetAnswerFields(response.get(), request);
  SetStaticFileFields(response.get(), file.contentType);
  response->body() = {file.content->data(), file.content->size()};
  response->content_length(file.content->size());
  response->content = std::move(file.content);
  return response;
}

}  // namespace velmora
