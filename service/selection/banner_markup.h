// Banner markup and tracking links: how a banner's texts are prepared before
// they leave the service. Running-counter and random-number placeholders
// that advertisers put into markup and click addresses are filled, and the
// image and click addresses are routed through the counting extension, so
// an image load or a click is counted there before the browser is
// redirected to the real address.
//
// A tracking link is ImageSource + "/corvane.dll?" + infix + signature +
// "/" + target, the infix "AddImageCount?zone/camp/order/banner/" or
// "AddClickCount?zone/camp/order/banner/" and the signature that of the
// infix and the target (shared/tracking/tracking_link.h); the target is kept
// exactly as stored. The counting extension reads these links back, so
// their form is fixed.
//
// Every operation runs in time linear in its input: after a change the
// search goes on behind it instead of starting over, which gives the same
// text as starting over because no replacement can complete a new match
// in front of itself (see the .cc).
#ifndef VELMORA_SERVICE_SELECTION_BANNER_MARKUP_H_
#define VELMORA_SERVICE_SELECTION_BANNER_MARKUP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/selection/banner_request.h"

namespace velmora {

// Banner flags (banner_flag_id): which addresses go through tracking links.
inline constexpr int32_t qvBannerFlagImage = 1;
inline constexpr int32_t qvBannerFlagClickThrough = 2;

// Kinds of WrapTrackingLinks.
inline constexpr int kLinkKindImage = 1;  // src= values
inline constexpr int kLinkKindClick = 2;  // href= (or clickthru=) values

// The operations below write their result into *out, which must not share
// storage with their inputs; an empty input gives an empty result.

// Replaces every placeholder "{" + name ... "}" (name case-sensitive; the
// placeholder runs to the first "}" behind the name) by one ten-character
// value, the same for every placeholder of the call. "Counter" (any case)
// writes `value` zero-padded; "Rnd" (any case) draws one random number and
// writes its fraction digits; any other name writes "0000000000". A
// placeholder with no "}" behind it ends the filling; the rest stays as it is.
void FillPlaceholder(std::string_view text, std::string_view name, uint32_t value,
                     std::string* out);

// Puts the link prefix (imageSource + "/corvane.dll?" + infix + the
// signature of the value + "/") in front of every value of `attribute`
// (matched without regard to ASCII case, also as the end of a longer name).
// A value in double quotes is wrapped inside the quotes; a double quote
// followed by "+" or "&" (a script concatenating a string) belongs to the
// value, which like an unquoted one ends at the next blank or ">". A value
// without an end is left as it is.
void WrapAttributeValues(std::string_view markup, std::string_view attribute, const CLinkWriter& links,
                         std::string_view infix, std::string* out);

// Routes one kind of address in markup: kLinkKindImage wraps the src=
// values; kLinkKindClick wraps the href= values, unless the result then
// holds "clickthru=" (lower case): then every "{redir}" is removed and the
// clickthru= values are wrapped instead, the href= values staying. Any
// other kind, or an empty result, gives the markup unchanged.
void WrapTrackingLinks(std::string_view markup, int kind, const CLinkWriter& links, std::string_view infix,
                       std::string* out);

// The stored texts of the banner being served.
struct CBannerTexts {
  std::string_view html;
  std::string_view imageUrl;
  std::string_view redirUrl;
  int32_t lBannerFlagId = 0;
};

// Prepares the outputs the request mask asks for, the same way for a
// selected banner and for a default one:
// - html (qvContextTypeHtml): the markup with "{Counter" filled (the counter
//   advanced once), "{Rnd" filled, click links and then image links routed
//   as the flags say; empty when not asked for;
// - image (qvContextTypeImage): the image address, routed when the flags
//   have qvBannerFlagImage; placeholders are not filled in it;
// - redir (qvContextTypeRedir): the click address with its own counter step
//   and random number, routed when the flags have qvBannerFlagClickThrough.
// Outputs not asked for keep what they held; an empty stored text stays
// empty. The cookie text and banner type are the caller's to set.
void PrepareServedBanner(const CBannerTexts& banner, const CTrackingIds& ids,
                         int32_t lContextTypes, const CLinkWriter& links,
                         CPlaceholderCounter& placeholderCounter, CBannerReply& reply);

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_BANNER_MARKUP_H_
