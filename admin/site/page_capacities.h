// The page capacity pages: how many page views a page is expected to serve
// on each weekday (table page_capacities, one row per page) and in each
// hour of the day (page_capacities_day, one row per page and hour). The
// ad server spreads each paced campaign's deliveries by them.
//
// Each has its workers, form, list (its own, paged, and the rows of one
// page inside the page's detail view) and five commands: PageCapacity,
// AddPageCapacity, UpdatePageCapacity, DeletePageCapacity and
// ModifyPageCapacity; PageCapacityDay and the same four for the hours.
// Capacities have no rights of their own: every command asks for the
// caller's global right, a manage bit to write. The list positions are kept
// in the cookies PageCapPos and PageDayPos; neither list leaves LastStep.
//
// Both groups add their list of one page to the page's detail view, so
// they are built after the page commands.
#ifndef VELMORA_ADMIN_SITE_PAGE_CAPACITIES_H_
#define VELMORA_ADMIN_SITE_PAGE_CAPACITIES_H_

#include <array>
#include <cstdint>
#include <string>

#include "admin/site/pages.h"
#include "admin/site/site_frame.h"

namespace velmora {

// Return codes of the capacity workers and commands (-38, the page has no
// row: RC_PAGE_MISSING).
inline constexpr int32_t RC_PAGE_CAPACITY_ADDED = 22;
inline constexpr int32_t RC_PAGE_CAPACITY_UPDATED = 23;
inline constexpr int32_t RC_PAGE_CAPACITY_DELETED = 24;
inline constexpr int32_t RC_PAGE_CAPACITY_SUN_NEGATIVE = -46;  // -47 Monday ... -52 Saturday
inline constexpr int32_t RC_PAGE_CAPACITY_EXISTS = -53;
inline constexpr int32_t RC_PAGE_CAPACITY_NOT_FOUND = -54;
inline constexpr int32_t RC_PAGE_CAPACITY_DAY_ADDED = 25;
inline constexpr int32_t RC_PAGE_CAPACITY_DAY_UPDATED = 26;
inline constexpr int32_t RC_PAGE_CAPACITY_DAY_DELETED = 27;
inline constexpr int32_t RC_PAGE_CAPACITY_HOUR_INVALID = -55;
inline constexpr int32_t RC_PAGE_CAPACITY_NEGATIVE = -56;
inline constexpr int32_t RC_PAGE_CAPACITY_DAY_EXISTS = -57;
inline constexpr int32_t RC_PAGE_CAPACITY_DAY_NOT_FOUND = -58;

// How the capacity lists list: their own paged list, or the rows of the
// record's page inside the page's detail view, unpaged.
inline constexpr int32_t kCapacityListOwn = 0;
inline constexpr int32_t kCapacityListOfPage = qvObjectTypePage;

// One row of page_capacities: page views from Sunday (0) to Saturday (6);
// -1 stands for a value not given.
struct CPageCapacityRecord {
  int32_t m_lPageId = -1;
  std::array<int32_t, 7> m_lDays = {-1, -1, -1, -1, -1, -1, -1};
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = CDateTime::FromDays(0);
  CDateTime m_dtUpdate = CDateTime::FromDays(0);
};

// The hour of a record whose hour was not given.
inline constexpr int32_t kNoCapacityHour = 255;

// One row of page_capacities_day. The hour is kept as given (a value out of
// 0..23 is refused, never cut to fit the column); kNoCapacityHour when it
// was not given. -1 for a page or capacity not given.
struct CPageCapacityDayRecord {
  int32_t m_lPageId = -1;
  int32_t m_lPageCapacityHour = kNoCapacityHour;
  int32_t m_lPageCapacity = -1;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = CDateTime::FromDays(0);
  CDateTime m_dtUpdate = CDateTime::FromDays(0);
};

class CPageCapacityCommands : public CSiteCommandGroup {
 public:
  // Adds the five commands to `table` and the page's weekly
  // capacity to `pages`' detail view.
  CPageCapacityCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages);

