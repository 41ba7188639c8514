/*
 * Serves banners to browsers under four commands, each naming its place a different way. The
 * constructor registers every command with its default arguments. Each command hands ServeBanner a
 * lambda that calls the service and another that builds the place's click-cookie name. ServeBanner
 * drops requests from agents that are not browsers, answers a HEAD with headers alone, and asks
 * the service for every kind except redir. It then writes the answer for the context type: an
 * image answer sets a signed click-address cookie and relays the picture through a deferred
 * answer, and a redir answer verifies that cookie and redirects. The relay host list is read once
 * in GetExtensionVersion, and the relay is stopped in TerminateExtension.
 */
#include "web/delivery/delivery_extension.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/web/request_checks.h"
#include "platform/web/sandbox_policy.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/rpc_client.h"
#include "shared/settings/settings_reader.h"
#include "web/delivery/click_cookie.h"
#include "web/delivery/delivery_markup.h"
#include "web/delivery/image_relay.h"
#include "web/redirect/redirect_answer.h"

namespace velmora {

namespace {

// The header lines of a banner's markup answered as a page, in UTF-8 as
// every page. The policy keeps the markup out of the site's origin even in a
// browser that opens the answer, or shows it in a frame without a sandbox of
// its own: there it could act on the administration with the operator's
// cookies.
std::string_view HtmlAnswerHeaders() {
  // A function-local static, so it is built once, and thread-safely under C++11; the returned view
  // points into that static string and stays valid for the life of the program.
  static const std::string headers = "Content-type: text/html; charset=utf-8\r\nContent-Security-Policy: " +
                                     std::string(kSandboxPolicy) + "\r\n";
  return headers;
}

// The answer to a click that brought no click-address cookie for its place:
// which banner was shown there is unknown, and a blank page would leave the
// visitor wondering.
constexpr std::string_view kNoClickAddressPage =
    "<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>No banner to follow</title></head>"
    "<body><h1>No banner to follow</h1><p>This link leads to the banner whose picture this browser loaded for "
    "the same place, and the browser brought no record of one: its cookie for the place. The picture was not "
    "loaded in this browser, or the browser kept no cookie from it. From a page of another site, and from a "
    "sandboxed page such as those of the ad server's own site, browsers keep it only when the ad server is "
    "reached over HTTPS or as localhost.</p></body></html>\r\n";

constexpr std::string_view kScriptContentType = "Content-type: application/x-javascript\r\n";
constexpr std::string_view kImageContentType = "Content-type: image/*;\r\n";

// Folds no case itself: both arguments must already be lower case, as IsBrowserAgent arranges.
bool ContainsNoCase(std::string_view lowerText, std::string_view lowerWord) {
  return lowerText.find(lowerWord) != std::string_view::npos;
}

}  // namespace

// Matches case-insensitively, and any other text, empty included, falls back to kHtml; for example
// "JS" gives kScript and "frame" gives kHtml.
ContextType ParseContextType(std::string_view text) {
  if (EqualsNoCase(text, "iframe")) return ContextType::kIFrame;
  if (EqualsNoCase(text, "javascript") || EqualsNoCase(text, "js")) return ContextType::kScript;
  if (EqualsNoCase(text, "image")) return ContextType::kImage;
  if (EqualsNoCase(text, "redir")) return ContextType::kRedir;
  return ContextType::kHtml;
}

// An absent agent, or one of kServerVariableBufferSize characters or more, is refused. Otherwise
// only ASCII A-Z is lowered before the substring search, so "Mozilla/5.0 (X11)" matches "mozilla".
bool IsBrowserAgent(const std::optional<std::string>& userAgent) {
  if (!userAgent.has_value() || userAgent->size() >= kServerVariableBufferSize) return false;
  std::string lower = *userAgent;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ContainsNoCase(lower, "mozilla") || ContainsNoCase(lower, "opera") ||
         ContainsNoCase(lower, "linx") || ContainsNoCase(lower, "adtest");
}

// Each default applies when the request omits that argument: a bare GetBanner runs with PageId 0,
// PagePositionId 1, ContextType html and Target "~".
CDeliveryExtension::CDeliveryExtension() {
  // Each answer is one turn of the rotation and one counted view: a shared
  // cache that kept one, even heuristically, would show the same banner
  // again and swallow the views it answered. The empty answers too.
  SetAnswerHeaders("Cache-Control: no-store\r\n");
  AddCommand("Default", &CDeliveryExtension::Default, {});
  AddCommand("GetBanner", &CDeliveryExtension::GetBanner,
             {LongArg("PageId", "0"), LongArg("PagePositionId", "1"), TextArg("ContextType", "html"),
              TextArg("Target", "~")});
  AddCommand("GetBannerPageCodeName", &CDeliveryExtension::GetBannerPageCodeName,
             {TextArg("PageCodeName", "h_default_page"), LongArg("PagePositionId", "1"),
              TextArg("ContextType", "html"), TextArg("Target", "~")});
  AddCommand("GetBannerEx", &CDeliveryExtension::GetBannerEx,
             {TextArg("ZoneCodeName", "default_page_header"), TextArg("ContextType", "html"),
              TextArg("Target", "~")});
  AddCommand("GetBannerAdWare", &CDeliveryExtension::GetBannerAdWare,
             {TextArg("PageCategoryName", "other"), LongArg("Width", "468"), LongArg("Height", "60"),
              TextArg("ContextType", "html"), TextArg("Target", "~")});
}

// The relay settings are read only here, at load; nothing shown reads them again while the
// extension runs.
bool CDeliveryExtension::GetExtensionVersion(CExtensionVersion* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "Tessik Extension");
  ReadRelaySettings();
  m_clickSigner.Get();
  return true;
}

