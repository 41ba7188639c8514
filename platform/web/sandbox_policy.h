// The Content-Security-Policy of a page that may carry markup the site does
// not vouch for: a banner's HTML as the delivery extension answers it, and
// the files a site serves, among them pages that write banners by script.
//
// Without "allow-same-origin" the browser gives such a page an origin of its
// own that matches no site, so a script in it cannot read the administration
// or make a request to it with the operator's cookies, and a post it sends
// names the origin "null", which the dispatch refuses for every command that
// writes (request_checks.h). Scripts still run, and a click still opens the
// banner's target: in a new window (outside the sandbox), or in the whole
// window after the user's click.
#ifndef VELMORA_PLATFORM_WEB_SANDBOX_POLICY_H_
#define VELMORA_PLATFORM_WEB_SANDBOX_POLICY_H_

#include <string_view>

namespace velmora {

inline constexpr std::string_view kSandboxPolicy =
    "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox allow-top-navigation-by-user-activation";

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_SANDBOX_POLICY_H_
