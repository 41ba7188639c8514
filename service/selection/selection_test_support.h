// Test support for the selection tests: a small ad model built record by
// record, a page-view recorder and a capture of the log lines written.
#ifndef VELMORA_SERVICE_SELECTION_SELECTION_TEST_SUPPORT_H_
#define VELMORA_SERVICE_SELECTION_SELECTION_TEST_SUPPORT_H_

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ad_model.h"
#include "service/selection/banner_request.h"
#include "service/selection/default_banner_cache.h"
#include "shared/log/log_writer.h"

namespace velmora::testing {

// Every page view reported, as {zone, campaign, order, banner}.
class CRecordingSink : public IPageViewSink {
 public:
  void AddPageView(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                   int32_t lBannerId) override {
    views.push_back({lZoneId, lCampId, lOrderId, lBannerId});
  }
  std::vector<std::array<int32_t, 4>> views;
};

// Writes the signed text in place of a tracking link's signature, in
// brackets for a markup value and in parentheses for an address, so a test
// sees which text of which kind each link signs.
class CVisibleLinkSigner : public ILinkSigner {
 public:
  void AppendSignature(std::string_view, std::string_view target, LinkTarget form,
                       std::string* out) const override {
    const bool markup = form == LinkTarget::kMarkupValue;
    out->append(markup ? "[" : "(").append(target).append(markup ? "]" : ")");
  }
};

// Sends the log to a directory of its own for the object's life.
class CLogCapture {
 public:
  explicit CLogCapture(bool traceOn = false) {
    char pattern[] = "/tmp/velmora-selection-log-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_dir = pattern;
    SetLogDir(m_dir);
    SetLogEnabled(traceOn);
  }
  ~CLogCapture() {
    SetLogDir("");
    SetLogEnabled(false);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  // The texts (without time stamps or line ends) of the lines written since
  // the last call. A text with "\r\n" inside comes back as several lines,
  // only the first with a stamp.
  std::vector<std::string> Take() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
      std::ifstream in(file);
      std::string line;
      while (std::getline(in, line)) lines.push_back(line);
    }
    std::vector<std::string> fresh;
    for (size_t i = std::min(m_seen, lines.size()); i < lines.size(); ++i) {
      fresh.push_back(HasStamp(lines[i]) ? lines[i].substr(18) : lines[i]);
      if (!fresh.back().empty() && fresh.back().back() == '\r') fresh.back().pop_back();
    }
    m_seen = lines.size();
    return fresh;
  }

 private:
  // "YYYYMMDD HH:MM:SS " in front.
  static bool HasStamp(const std::string& line) {
    return line.size() >= 18 && line[8] == ' ' && line[11] == ':' && line[14] == ':' &&
           line[17] == ' ';
  }

  std::string m_dir;
  size_t m_seen = 0;
};

// Builds records into a model with the defaults a test wants: campaigns
// without caps, windows or weekday limits.
class CModelBuilder {
 public:
  explicit CModelBuilder(CAdModel& model) : m_model(model) {}

  CBannerType* BannerType(int32_t id, int16_t width, int16_t height) {
    auto type = std::make_unique<CBannerType>();
    type->m_lBannerTypeId = id;
    type->m_nBannerTypeWidth = width;
    type->m_nBannerTypeHeight = height;
    return m_model.AddBannerType(std::move(type));
  }

  CPagePosition* Position(int32_t id, int16_t width, int16_t height) {
    auto position = std::make_unique<CPagePosition>();
    position->m_lPagePositionId = id;
    position->m_nPagePositionWidth = width;
    position->m_nPagePositionHeight = height;
    return m_model.AddPagePosition(std::move(position));
  }

  CPage* Page(int32_t id, const std::string& codeName) {
    auto page = std::make_unique<CPage>();
    page->m_lPageId = id;
    page->m_strPageCodeName = codeName;
    return m_model.AddPage(std::move(page));
  }

  // A zone whose links were computed for `day`, its interval starting then.
  CZone* Zone(int32_t id, CPage* page, CPagePosition* position, const std::string& codeName,
              const CDateTime& day) {
    auto zone = std::make_unique<CZone>();
    zone->m_lZoneId = id;
    zone->m_lPageId = page != nullptr ? page->m_lPageId : 0;
    zone->m_lPagePositionId = position != nullptr ? position->m_lPagePositionId : 0;
    zone->m_strZoneCodeName = codeName;
    zone->m_dtDay = day.DatePart();
    zone->m_dtInterval = day;
    return m_model.AddZone(std::move(zone));
  }

