/*
 * Answers banner requests from the default-banner cache alone. Each public variant passes Answer
 * two lambdas: one finds the entry and the zone id to count it under, and one writes that
 * variant's error line. Answer clears the cookie, then either calls Serve on a hit or calls
 * AnswerEmpty on a miss or a caught exception. Serve builds the tracking ids from the counted zone
 * and the entry's campaign, order and banner. Those ids feed the prepared markup, the page view
 * and the trace line, so all three report the same zone.
 */
#include "service/selection/default_banners.h"

#include <exception>

#include "platform/text/log_text.h"
#include "service/selection/banner_markup.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// Which trace line a variant writes: the code-name and page-and-position
// variants name the order "lAdId".
enum class TraceLabel { kOrder, kAd };

void Serve(CServeContext& context, const CDefaultBanner& entry, int32_t lZoneId,
           TraceLabel label, int32_t lContextTypes, CBannerReply& reply) {
  // The zone is the counted one, not m_lZoneId. For example, page 77 at position 2 yields ids {0,
  // 922, 822, 602}.
  const CTrackingIds ids{lZoneId, entry.m_lCampId, entry.m_lOrderId, entry.m_lBannerId};
  PrepareServedBanner({entry.m_strBannerHtml, entry.m_strBannerImageUrl,
                       entry.m_strBannerRedirUrl, entry.m_lBannerFlagId},
                      ids, lContextTypes, context.links,
                      context.placeholders, reply);
  // On a miss this field is set by AnswerEmpty instead.
  reply.lBannerTypeId = entry.m_lBannerTypeId;
  context.pageViews.AddPageView(ids.lZoneId, ids.lCampId, ids.lOrderId, ids.lBannerId);
  // The lambda copies ids and label, so it needs nothing from this call's frame if it runs after
  // Serve returns.
  WriteLogLater(LOG_TRACE, [ids, label](CLogText& text) {
    // Both wordings print the order id; only its label differs.
    text.Format(label == TraceLabel::kAd
                    ? "Default banner: lZoneId = %ld, lCampId = %ld, lAdId = %ld, m_lBannerId = %ld\r\n"
                    : "Default banner: lZoneId = %ld, lCampId = %ld, lOrderId = %ld, m_lBannerId = "
                      "%ld\r\n",
                static_cast<long>(ids.lZoneId), static_cast<long>(ids.lCampId),
                static_cast<long>(ids.lOrderId), static_cast<long>(ids.lBannerId));
  });
}

// The entry's zone when the request named it, else no zone.
int32_t CountedZone(const CDefaultBanner& entry, bool named) {
  // kNoZoneId is 0, so unnamed requests appear under zone 0 in links and page views.
  return named ? entry.m_lZoneId : kNoZoneId;
}

// The frame every variant shares. `lookup` finds the entry and the zone id
// to count it for; `logFailure` writes the variant's error line.
template <typename Lookup, typename LogFailure>
void Answer(CServeContext& context, TraceLabel label, int32_t lContextTypes, CBannerReply& reply,
            Lookup&& lookup, LogFailure&& logFailure) {
  // The cookie is cleared before the lookup, so a hit, a miss and a caught exception all leave it
  // empty.
  reply.cookie.clear();
  try {
    // The lookup writes this only on a hit; on a miss it is never read.
    int32_t lZoneId = 0;
    const CDefaultBanner* entry = lookup(&lZoneId);
    if (entry != nullptr) {
      Serve(context, *entry, lZoneId, label, lContextTypes, reply);
      return;
    }
  } catch (const std::exception& error) {
    // Only std::exception and types derived from it are caught here; after logging, control falls
    // through to the empty answer.
    logFailure(error.what());
  }
  // Reached on a lookup miss or after a logged exception.
  AnswerEmpty(lContextTypes, reply);
}

}  // namespace

