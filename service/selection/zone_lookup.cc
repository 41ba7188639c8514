/*
 * Turns the keys of a banner request into a zone of the ad model. When no zone matches, it writes
 * one miss line through LogMiss into the request-line log. The code-name and id forms each query
 * the model once. The page-code-name form chains a page lookup into a position lookup. The size
 * form resolves page and position, then delegates, so the lookup it calls writes the miss.
 */
#include "service/selection/zone_lookup.h"

#include <cstdio>

#include "platform/text/log_text.h"

namespace velmora {

namespace {

// A miss is logged at most once a minute per line (request_line_log.h):
// the place comes from an anonymous request, and so does a name in it,
// which goes into the line cut and escaped.
void LogMiss(CRequestLineLog& misses, std::string_view line) { misses.Write(line); }

}  // namespace

CZone* GetZone(const CAdModel& model, CRequestLineLog& misses,
               const std::string& lpszZoneCodeName) {
  CZone* zone = model.FindZoneByCodeName(lpszZoneCodeName);
  if (zone == nullptr) {
    LogMiss(misses, "[GetZone, lpszZoneCodeName = " + LogText(lpszZoneCodeName) + "] Zone not found\r\n");
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, CRequestLineLog& misses, int32_t lPageId,
               int32_t lPagePositionId) {
  CZone* zone = model.FindZoneAt(lPageId, lPagePositionId);
  if (zone == nullptr) {
    // With both ids as int32 the text is at most 80 characters (58 fixed plus 11 each for
    // "-2147483648"), so snprintf never truncates and length is exactly the text written.
    char line[128];
    const int length = std::snprintf(line, sizeof line,
                                     "[GetZone, lPageId = %ld, lPagePositionId = %ld] Zone not found\r\n",
                                     static_cast<long>(lPageId), static_cast<long>(lPagePositionId));
    LogMiss(misses, std::string_view(line, static_cast<size_t>(length)));
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, CRequestLineLog& misses, const std::string& lpszPageCodeName,
               int32_t lPagePositionId) {
  const CPage* page = model.FindPageByCodeName(lpszPageCodeName);
  // An unknown page gives a null zone here, so the one line logged names the page code name and
  // position rather than a separate page miss.
  CZone* zone = page != nullptr ? model.FindZoneAt(page->m_lPageId, lPagePositionId) : nullptr;
  if (zone == nullptr) {
    LogMiss(misses, "[GetZone, lpszPageCodeName = " + LogText(lpszPageCodeName) +
                       ", lPagePositionId = " + std::to_string(lPagePositionId) + "] Zone not found\r\n");
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, CRequestLineLog& misses,
               const std::string& lpszPageCategoryName, int32_t lWidth, int32_t lHeight) {
  const CPage* page = model.FindPageByCodeName(lpszPageCategoryName);
  // If the zone "other" is missing too, that code-name lookup writes the miss, naming "other" and
  // not the requested page.
  if (page == nullptr) return GetZone(model, misses, std::string("other"));
  const CPagePosition* position = model.FindPagePositionBySize({lWidth, lHeight});
  return GetZone(model, misses, page->m_lPageId,
                 position != nullptr ? position->m_lPagePositionId : 1);
}

}  // namespace velmora
