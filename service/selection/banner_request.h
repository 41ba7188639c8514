// What one banner request carries in and out, and what serving it needs
// from the service. The banner procedures fill a CBannerReply, hand it to
// the in-memory selection (GetBanner) or to the default-banner cache
// (GetBannerDefault), and send back what those leave in it.
#ifndef VELMORA_SERVICE_SELECTION_BANNER_REQUEST_H_
#define VELMORA_SERVICE_SELECTION_BANNER_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "service/core/ad_model.h"
#include "service/core/capacity_pacing.h"
#include "service/core/placeholder_counter.h"
#include "service/core/request_line_log.h"
#include "service/selection/default_banner_cache.h"
#include "shared/tracking/tracking_link.h"

namespace velmora {

// The request mask (lContextTypes): which outputs the caller wants.
inline constexpr int32_t qvContextTypeHtml = 1;   // the markup
inline constexpr int32_t qvContextTypeImage = 2;  // the image address
inline constexpr int32_t qvContextTypeRedir = 4;  // the click address
// The code name, as the model stores it, by which the zone of a request by
// zone code name (or its page, by page code name) was found: it comes back
// in the markup's place when the mask asks for no markup, and is empty when
// the model knows no such zone. Delivery names a click-address cookie only
// after a place the service knows.
inline constexpr int32_t qvContextTypePlaceName = 8;

// The banner type id of the empty answer.
inline constexpr int32_t kEmptyBannerTypeId = 1;

// The in/out texts of one banner request. The buffers may be reused from
// request to request: every output is assigned, never appended to.
struct CBannerReply {
  // In: the browser's Cookie header text (may be empty). Out: the
  // Set-Cookie lines to send, or empty.
  std::string cookie;
  // Out: the markup when the mask has qvContextTypeHtml, else empty.
  std::string html;
  // In/out: written only when the mask has qvContextTypeImage, respectively
  // qvContextTypeRedir; otherwise they keep what the caller put there.
  std::string image;
  std::string redir;
  // Out: banner_type_id of the banner served; kEmptyBannerTypeId when none.
  int32_t lBannerTypeId = kEmptyBannerTypeId;
  // Out: the code name the place was found by (qvContextTypePlaceName).
  std::string placeName;
};

// Fills `reply` with the empty answer: no markup, no cookie, the empty
// banner type, and the image and click addresses emptied where the mask
// asks for them.
inline void AnswerEmpty(int32_t lContextTypes, CBannerReply& reply) {
  reply.cookie.clear();
  reply.html.clear();
  if ((lContextTypes & qvContextTypeImage) != 0) reply.image.clear();
  if ((lContextTypes & qvContextTypeRedir) != 0) reply.redir.clear();
  reply.lBannerTypeId = kEmptyBannerTypeId;
}

// Receives one page view for every banner served (selected or default).
// Implementations queue it for the statistics; called under the banner lock,
// so an implementation needs only the lock of its own list.
class IPageViewSink {
 public:
  virtual ~IPageViewSink() = default;
  virtual void AddPageView(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                           int32_t lBannerId) = 0;
};

// The parts every tracking link of the service shares.
struct CLinkWriter {
  std::string_view imageSource;  // the ImageSource setting
  const ILinkSigner& signer;
};

// What serving a banner reads and advances besides the request and the
// model. Banner requests run one at a time (the banner lock); the in-memory
// selection also holds the model lock, the default-banner answers need none
// of the model, only the cache, which never changes after start-up.
struct CServeContext {
  const CDefaultBannerCache& defaults;
  CPlaceholderCounter& placeholders;  // "{Counter" in the markup served
  CRequestLineLog& requestLines;      // the error lines of unknown or empty places
  CLinkWriter links;                  // ImageSource and the signer of every tracking link
  IPageViewSink& pageViews;
  CIntervalPeriod period;  // the pacing period (ReInitIntervals timer)
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_BANNER_REQUEST_H_