void GetBannerDefault(CServeContext& context, const CZone* zone, int32_t lContextTypes,
                      CBannerReply& reply) {
  const CDefaultBannerCache& cache = context.defaults;
  Answer(
      context, TraceLabel::kOrder, lContextTypes, reply,
      [&](int32_t* lZoneId) {
        // A model zone uses its own page position even on another page. For example, zone 55 at
        // position 2 of page 9 gets entry 602.
        const CDefaultBanner* entry =
            cache.FindByPosition(zone != nullptr ? zone->m_lPagePositionId : 1);
        // The answer is counted for the model zone the request resolved to, not for the entry's
        // own zone.
        if (entry != nullptr) *lZoneId = zone != nullptr ? zone->m_lZoneId : kNoZoneId;
        return entry;
      },
      [&](const char* what) {
        // The %.256s format caps the exception text at 256 characters, and a missing zone logs as
        // 0.
        WriteLog(LOG_ERROR, "[GetBannerDefault] lZoneId = %ld; %.256s\r\n",
                 static_cast<long>(zone != nullptr ? zone->m_lZoneId : 0), what);
      });
}

void GetBannerDefault(CServeContext& context, const std::string& lpszZoneCodeName,
                      int32_t lContextTypes, CBannerReply& reply) {
  const CDefaultBannerCache& cache = context.defaults;
  Answer(
      context, TraceLabel::kAd, lContextTypes, reply,
      [&](int32_t* lZoneId) {
        const CDefaultBanner* entry = cache.FindByZoneCode(lpszZoneCodeName);
        // A code name hit is always the entry's own zone, so it is always counted for it.
        if (entry != nullptr) *lZoneId = entry->m_lZoneId;
        return entry;
      },
      [&](const char* what) {
        WriteLog(LOG_ERROR, "[GetBannerDefault] lpszZoneCodeName = %s; %.256s\r\n",
                 LogText(lpszZoneCodeName).c_str(), what);
      });
}

void GetBannerDefault(CServeContext& context, int32_t lPageId, int32_t lPagePositionId,
                      int32_t lContextTypes, CBannerReply& reply) {
  const CDefaultBannerCache& cache = context.defaults;
  Answer(
      context, TraceLabel::kAd, lContextTypes, reply,
      [&](int32_t* lZoneId) {
        const CDefaultBanner* entry = cache.FindByPosition(lPagePositionId);
        // Counted only when the page id equals the first page's id; page 77 is counted under zone
        // 0.
        if (entry != nullptr) *lZoneId = CountedZone(*entry, lPageId == entry->m_lPageId);
        return entry;
      },
      [&](const char* what) {
        WriteLog(LOG_ERROR, "[GetBannerDefault] lPageId = %ld, lPagePositionId = %ld; %.256s\r\n",
                 static_cast<long>(lPageId), static_cast<long>(lPagePositionId), what);
      });
}

void GetBannerDefault(CServeContext& context, const std::string& lpszPageCodeName,
                      int32_t lPagePositionId, int32_t lContextTypes, CBannerReply& reply) {
  const CDefaultBannerCache& cache = context.defaults;
  Answer(
      context, TraceLabel::kOrder, lContextTypes, reply,
      [&](int32_t* lZoneId) {
        const CDefaultBanner* entry = cache.FindByPosition(lPagePositionId);
        if (entry != nullptr) {
          *lZoneId = CountedZone(*entry, lpszPageCodeName == entry->m_strPageCodeName);
        }
        return entry;
      },
      [&](const char* what) {
        WriteLog(LOG_ERROR,
                 "[GetBannerDefault] lpszPageCodeName = %s, lPagePositionId = %ld; %.256s\r\n",
                 LogText(lpszPageCodeName).c_str(), static_cast<long>(lPagePositionId), what);
      });
}

void GetBannerDefault(CServeContext& context, const std::string& lpszPageCategoryName,
                      int32_t lWidth, int32_t lHeight, int32_t lContextTypes,
                      CBannerReply& reply) {
  const CDefaultBannerCache& cache = context.defaults;
  Answer(
      context, TraceLabel::kOrder, lContextTypes, reply,
      [&](int32_t* lZoneId) {
        const CDefaultBanner* entry = cache.FindBySize({lWidth, lHeight});
        if (entry != nullptr) {
          *lZoneId = CountedZone(*entry, lpszPageCategoryName == entry->m_strPageCodeName);
        }
        return entry;
      },
      [&](const char* what) {
        WriteLog(LOG_ERROR,
                 "[GetBannerDefault] lpszPageCategoryName = %s, lWidth = %ld, lHeight = %ld; "
                 "%.256s\r\n",
                 LogText(lpszPageCategoryName).c_str(), static_cast<long>(lWidth),
                 static_cast<long>(lHeight), what);
      });
}

}  // namespace velmora
