// Tessik, the delivery extension: web pages call it to show a banner.
//
// A page names the banner's place (page and position, page code name and
// position, zone code name, or page category and size) and the form of the
// answer (ContextType): html, iframe (a whole page), javascript or js (a
// script that writes the banner), image (the banner image itself) or redir
// (a redirect to the click address of the banner last delivered as an
// image to the same place, which a cookie signed by Tessik carries:
// click_cookie.h). Tessik passes the browser's cookies to the
// service, which chooses the banner, and adds the service's frequency-cap
// cookies to its answer. It keeps no state apart from the two templates and
// the hosts its image relay may reach by name (relay_address_rule.h: the
// setting RelayAllowedHosts and the host of ImageSource, read when the
// extension starts), and writes no log.
//
// A HEAD request is answered without asking the service, so it counts
// nothing (see AnswerHeadUnserved).
//
// Failures give an empty answer (status 200, no header lines of the
// command, no body): a client that is not a browser, and a service that
// cannot be reached after the client's retries. Nothing is shown to the
// browser. A redir request whose click-address cookie does not verify gets
// "400 Bad Request" and is sent nowhere. Every answer, the empty ones
// included, carries "Cache-Control: no-store": a banner kept by a cache
// would stop the rotation and go uncounted.
#ifndef VELMORA_WEB_DELIVERY_DELIVERY_EXTENSION_H_
#define VELMORA_WEB_DELIVERY_DELIVERY_EXTENSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/command_table.h"
#include "shared/rpc/velmora_rpc_interface.h"
#include "shared/tracking/tracking_link_key.h"
#include "web/delivery/click_cookie.h"
#include "web/delivery/image_relay.h"
#include "web/delivery/relay_address_rule.h"
#include "web/delivery/template_cache.h"

namespace velmora {

// Request mask of the banner procedures.
inline constexpr int32_t qvContextTypeHtml = 1;
inline constexpr int32_t qvContextTypeImage = 2;
inline constexpr int32_t qvContextTypeRedir = 4;
// Asks for the code name by which the service found the place named by code
// (the zone of GetBannerEx, the page of GetBannerPageCodeName), sent back in
// the markup's place: empty when it knows no such place.
inline constexpr int32_t qvContextTypePlaceName = 8;

// Longest server variable the extension reads, terminating zero included.
inline constexpr size_t kServerVariableBufferSize = 4096;

enum class ContextType { kHtml, kIFrame, kScript, kImage, kRedir };

// html, iframe, javascript, js, image, redir in any case; anything else is html.
ContextType ParseContextType(std::string_view text);

// True for the user agents of browsers (and of the operators' test tool):
// the lower-cased agent contains "mozilla", "opera", "linx" or "adtest".
// An agent that is missing or does not fit the 4096-byte buffer is none.
bool IsBrowserAgent(const std::optional<std::string>& userAgent);

class CDeliveryExtension : public CHttpServer {
 public:
  CDeliveryExtension();

  // Also reads the setting RelayAllowedHosts.
  bool GetExtensionVersion(CExtensionVersion* pVer) override;
  // Ends the image relays.
  bool TerminateExtension(uint32_t dwFlags) override;

  void Default(CHttpServerContext* pCtxt);
  void GetBanner(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lPagePositionId,
                 const std::string& contextType, const std::string& target);
  void GetBannerPageCodeName(CHttpServerContext* pCtxt, const std::string& pageCodeName,
                             int32_t lPagePositionId, const std::string& contextType,
                             const std::string& target);
  void GetBannerEx(CHttpServerContext* pCtxt, const std::string& zoneCodeName,
                   const std::string& contextType, const std::string& target);
  void GetBannerAdWare(CHttpServerContext* pCtxt, const std::string& pageCategoryName,
                       int32_t lWidth, int32_t lHeight, const std::string& contextType,
                       const std::string& target);

 private:
  // The body every banner command shares. `callService` makes the command's
  // procedure call (cookie text, mask, image, click address, HTML) and
  // returns its status; `cookieName` gives the command's click-address
  // cookie name. `placeName` is the code name the request gives its place
  // by, null for a place given by numbers or category: an image answer
  // then sets the click-address cookie only when the service found the
  // place by exactly that name, so that a request cannot name cookies at
  // will.
  template <typename CallService, typename CookieName>
  void ServeBanner(CHttpServerContext* pCtxt, std::string_view contextType, std::string_view target,
                   const std::string* placeName, CallService&& callService, CookieName&& cookieName);

  // A HEAD gets the header lines of its form without a banner chosen: a
  // choice counts a page view and moves the campaign's pacing, and a HEAD
  // comes from link checkers, mail scanners and previewers, not from a
  // page shown. What only a chosen banner gives (the service's cookies,
  // the click-address cookie, the length) is left out. A redir chooses
  // nothing, so its HEAD is answered as its GET.
  static void AnswerHeadUnserved(CHttpServerContext* pCtxt, ContextType kind);
  // The template of `kind` around `markup`.
  void WriteTemplate(CHttpServerContext* pCtxt, std::string_view markup, TemplateKind kind);
  // RelayAllowedHosts, and the host of ImageSource, into m_relayAllowedHosts.
  void ReadRelaySettings();
  // Answers with the image at `address`, whole or not at all, relayed
  // apart from the workers (image_relay.h); with every relay busy, with a
  // redirect to the image.
  void RelayImage(CHttpServerContext* pCtxt, const RpcString& address);

  // The click-address cookie's signer of the installation's key.
  CInstallationSigner<CClickAddressSigner> m_clickSigner;
  CTemplateCache m_templates;
  CRelayHostList m_relayAllowedHosts;  // set before the first request, then only read
  CImageRelay m_relay;
};

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_DELIVERY_EXTENSION_H_