  // ---- Commands ---------------------------------------------------------
  void PageCapacity(CHttpServerContext* pCtxt, int32_t lPosition);
  void AddPageCapacity(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lSun, int32_t lMon, int32_t lTue,
                       int32_t lWed, int32_t lThu, int32_t lFri, int32_t lSat);
  void UpdatePageCapacity(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lSun, int32_t lMon, int32_t lTue,
                          int32_t lWed, int32_t lThu, int32_t lFri, int32_t lSat);
  void DeletePageCapacity(CHttpServerContext* pCtxt, int32_t lPageId);
  void ModifyPageCapacity(CHttpServerContext* pCtxt, int32_t lPageId);

  // ---- Workers ----------------------------------------------------------
  // Add checks, in order: the page has a row (-38), has no capacity yet
  // (-53), the first negative day from Sunday (-46 ... -52). Update: the
  // page (-38), the days, then -54 when the page has no capacity. Delete,
  // load: -54 for a missing row.
  int32_t DbAddPageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record);
  int32_t DbUpdatePageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record);
  int32_t DbDeletePageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record);
  int32_t DbLoadPageCapacity(CHttpServerContext* pCtxt, CPageCapacityRecord* record);

  // ---- Page parts -------------------------------------------------------
  // Forms/PageCap.htm: the update form for `update`, else the add form;
  // "" without a global manage right.
  std::string GetPageCapacityForm(CHttpServerContext* pCtxt, const CPageCapacityRecord& record, bool update);
  // Lists/PageCap.htm by page name; kCapacityListOfPage the row of
  // record.m_lPageId, ending in "</TABLE>". "" without a global right or
  // when no row is shown.
  std::string GetPageCapacityList(CHttpServerContext* pCtxt, const CPageCapacityRecord& record, int32_t position,
                                  int32_t embedding);

 private:
  void WriteCommand(CHttpServerContext* pCtxt, CPageCapacityRecord record, bool update);
  void WritePage(CHttpServerContext* pCtxt, int32_t returnCode, const CPageCapacityRecord& record, bool update,
                 int32_t position);
};

class CPageCapacityDayCommands : public CSiteCommandGroup {
 public:
  // Adds the five commands to `table` and the page's hourly
  // capacities to `pages`' detail view.
  CPageCapacityDayCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages);

  // ---- Commands ---------------------------------------------------------
  void PageCapacityDay(CHttpServerContext* pCtxt, int32_t lPosition);
  void AddPageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour, int32_t lCapacity);
  void UpdatePageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour, int32_t lCapacity);
  void DeletePageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour);
  void ModifyPageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour);

  // ---- Workers ----------------------------------------------------------
  // Add checks, in order: the page has a row (-38), the hour is 0..23
  // (-55), the capacity is not negative (-56), the page has no row for the
  // hour yet (-57). Update: -38, -55, -56, then -58 when there is no row for
  // the page and hour; a row never moves to another page or hour. Delete,
  // load: -58 for a missing row.
  int32_t DbAddPageCapacityDay(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record);
  int32_t DbUpdatePageCapacityDay(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record);
  int32_t DbDeletePageCapacityDay(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record);
  int32_t DbLoadPageCapacityDay(CHttpServerContext* pCtxt, CPageCapacityDayRecord* record);

  // ---- Page parts -------------------------------------------------------
  // Forms/PageDay.htm, as the weekly form.
  std::string GetPageCapacityDayForm(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record, bool update);
  // Lists/PageDay.htm, pages from the highest id down, hours ascending;
  // kCapacityListOfPage the hours of record.m_lPageId, ending in "</TABLE>".
  // "" without a global right or when no row is shown.
  std::string GetPageCapacityDayList(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record,
                                     int32_t position, int32_t embedding);

 private:
  int32_t CheckValues(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record);
  void WriteCommand(CHttpServerContext* pCtxt, CPageCapacityDayRecord record, bool update);
  void WritePage(CHttpServerContext* pCtxt, int32_t returnCode, const CPageCapacityDayRecord& record, bool update,
                 int32_t position);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGE_CAPACITIES_H_