  CBanner* Banner(int32_t id, int32_t typeId, const std::string& html, int32_t flags = 0,
                  const std::string& imageUrl = "", const std::string& redirUrl = "") {
    auto banner = std::make_unique<CBanner>();
    banner->m_lBannerId = id;
    banner->m_lBannerTypeId = typeId;
    banner->m_lBannerFlagId = flags;
    banner->m_strBannerHtml = html;
    banner->m_strBannerImageUrl = imageUrl;
    banner->m_strBannerRedirUrl = redirUrl;
    return m_model.AddBanner(std::move(banner));
  }

  COrder* Order(int32_t id) {
    auto order = std::make_unique<COrder>();
    order->m_lOrderId = id;
    return m_model.AddOrder(std::move(order));
  }

  CCampaign* Campaign(int32_t id, COrder* order, uint8_t type = qvCampTypeFree) {
    auto campaign = std::make_unique<CCampaign>();
    campaign->m_lCampId = id;
    campaign->m_lOrderId = order != nullptr ? order->m_lOrderId : 0;
    campaign->m_bCampTypeId = type;
    campaign->m_tmCampFrom = CDateTime();
    campaign->m_tmCampTo = CDateTime();
    campaign->m_lCampWeekday = -1;
    campaign->m_nCampClientMaxCount = -1;
    campaign->m_nCampClientPeriodCount = -1;
    campaign->m_nCampClientPeriodTime = -1;
    return m_model.AddCampaign(std::move(campaign));
  }

  // Listed with its owner, which the model holds.
  CBannerWeight* Weight(const CCampaign* owner, CBanner* banner, int32_t weight,
                        const CDateTime& from = CDateTime(), const CDateTime& to = CDateTime()) {
    return Weight(owner->m_lCampId, qvObjectTypeCampaign, banner, weight, from, to);
  }
  CBannerWeight* Weight(const COrder* owner, CBanner* banner, int32_t weight,
                        const CDateTime& from = CDateTime(), const CDateTime& to = CDateTime()) {
    return Weight(owner->m_lOrderId, qvObjectTypeOrder, banner, weight, from, to);
  }
  CBannerWeight* Weight(int32_t ownerId, int32_t ownerType, CBanner* banner, int32_t weight,
                        const CDateTime& from, const CDateTime& to) {
    auto record = std::make_unique<CBannerWeight>();
    record->m_lObjectId = ownerId;
    record->m_lObjectTypeId = ownerType;
    record->m_lBannerId = banner->m_lBannerId;
    record->m_lBannerWeight = weight;
    record->m_tmBannerWeightFrom = from;
    record->m_tmBannerWeightTo = to;
    return m_model.AddBannerWeight(std::move(record));
  }

  CZoneCampaign* Link(CZone* zone, CCampaign* campaign, int32_t viewInterval = 0,
                      int32_t dayQuota = 0) {
    auto link = std::make_unique<CZoneCampaign>();
    link->pCampaign = campaign;
    link->lViewInterval = viewInterval;
    link->lDayQuota = dayQuota;
    zone->m_listCampaigns.push_back(std::move(link));
    return zone->m_listCampaigns.back().get();
  }

 private:
  CAdModel& m_model;
};

// An entry for zone `zoneId` of the site's first page, page 1 "first".
inline const CDefaultBanner* AddDefault(CDefaultBannerCache& cache, int32_t zoneId,
                                        int32_t positionId, const std::string& zoneCode,
                                        CAdSize size, int32_t bannerId, const std::string& html,
                                        int32_t flags = 0) {
  auto entry = std::make_unique<CDefaultBanner>();
  entry->m_lBannerId = bannerId;
  entry->m_lBannerTypeId = 5;
  entry->m_lBannerFlagId = flags;
  entry->m_strBannerHtml = html;
  entry->m_strBannerImageUrl = "d.gif";
  entry->m_strBannerRedirUrl = "http://d/";
  entry->m_lZoneId = zoneId;
  entry->m_lCampId = 900 + zoneId;
  entry->m_lOrderId = 800 + zoneId;
  entry->m_lPageId = 1;
  entry->m_strPageCodeName = "first";
  return cache.Add(std::move(entry), positionId, zoneCode, size);
}

// What serving needs besides the model, each test's own.
struct CServeParts {
  CServeContext Context(const CLinkWriter& links, IPageViewSink& pageViews,
                        CIntervalPeriod period = {}) {
    return {defaults, placeholders, requestLines, links, pageViews, period};
  }

  CDefaultBannerCache defaults;
  CPlaceholderCounter placeholders;
  CRequestLineLog requestLines;
};

}  // namespace velmora::testing

#endif  // VELMORA_SERVICE_SELECTION_SELECTION_TEST_SUPPORT_H_