// The parsed RelayAllowedHosts list is extended with ImageSource's host and port. Backslashes
// become slashes first so that RelayHostOf can parse the address, and if it cannot, the list stays
// as parsed.
void CDeliveryExtension::ReadRelaySettings() {
  CRegistry registry = CRegistry::ForMachineRoot();
  const CSettingsReader settings(registry);
  m_relayAllowedHosts = CRelayHostList::Parse(settings.Text(kParametersKey, kRelayAllowedHostsValue, ""));
  // Tracking links begin with ImageSource, the address of this web host
  // as the installation knows it: its host is the site's own too.
  std::string imageSource = settings.Text(kParametersKey, kImageSourceValue, "");
  std::replace(imageSource.begin(), imageSource.end(), '\\', '/');
  std::string host;
  uint16_t port = 0;
  if (RelayHostOf(imageSource.c_str(), &host, &port)) m_relayAllowedHosts.Add(host, port);
}

void CDeliveryExtension::Default(CHttpServerContext* pCtxt) {
  constexpr std::string_view kContextTypes =
      "<I>html | iframe | javascript | js | image | redir</I>&<B>Target</B>=<I>string</I><BR>";
  StartContent(pCtxt);
  WriteTitle(pCtxt);
  *pCtxt << "<FONT FACE=arial SIZE=1>Tessik.dll version 1.02.001<BR>"
         << "Parameters not found.<BR>"
         << "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBanner</B>?<B>PageId</B>=<I>n</I>&"
            "<B>PagePositionId</B>=<I>n</I>&<B>ContextType</B>="
         << kContextTypes
         << "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBannerPageCodeName</B>?<B>PageCodeName</B>="
            "<I>string</I>&<B>PagePositionId</B>=<I>n</I>&<B>ContextType</B>="
         << kContextTypes
         << "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBannerEx</B>?<B>ZoneCodeName</B>=<I>string</I>&"
            "<B>ContextType</B>="
         << kContextTypes;
  EndContent(pCtxt);
}

// Passes no place name, so placeKnown is always true, the service is never asked for
// qvContextTypePlaceName, and an image answer always gets its cookie when a signer exists.
void CDeliveryExtension::GetBanner(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lPagePositionId,
                                   const std::string& contextType, const std::string& target) {
  ServeBanner(
      pCtxt, contextType, target, nullptr,
      [&](RpcString* cookie, int32_t mask, RpcString* image, RpcString* redir, RpcString* html) {
        return CallRpcGetBanner(cookie, lPageId, lPagePositionId, mask, image, redir, html);
      },
      [&] { return ClickCookieNameOfPage(lPageId, lPagePositionId); });
}

// Passes the page code name as placeName, so an image answer sets the cookie only when the service
// echoes that same name back.
void CDeliveryExtension::GetBannerPageCodeName(CHttpServerContext* pCtxt, const std::string& pageCodeName,
                                               int32_t lPagePositionId, const std::string& contextType,
                                               const std::string& target) {
  ServeBanner(
      pCtxt, contextType, target, &pageCodeName,
      [&](RpcString* cookie, int32_t mask, RpcString* image, RpcString* redir, RpcString* html) {
        return CallRpcGetBannerPageCodeName(cookie, pageCodeName, lPagePositionId, mask, image, redir,
                                            html);
      },
      [&] { return ClickCookieNameOfPageCode(pageCodeName, lPagePositionId); });
}

