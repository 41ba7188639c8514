// The statistics pages: the commands Stat, SelectObjectType,
// ShowAdvertiserStat, ShowOrderStat, ShowZoneStat and DeleteStat.
//
// The first five answer with a page (title "Statistics"): the selection
// form (stat_form.h) and, for the three Show commands, the nested report of
// the chosen object and period (stat_report.h), built after the form; a
// period the form says is wrong shows no report. The
// choice travels only in the form's fields and the next command's
// arguments; each page fills the form again with what it was given.
//
// Rights: any right on advertisers, orders or pages (or the global right)
// opens Stat and SelectObjectType; a Show command needs a right on its
// object (id -1: on all objects of the type). A caller without it gets the
// page with the -80 box only. A page that shows no report and whose object
// picker came out empty, or whose report of an object came out empty, says
// that the caller sees nothing there, and why where it holds no right at all
// on the other side (RC_STATS_NONE_SHOWN and after); where there are no
// statistics rows of it at all, that none have been written yet
// (RC_STATS_NONE_YET), which holds for every caller.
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

#include "admin/core/frame/object_commands.h"
#include "admin/core/rights/lookups.h"
#include "admin/stats/stat_form.h"
#include "admin/stats/stat_totals.h"

namespace velmora {

// What a statistics command carries: the object and period chosen, and
// whether the page shows the report (a Show command whose period reads).
struct CStatPage {
  CStatRecord record;
  CStatPeriodFields period;
  bool report = false;
};

class CStatCommands final : public CObjectCommands<CStatPage> {
 public:
  // Adds the six commands to `table`; the report loads its zone through
  // `lookups`, which must outlive the group.
  CStatCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups);

 private:
  CStatPage Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  // The selection form, filled with what the command was given, and below
  // it the report of a Show command, both on the command's connection.
  std::string Page(const Call& call) override;
  // The code of a page that shows nothing: that the caller sees nothing
  // there, and, where it holds no right on the other side of the object
  // type's campaigns, the right it lacks.
  int32_t NothingShownCode(const CAdminRequest& request, uint8_t objectType);
  // Whether the database holds statistics rows of the object (id -1: of
  // any object of the type), whoever may see them.
  bool HasStatistics(const CAdminRequest& request, uint8_t objectType, int32_t objectId);
  // Whether the caller may delete the statistics of the record's object.
  bool MayDeleteStat(const CAdminRequest& request, const CStatRecord& record);
  // DeleteStat's answer: the redirect back to the object's page.
  void DeleteStat(Call& call);

  const CPageServices m_services;
  CLookups& m_lookups;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_COMMANDS_H_
