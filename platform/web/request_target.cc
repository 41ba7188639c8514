/*
 * Rewrites an absolute-form target in place into origin form and moves its authority into the Host
 * field, so later code sees only paths; origin-form targets pass untouched, and "*" is accepted
 * only with OPTIONS.
 */
#include "platform/web/request_target.h"

#include <string>
#include <string_view>

#include "platform/web/site_names.h"

namespace velmora {

namespace http = boost::beast::http;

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
