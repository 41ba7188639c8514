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

#include "admin/site/page_capacity_list_query.h"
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

// What a capacity command carries: the capacity, and whether the form is
// the update form of a stored one (its key has no field of its own).
template <class R>
struct CCapacityForm {
  R capacity;
  bool update = false;
};
using CPageCapacityForm = CCapacityForm<CPageCapacityRecord>;
using CPageCapacityDayForm = CCapacityForm<CPageCapacityDayRecord>;

class CPageCapacityCommands final : public CSiteCommandGroup<CPageCapacityForm> {
 public:
  // Adds the five commands to `table` and the page's weekly
  // capacity to `pages`' detail view.
  CPageCapacityCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages);

  // ---- Workers ----------------------------------------------------------
  // Add checks, in order: the page has a row (-38), has no capacity yet
  // (-53), the first negative day from Sunday (-46 ... -52). Update: the
  // page (-38), the days, then -54 when the page has no capacity. Delete,
  // load: -54 for a missing row.
  int32_t DbAddPageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record);
  int32_t DbUpdatePageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record);
  int32_t DbDeletePageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record);
  int32_t DbLoadPageCapacity(const CAdminRequest& request, CPageCapacityRecord* record);

  // ---- Page parts -------------------------------------------------------
  // Forms/PageCap.htm: the update form for `update`, else the add form;
  // "" without a global manage right.
  std::string GetPageCapacityForm(const CAdminRequest& request, const CPageCapacityRecord& record, bool update);
  // Lists/PageCap.htm by page name; kCapacityListOfPage the row of
  // record.m_lPageId, ending in "</TABLE>". "" without a global right or
  // when no row is shown.
  std::string GetPageCapacityList(const CAdminRequest& request, const CPageCapacityRecord& record, int32_t position,
                                  int32_t embedding);

 private:
  CPageCapacityForm Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CPageCapacityForm& form) override {
    return GetPageCapacityForm(request, form.capacity, form.update);
  }
  std::string List(const CAdminRequest& request, const CPageCapacityForm& form, int32_t position) override {
    return GetPageCapacityList(request, form.capacity, position, kCapacityListOwn);
  }
  const CDateTime* ChangeDtOf(const CPageCapacityForm& form) const override { return &form.capacity.m_dtUpdate; }
  // The page picker may name another page than the one read.
  std::string StampKeyOf(const CPageCapacityForm& form) const override {
    return std::to_string(form.capacity.m_lPageId);
  }
};

class CPageCapacityDayCommands final : public CSiteCommandGroup<CPageCapacityDayForm> {
 public:
  // Adds the five commands to `table` and the page's hourly
  // capacities to `pages`' detail view.
  CPageCapacityDayCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages);

  // ---- Workers ----------------------------------------------------------
  // Add checks, in order: the page has a row (-38), the hour is 0..23
  // (-55), the capacity is not negative (-56), the page has no row for the
  // hour yet (-57). Update: -38, -55, -56, then -58 when there is no row for
  // the page and hour; a row never moves to another page or hour. Delete,
  // load: -58 for a missing row.
  int32_t DbAddPageCapacityDay(const CAdminRequest& request, const CPageCapacityDayRecord& record);
  int32_t DbUpdatePageCapacityDay(const CAdminRequest& request, const CPageCapacityDayRecord& record);
  int32_t DbDeletePageCapacityDay(const CAdminRequest& request, const CPageCapacityDayRecord& record);
  int32_t DbLoadPageCapacityDay(const CAdminRequest& request, CPageCapacityDayRecord* record);

  // ---- Page parts -------------------------------------------------------
  // Forms/PageDay.htm, as the weekly form.
  std::string GetPageCapacityDayForm(const CAdminRequest& request, const CPageCapacityDayRecord& record, bool update);
  // Lists/PageDay.htm, pages from the highest id down, hours ascending;
  // kCapacityListOfPage the hours of record.m_lPageId, ending in "</TABLE>".
  // "" without a global right or when no row is shown.
  std::string GetPageCapacityDayList(const CAdminRequest& request, const CPageCapacityDayRecord& record,
                                     int32_t position, int32_t embedding);

 private:
  CPageCapacityDayForm Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CPageCapacityDayForm& form) override {
    return GetPageCapacityDayForm(request, form.capacity, form.update);
  }
  std::string List(const CAdminRequest& request, const CPageCapacityDayForm& form, int32_t position) override {
    return GetPageCapacityDayList(request, form.capacity, position, kCapacityListOwn);
  }
  const CDateTime* ChangeDtOf(const CPageCapacityDayForm& form) const override {
    return &form.capacity.m_dtUpdate;
  }
  // The page picker and the hour field may name another row than the one
  // read.
  std::string StampKeyOf(const CPageCapacityDayForm& form) const override {
    return std::to_string(form.capacity.m_lPageId) + "_" + std::to_string(form.capacity.m_lPageCapacityHour);
  }
  int32_t CheckValues(const CAdminRequest& request, const CPageCapacityDayRecord& record);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGE_CAPACITIES_H_
