#include "admin/core/logins/logon_post.h"

#include "admin/core/base/admin_codes.h"
#include "platform/web/query_decoder.h"

namespace velmora {
namespace {

// The value after the first "=" that follows the first occurrence of `name`,
// "+" and %XX decoded as the browser encoded them (a password with a blank or
// an "&" must match what the User page stored); nullopt when either is
// missing. With `toEnd` the value runs to the end of the text, else to the
// next "&".
std::optional<std::string> FieldValue(std::string_view raw, std::string_view name, bool toEnd) {
  const size_t at = raw.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t equals = raw.find('=', at);
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view rest = raw.substr(equals + 1);
  return UrlDecode(toEnd ? rest : rest.substr(0, rest.find('&')));
}

bool IsRefusedCharacter(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '\\' || c == '"' || c == '<' || c == '>';
}

}  // namespace

CLogonBody ParseLogonBody(std::string_view raw) {
  CLogonBody body;
  if (auto name = FieldValue(raw, "LoginName", false)) body.loginName = std::move(*name);
  if (auto password = FieldValue(raw, "LoginPassword", false)) body.loginPassword = std::move(*password);
  if (auto address = FieldValue(raw, "RedirUrl", true)) body.redirUrl = std::move(*address);
  return body;
}

bool IsFollowableReturnAddress(std::string_view address) {
  if (address.empty() || address.substr(0, 2) == "//") return false;
  for (const char c : address) {
    if (IsRefusedCharacter(static_cast<unsigned char>(c))) return false;
  }
  // A ":" in the path or the query is harmless; before them it names a scheme.
  const size_t colon = address.find(':');
  return colon == std::string_view::npos || address.find_first_of("/?#") < colon;
}

std::string DefaultLogonTarget(std::string_view scriptUrl, int32_t advertiserRights, int32_t pageRights,
                               const std::optional<std::string>& adWizardCookie) {
  const std::string message = "?ReturnCodeId=" + std::to_string(RC_LOGON_OK);
  std::string command = ((advertiserRights | pageRights) & PERM_MANAGE) != 0 ? "?AdWizardOn" : "";
  if (adWizardCookie == "Off" && advertiserRights > 0) command = "?Order";
  return std::string(scriptUrl) + command + message;
}

}  // namespace velmora
