// The nested statistics report under the statistics form: one advertiser,
// order or zone and, level by level, what lies below it, each row with the
// page views, image loads, click rate and first and last day of its object
// in the period:
//
//   advertiser  the advertiser, its orders, each order's campaigns
//   order       the order, its campaigns
//   zone        the zone, the advertisers with a campaign in it, each one's
//               orders with a campaign in it, each order's campaigns in it
//
// A campaign row is named by and links to the zone it serves, and shows its
// share of its order's page views (in the zone report the order's total
// covers all its zones, so the shares there need not reach 100 %). The
// totals of an advertiser or order row in the zone report are those of the
// whole advertiser or order.
//
// Rights: the caller must hold a right on the object itself. A caller
// without rights on all pages sees in the advertiser and order reports only
// the campaigns (and the orders and advertisers with campaigns) in the
// zones it may see; in the zone report only the advertisers it may see,
// unless it may see all advertisers.
//
// Each section is the filled header of its template followed by its rows
// (stat_sections.h) and a "</TABLE>" that closes the table the header
// opened. A row with a nested level gets the nested section in place of
// "{StatTwoText}", so every table ends inside the row it is nested in and
// the page after the report stands outside it. Failures shrink the report
// and never fail the page: a level whose query finds nothing or fails, or
// whose template has no row block, contributes nothing; a campaign level
// that fails is left out of its order row; an order or advertiser level
// that fails ends the report with the rows completed before (the database
// layer has logged the failure). A row whose totals cannot be read shows
// "-" for its figures, and its campaigns show no share rather than a share
// of another order's total.
#ifndef VELMORA_ADMIN_STATS_STAT_REPORT_H_
#define VELMORA_ADMIN_STATS_STAT_REPORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/core/frame/command_group.h"
#include "admin/core/rights/lookups.h"
#include "admin/stats/stat_report_query.h"
#include "admin/stats/stat_sections.h"
#include "admin/stats/stat_totals.h"

namespace velmora {

class CStatReport {
 public:
  // For one running command; the objects must outlive the report.
  CStatReport(const CPageServices& services, CLookups& lookups, const CAdminRequest& request,
              const CStatPeriod& period);

  // The report of the record's advertiser (type 5), order (3) or zone (1);
  // "" for another type, without a right on the object, or when there is
  // nothing to show.
  std::string GetStatReport(const CStatRecord& record);

  // One row of a level as read from its query.
  struct CRowValues {
    std::string name;       // unescaped
    std::string href;       // the object's Modify page, after the script address
    std::string statTwoId;  // "" for campaign rows
    CStatRecord object;     // whose totals the row shows
  };
  using RowReader = std::function<bool(CAdoRecordset& recordset, CRowValues* row)>;

 private:
  struct CRows {
    std::vector<CRowValues> rows;  // the rows read before any failure
    bool failed = false;           // the query or a row could not be read
  };
  // The text of one level and whether it was ended by a failure.
  struct CSection {
    std::string text;
    bool failed = false;
    bool campaigns = false;  // a campaign level
  };
  using NestedLevel = std::function<CSection(const CRowValues& row)>;

  struct CLevel {
    bool top = false;        // the report's own object
    bool campaigns = false;  // StatTwo rows with a share
    CStatSectionTitle title;  // a top level's name is its row's
    NestedLevel nested;       // null: rows without a nested level
  };

  CSection AdvertiserReport(int32_t adId);
  CSection OrderReport(int32_t orderId);
  CSection ZoneReport(int32_t zoneId);
  CSection Orders(int32_t adId, const std::string& adName);
  CSection ZoneAdvertisers(int32_t zoneId, const std::string& zoneName);
  CSection ZoneOrders(int32_t adId, const std::string& adName, int32_t zoneId);
  CSection Campaigns(int32_t orderId, const std::string& orderName, const char* padding,
                     std::optional<int32_t> zoneId);

  CRows QueryRows(const std::string& sql, const CDbParams& args, const RowReader& read);
  CSection BuildSection(const CLevel& level, const CRows& rows);
  // The figures of an advertiser, order or zone row, whose page total the
  // campaigns below it share (unknown when its totals cannot be read).
  void FillObjectFigures(std::string* row, const CStatRecord& object);
  // The figures of a campaign row from its totals (null: not read).
  void FillCampaignFigures(std::string* row, const CStatTotalsRecord* totals);

  CRights& m_rights;
  CPageFrame& m_frame;
  CLookups& m_lookups;
  const CAdminRequest m_request;  // the command's request and context
  CHttpServerContext* const m_pCtxt;
  CAdoConnection& m_connection;  // the command's
  const CStatPeriod m_period;
  std::optional<std::string> m_permittedZones;  // set when restricted
  std::optional<int64_t> m_parentPages;         // unknown until a row sets it
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_REPORT_H_