// As in GetBannerPageCodeName, the zone code name must come back from the service before an image
// answer's cookie is set.
void CDeliveryExtension::GetBannerEx(CHttpServerContext* pCtxt, const std::string& zoneCodeName,
                                     const std::string& contextType, const std::string& target) {
  ServeBanner(
      pCtxt, contextType, target, &zoneCodeName,
      [&](RpcString* cookie, int32_t mask, RpcString* image, RpcString* redir, RpcString* html) {
        return CallRpcGetBannerEx(cookie, zoneCodeName, mask, image, redir, html);
      },
      [&] { return ClickCookieNameOfZone(zoneCodeName); });
}

void CDeliveryExtension::GetBannerAdWare(CHttpServerContext* pCtxt, const std::string& pageCategoryName,
                                         int32_t lWidth, int32_t lHeight, const std::string& contextType,
                                         const std::string& target) {
  ServeBanner(
      pCtxt, contextType, target, nullptr,
      [&](RpcString* cookie, int32_t mask, RpcString* image, RpcString* redir, RpcString* html) {
        return CallRpcGetBannerAdWare(cookie, pageCategoryName, lWidth, lHeight, mask, image, redir,
                                      html);
      },
      [&] { return ClickCookieNameOfCategory(pageCategoryName, lWidth, lHeight); });
}

// The cookieName lambda runs only on the image and redir paths, so html, iframe and script answers
// never build a name.
template <typename CallService, typename CookieName>
void CDeliveryExtension::ServeBanner(CHttpServerContext* pCtxt, std::string_view contextType,
                                     std::string_view target, const std::string* placeName,
                                     CallService&& callService, CookieName&& cookieName) {
  // A request from a non-browser agent returns with nothing written and no service call.
  if (!IsBrowserAgent(pCtxt->GetServerVariable("HTTP_USER_AGENT"))) return;
  const std::optional<std::string> browserCookies = pCtxt->GetServerVariable("HTTP_COOKIE");
  const ContextType kind = ParseContextType(contextType);
  // HEAD for every kind but redir is answered without calling the service. A HEAD redir continues,
  // because it needs only the browser's cookie.
  if (pCtxt->IsHeadRequest() && kind != ContextType::kRedir) return AnswerHeadUnserved(pCtxt, kind);

  // A redir answer needs only the browser's cookie, so the service is not
  // asked (and counts no page view for it).
  RpcString cookie = browserCookies;
  // cookie is both sent and received: it goes to the service holding the browser's Cookie text and
  // comes back with whatever the service returned.
  RpcString image, redir, html;
  const bool callsService = kind != ContextType::kRedir;
  if (callsService) {
    // Only image answers ask for the image and redir addresses, and for the place name when the
    // command has one; every other kind asks for html alone.
    int32_t mask = qvContextTypeHtml;
    if (kind == ContextType::kImage) {
      mask = qvContextTypeImage | qvContextTypeRedir | (placeName != nullptr ? qvContextTypePlaceName : 0);
    }
    // A negative service result ends the request with nothing written.
    if (callService(&cookie, mask, &image, &redir, &html) < 0) return;
  }
  // An image answer brings the place's name in the markup's place.
  const bool placeKnown = placeName == nullptr || (!placeName->empty() && html == *placeName);
  // For an image, html holds the place name rather than markup, so no markup is built from it.
  const std::string markup =
      kind == ContextType::kImage ? std::string() : InsertLinkTarget(html.value_or(std::string()), target);
  // Forwarded only when the text holds "Set-Cookie": if the service left the browser's own Cookie
  // text in place, that text is not echoed as a header. On redir the service was never called, so
  // nothing is forwarded.
  if (callsService && cookie.has_value() && cookie->find("Set-Cookie") != std::string::npos) {
    pCtxt->AddHeader(*cookie);
  }

  switch (kind) {
    case ContextType::kHtml:
      pCtxt->AddHeader(HtmlAnswerHeaders());
      *pCtxt << markup;
      break;
    case ContextType::kIFrame:
      pCtxt->AddHeader(HtmlAnswerHeaders());
      WriteTemplate(pCtxt, markup, TemplateKind::kIFrame);
      break;
    case ContextType::kScript:
      pCtxt->AddHeader(kScriptContentType);
      WriteTemplate(pCtxt, EscapeForScript(markup), TemplateKind::kScript);
      break;
    case ContextType::kImage:
      // The signature binds the address to this place's name and to an expiry at midnight 1460
      // days from today. An empty redir address is sealed as an empty address, and a null signer
      // means no cookie at all.
      if (const CClickAddressSigner* signer = m_clickSigner.Get(); placeKnown && signer != nullptr) {
        const std::string name = cookieName();
        const CDateTime expiry = ClickCookieExpiry(GetToday());
        pCtxt->AddHeader(ClickCookieLine(name, signer->Seal(name, redir.value_or(std::string()), expiry), expiry,
                                         BrowserHoldsSecure(*pCtxt->m_pECB)));
      }
      // The cookie header is added to the context before RelayImage defers or redirects the
      // answer.
      RelayImage(pCtxt, image);
      break;
    case ContextType::kRedir: {
      // Three outcomes: a cookie that verifies redirects to its address; one that fails
      // verification, or any cookie when there is no signer, gets a bad request; no cookie gets
      // the explanatory page.
      const std::string name = cookieName();
      if (const std::optional<std::string> value = FindClickCookie(browserCookies, name)) {
        const CClickAddressSigner* signer = m_clickSigner.Get();
        const std::optional<std::string> clickAddress =
            signer != nullptr ? signer->Open(name, *value, GetNow()) : std::nullopt;
        if (!clickAddress.has_value()) {
          WriteBadRequest(pCtxt, "The click address is not one this server stored.");
          break;
        }
        WriteRedirect(pCtxt, *clickAddress);
      } else {
        pCtxt->AddHeader(HtmlAnswerHeaders());
        *pCtxt << kNoClickAddressPage;
      }
      break;
    }
  }
}

