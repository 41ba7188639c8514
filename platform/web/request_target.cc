#include "platform/web/request_target.h"

#include <string>
#include <string_view>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace http = boost::beast::http;

namespace {

// The characters of a registered host name, percent escapes included.
constexpr std::string_view kHostNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%!$&'()*+,;=";

// "host", "host:port" or "[v6]:port" with a non-empty host; no user
// information ("user@host"), which would show the client one host and
// name another.
bool IsValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    if (authority.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) return false;
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  return !host.empty() && host.find_first_not_of(kHostNameCharacters) == std::string_view::npos;
}

// The scheme's length with its "://" when `target` begins with "http://" or
// "https://" (any case), else 0.
size_t WebSchemeLength(std::string_view target) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (target.size() >= scheme.size() && EqualsNoCase(target.substr(0, scheme.size()), scheme)) return scheme.size();
  }
  return 0;
}

}  // namespace

TargetForm TakeOriginForm(http::request_header<>* request) {
  const std::string_view target = request->target();
  if (!target.empty() && target.front() == '/') return TargetForm::kPath;
  if (target == "*") return request->method() == http::verb::options ? TargetForm::kServer : TargetForm::kInvalid;
  const size_t schemeLength = WebSchemeLength(target);
  if (schemeLength == 0) return TargetForm::kInvalid;
  const size_t pathStart = target.find_first_of("/?", schemeLength);
  const std::string_view authority = target.substr(schemeLength, pathStart - schemeLength);
  if (!IsValidAuthority(authority)) return TargetForm::kInvalid;
  std::string path(pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart));
  if (path.empty() || path.front() != '/') path.insert(0, 1, '/');
  // The authority is copied before the target it stands in is replaced.
  request->set(http::field::host, std::string(authority));
  request->target(path);
  return TargetForm::kPath;
}

}  // namespace velmora
