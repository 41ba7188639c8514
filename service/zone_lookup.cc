/*
 * Looks up a zone of the ad model in four ways: by its code name, by page id and position id, by
 * page code name and position id, or by page category name and banner size. Each lookup returns
 * null on a miss and passes a line naming the lookup and its arguments to LogMiss. Names are
 * escaped through LogText before they go into the line.
 */
#include "service/zone_lookup.h"

#include "platform/text/log_text.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// A miss is logged at most once a minute per line (unknown_place_log.h):
// the place comes from an anonymous request, and so does a name in it,
// which goes into the line cut and escaped.
void LogMiss(const CAdModel& model, const std::string& line) {
  // A count of whole seconds from a fixed day, which is the clock Admit compares lines against.
  const long long nowSeconds = GetNow().SecondsSince(CDateTime::FromDays(0));
  if (model.m_unknownPlaces.Admit(line, nowSeconds)) WriteLog(LOG_ERROR, "%s", line.c_str());
}

}  // namespace

CZone* GetZone(const CAdModel& model, const std::string& lpszZoneCodeName) {
  CZone* zone = model.FindZoneByCodeName(lpszZoneCodeName);
  if (zone == nullptr) {
    LogMiss(model, "[GetZone, lpszZoneCodeName = " + LogText(lpszZoneCodeName) + "] Zone not found\r\n");
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, int32_t lPageId, int32_t lPagePositionId) {
  CZone* zone = model.FindZoneAt(lPageId, lPagePositionId);
  if (zone == nullptr) {
    LogMiss(model, "[GetZone, lPageId = " + std::to_string(lPageId) + ", lPagePositionId = " +
                       std::to_string(lPagePositionId) + "] Zone not found\r\n");
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, const std::string& lpszPageCodeName,
               int32_t lPagePositionId) {
  const CPage* page = model.FindPageByCodeName(lpszPageCodeName);
  // An unknown page short-circuits to null, so one line reports both the page name and the
  // position.
  CZone* zone = page != nullptr ? model.FindZoneAt(page->m_lPageId, lPagePositionId) : nullptr;
  if (zone == nullptr) {
    LogMiss(model, "[GetZone, lpszPageCodeName = " + LogText(lpszPageCodeName) +
                       ", lPagePositionId = " + std::to_string(lPagePositionId) + "] Zone not found\r\n");
  }
  return zone;
}

CZone* GetZone(const CAdModel& model, const std::string& lpszPageCategoryName, int32_t lWidth,
               int32_t lHeight) {
  const CPage* page = model.FindPageByCodeName(lpszPageCategoryName);
  // An unknown category falls back to the zone code-named "other"; if that is missing too, the
  // miss is logged under "other", not under the category.
  if (page == nullptr) return GetZone(model, std::string("other"));
  const CPagePosition* position = model.FindPagePositionBySize({lWidth, lHeight});
  // An unmatched size falls back to position id 1, and any miss is logged by the page-id overload
  // with the numeric ids.
  return GetZone(model, page->m_lPageId, position != nullptr ? position->m_lPagePositionId : 1);
}

}  // namespace velmora