// Sends the same content type the GET would carry for each kind; redir sends none, since its GET
// answer is a redirect or a page.
void CDeliveryExtension::AnswerHeadUnserved(CHttpServerContext* pCtxt, ContextType kind) {
  switch (kind) {
    case ContextType::kHtml:
    case ContextType::kIFrame:
      pCtxt->AddHeader(HtmlAnswerHeaders());
      break;
    case ContextType::kScript:
      pCtxt->AddHeader(kScriptContentType);
      break;
    case ContextType::kImage:
      pCtxt->AddHeader(kImageContentType);
      break;
    case ContextType::kRedir:
      break;
  }
  // Sent at once, so that no Content-Length goes with it: only a chosen
  // banner gives the length of the GET's answer.
  pCtxt->SendResponseHeader();
}

// APPL_PHYSICAL_PATH is passed as it came, so it may be absent.
void CDeliveryExtension::WriteTemplate(CHttpServerContext* pCtxt, std::string_view markup,
                                       TemplateKind kind) {
  *pCtxt << m_templates.Write(kind, markup, pCtxt->GetServerVariable("APPL_PHYSICAL_PATH"));
}

// No address, or an empty one, gives just the image content type with an empty body.
void CDeliveryExtension::RelayImage(CHttpServerContext* pCtxt, const RpcString& address) {
  if (!address.has_value() || address->empty()) {
    pCtxt->AddHeader(kImageContentType);
    return;
  }
  const std::optional<std::string> serverName = pCtxt->GetServerVariable("SERVER_NAME");
  const std::optional<std::string> serverPort = pCtxt->GetServerVariable("SERVER_PORT");
  CRelayReach reach;
  reach.allowed = &m_relayAllowedHosts;
  reach.siteHost = CanonicalHost(serverName.value_or(std::string()));
  // A missing or non-numeric SERVER_PORT gives 0 through atoi.
  reach.sitePort = static_cast<uint16_t>(std::atoi(serverPort.value_or("0").c_str()));
  // The answer is finished by the relay thread: no worker waits for the
  // image host.
  const std::shared_ptr<CDeferredAnswer> answer = pCtxt->Defer();
  // When the context cannot be deferred, nothing more is written.
  if (answer == nullptr) return;
  const bool started = m_relay.Start(ResolveImageAddress(*address, serverName, serverPort), std::move(reach),
                                     [answer](std::optional<std::string> image) {
                                       CHttpServerContext& context = answer->Context();
                                       context.AddHeader(kImageContentType);
                                       if (image.has_value()) context << std::move(*image);
                                       answer->Complete();
                                     });
  if (!started) {
    // Every relay is busy (slow image hosts): rather than wait, the browser
    // is sent to the image itself. The banner still shows, and a tracking
    // link still counts its load.
    WriteRedirect(&answer->Context(), *address);
    answer->Complete();
  }
}

// The relay is stopped before the base class's termination runs.
bool CDeliveryExtension::TerminateExtension(uint32_t dwFlags) {
  m_relay.Stop();
  return CHttpServer::TerminateExtension(dwFlags);
}

}  // namespace velmora
