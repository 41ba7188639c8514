/*
 * Fills the cache from the database in one pass on a single connection. The pass reads the first
 * page, then walks that page's zones. For each zone, MakeEntry picks a campaign and a banner and
 * copies them into an entry, and AddEntry indexes that entry by position, code name and size. All
 * reads are forward-only and read-only, and each recordset is closed before the next one opens.
 * LoadDefaultBanners reports whether any zone produced an entry.
 */
#include "service/selection/default_banner_loader.h"

#include <memory>
#include <optional>
#include <string>

#include "shared/db/service_connection.h"
#include "shared/db/tables/service_tables.h"

namespace velmora {

namespace {

// Used when the position row is missing or no banner type has its size; for example, a 99x99
// position gets type 1.
constexpr int32_t kDefaultBannerTypeId = 1;

bool OpenRows(CAdoRecordset& recordset, const char* sql, const CDbParams& args,
              CAdoConnection& connection) {
  return recordset.Open(sql, args, &connection, adOpenForwardOnly, adLockReadOnly);
}

// The page position of the id, read into *position; false when none.
bool ReadPagePosition(CAdoConnection& connection, int32_t pagePositionId,
                      CPagePositionsRecord* position) {
  CPagePositions rs;
  OpenRows(rs, "SELECT * FROM page_positions WHERE page_position_id=?", {pagePositionId},
           connection);
  // The row is copied out before Close, because the recordset's fields are not read after it
  // closes.
  const bool found = !rs.IsEOF();
  if (found) *position = rs;
  rs.Close();
  return found;
}

// The banner type of the position's size, else 1.
int32_t BannerTypeForPosition(CAdoConnection& connection, int32_t pagePositionId) {
  CPagePositionsRecord position;
  if (!ReadPagePosition(connection, pagePositionId, &position)) return kDefaultBannerTypeId;
  CBannerTypes rs;
  OpenRows(rs,
           "SELECT * FROM banner_types WHERE banner_type_width=? AND banner_type_height=? "
           "ORDER BY banner_type_id ASC",
           {position.page_position_width, position.page_position_height}, connection);
  // Types are ordered by banner_type_id, so a 120x600 position matched by types 2 and 3 gets type
  // 2.
  const int32_t type = rs.IsEOF() ? kDefaultBannerTypeId : rs.banner_type_id;
  rs.Close();
  return type;
}

// The entry for one zone, or null when its first campaign or that
// campaign's banner is missing.
std::unique_ptr<CDefaultBanner> MakeEntry(CAdoConnection& connection, const CPagesRecord& page,
                                          const CZonesRecord& zone) {
  // The type is fixed before the campaign is read, because the banner query filters on it.
  const int32_t bannerTypeId = BannerTypeForPosition(connection, zone.page_position_id);

  CCampaigns campaign;
  OpenRows(campaign,
           "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE c.zone_id=? "
           "ORDER BY c.camp_id ASC",
           {zone.zone_id}, connection);
  // With no campaign the zone gets no entry and is skipped by the caller.
  if (campaign.IsEOF()) return nullptr;
  // The first row is the lowest camp_id, whatever its dates, so a campaign that has ended still
  // wins over a later one.
  const CCampaignsRecord first = campaign;
  campaign.Close();

  CBanners banner;
  // Only weights whose object type is the order's count, so a campaign weight carrying the same
  // number is ignored. For example, order 50 weights 1001, 1000 and 999, but 999 is type 2, so a
  // type-1 zone gets 1000.
  OpenRows(banner,
           "SELECT * FROM banners WHERE banner_id IN (SELECT banner_id FROM banner_weights "
           "WHERE object_id=? AND object_type_id=?) AND banner_type_id=? "
           "ORDER BY banner_id ASC",
           {first.order_id, qvObjectTypeOrder, bannerTypeId}, connection);
  if (banner.IsEOF()) return nullptr;

  auto entry = std::make_unique<CDefaultBanner>();
  entry->m_lBannerId = banner.banner_id;
  entry->m_lBannerTypeId = banner.banner_type_id;
  entry->m_lBannerFlagId = banner.banner_flag_id;
  entry->m_strBannerName = banner.banner_name;
  entry->m_strBannerImageUrl = banner.banner_image_url;
  entry->m_strBannerRedirUrl = banner.banner_redir_url;
  entry->m_strBannerHtml = banner.banner_html;
  // When the bound buffer cut the markup short, the whole field is fetched again and replaces the
  // truncated text (for example, 300 characters of HTML).
  if (banner.banner_html_status == kFieldTruncated) {
    // The bound column holds only the start of long markup.
    CDbValue whole;
    if (banner.GetFieldValue("banner_html", &whole)) entry->m_strBannerHtml = whole.AsText();
  }
  entry->m_lWriterId = banner.writer_id;
  entry->m_dtWrite = banner.write_dt;
  entry->m_dtUpdate = banner.change_dt;
  entry->m_lZoneId = first.zone_id;
  entry->m_lCampId = first.camp_id;
  entry->m_lOrderId = first.order_id;
  // The first page's id and code name are kept, so that a request naming another page can be told
  // apart.
  entry->m_lPageId = page.page_id;
  entry->m_strPageCodeName = page.page_code_name;
  banner.Close();
  return entry;
}

void AddEntry(CDefaultBannerCache& cache, CAdoConnection& connection, const CZonesRecord& zone,
              std::unique_ptr<CDefaultBanner> entry) {
  // When the position row is missing, the size stays empty and the entry is found only by position
  // and code name.
  std::optional<CAdSize> size;
  CPagePositionsRecord position;
  if (ReadPagePosition(connection, zone.page_position_id, &position)) {
    size = CAdSize{position.page_position_width, position.page_position_height};
  }
  cache.Add(std::move(entry), zone.page_position_id, zone.zone_code_name, size);
}

}  // namespace

bool LoadDefaultBanners(CDefaultBannerCache& cache, std::chrono::milliseconds timeout) {
  CAdoConnection connection;
  // The deadline is set only when the connection opened and the timeout is positive, so the
  // default of zero means no deadline.
  if (OpenServiceConnection(&connection) && timeout.count() > 0) {
    connection.SetDeadline(std::chrono::steady_clock::now() + timeout);
  }

  CPages pages;
  OpenRows(pages, "SELECT * FROM pages ORDER BY page_id ASC", {}, connection);
  // No pages, which includes a failed read, leaves the cache untouched and returns false.
  if (pages.IsEOF()) {
    pages.Close();
    connection.Close();
    return false;
  }
  // Ordering by page_id makes the lowest id the first page, whatever order the rows were inserted
  // in.
  const CPagesRecord firstPage = pages;
  pages.Close();

  bool made = false;
  CZones zones;
  // Position order sets both the order of Entries and which entry keeps a shared size. For
  // example, positions 2 and 4, both 120x600, leave the size key with position 4's banner.
  OpenRows(zones, "SELECT * FROM zones WHERE page_id=? ORDER BY page_position_id ASC",
           {firstPage.page_id}, connection);
  while (!zones.IsEOF()) {
    const CZonesRecord zone = zones;
    std::unique_ptr<CDefaultBanner> entry = MakeEntry(connection, firstPage, zone);
    if (entry != nullptr) {
      AddEntry(cache, connection, zone, std::move(entry));
      // One zone with an entry is enough to return true; zones without one are skipped.
      made = true;
    }
    zones.MoveNext();
  }
  zones.Close();
  connection.Close();
  return made;
}

}  // namespace velmora
