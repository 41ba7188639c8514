// The statistics pages: the commands Stat, SelectObjectType,
// ShowAdvertiserStat, ShowOrderStat, ShowZoneStat and DeleteStat.
//
// The first five answer with a page (title "Statistics"): the selection
// form (stat_form.h) and, for the three Show commands, the nested report of
// the chosen object and period (stat_report.h), built after the form. The
// choice travels only in the form's fields and the next command's
// arguments; each page fills the form again with what it was given.
//
// Rights: any right on advertisers, orders or pages (or the global right)
// opens Stat and SelectObjectType; a Show command needs a right on its
// object (id -1: on all objects of the type). A caller without it gets the
// page with the -80 box only.
//
// DeleteStat deletes all statistics rows of one object and needs a manage
// right on that object itself, and for a zone, a page or an advertiser,
// whose rows count the deliveries of many orders, one on all orders. After an order, campaign or banner it sends
// the browser back to the object's page with return code 34, or with the
// failure's code when the delete failed (nothing is then deleted); after a
// zone or advertiser the answer is empty. A refused DeleteStat deletes
// nothing and answers with an empty body.
#ifndef VELMORA_ADMIN_STATS_STAT_COMMANDS_H_
#define VELMORA_ADMIN_STATS_STAT_COMMANDS_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/command_group.h"
#include "admin/core/rights/lookups.h"
#include "admin/stats/stat_totals.h"

namespace velmora {

class CStatCommands : public CCommandGroup {
 public:
  // Adds the six commands to `table`; the report loads its zone through
  // `lookups`, which must outlive the group.
  CStatCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups);

  void Stat(CHttpServerContext* pCtxt);
  void SelectObjectType(CHttpServerContext* pCtxt, int16_t nObjectTypeId);
  void ShowAdvertiserStat(CHttpServerContext* pCtxt, int32_t lAdId, const std::string& statFromDt,
                          const std::string& statToDt);
  void ShowOrderStat(CHttpServerContext* pCtxt, int32_t lOrderId, const std::string& statFromDt,
                     const std::string& statToDt);
  void ShowZoneStat(CHttpServerContext* pCtxt, int32_t lZoneId, const std::string& statFromDt,
                    const std::string& statToDt);
  void DeleteStat(CHttpServerContext* pCtxt, int32_t lObjectId, int16_t nObjectTypeId);

 private:
  // The form page of Stat and SelectObjectType.
  void FormPage(CHttpServerContext* pCtxt, const CStatRecord& record);
  // A Show command: the rights on the object (`permType` of its type), then
  // the form and the report.
  void ReportPage(CHttpServerContext* pCtxt, const CStatRecord& record, uint8_t permType,
                  const std::string& statFromDt, const std::string& statToDt);
  // Whether the caller may delete the statistics of the record's object.
  bool MayDeleteStat(CHttpServerContext* pCtxt, const CStatRecord& record);

  const CPageServices m_services;
  CLookups& m_lookups;
  const CObjectPage m_page;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_COMMANDS_H_
