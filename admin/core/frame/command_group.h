// The kit every command group of the administration is built from:
//
//   CAdminRequest  the request and its command's context, as the runner
//                  hands them to the group's workers.
//   CPageServices  the services every page command uses: the request's
//                  context, the caller's rights, the page frame and the
//                  list builder.
//   CCommandGroup  the base of every group of commands, kept in a folder of
//                  its own; it holds the page services and the extension's
//                  one command table. Its commands are declared as data
//                  and run by one runner (object_commands.h).
//   CObjectPage    the page and position rules a group's commands share:
//                  the list command's LastStep and position cookie, the page
//                  (top, header, form, list, bottom) and the page of a
//                  refused command.
//   CObjectPart    what one group shows on another group's object page.
//
// A group is constructed once, by the extension (the framework's own) or by
// the library (admin/administration.h), or by a test, and must outlive the
// table it adds to.
#ifndef VELMORA_ADMIN_CORE_FRAME_COMMAND_GROUP_H_
#define VELMORA_ADMIN_CORE_FRAME_COMMAND_GROUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/core/frame/list_builder.h"
#include "admin/core/frame/page_frame.h"
#include "admin/core/request/admin_request.h"
#include "admin/core/request/request_contexts.h"
#include "admin/core/rights/rights.h"
#include "platform/web/command_table.h"

namespace velmora {

struct CPageServices {
  CRequestContexts& contexts;
  CRights& rights;
  CPageFrame& frame;
  CListBuilder& lists;
};

class CCommandGroup {
 public:
  CCommandGroup(const CCommandGroup&) = delete;
  CCommandGroup& operator=(const CCommandGroup&) = delete;

 protected:
  // `table` and the services must outlive the group.
  CCommandGroup(CHttpServer& table, const CPageServices& services)
      : m_contexts(services.contexts),
        m_rights(services.rights),
        m_frame(services.frame),
        m_lists(services.lists),
        m_table(table) {}
  ~CCommandGroup() = default;

  CRequestContexts& m_contexts;
  CRights& m_rights;
  CPageFrame& m_frame;
  CListBuilder& m_lists;
  CHttpServer& m_table;  // the extension's command table
};

// What tells one object's pages apart.
struct CObjectPageDef {
  int32_t titleTextId;             // TEXT_ID_ADVERTISERS
  std::string_view listCommand;    // "Advertiser": LastStep and the paging links
  std::string_view positionCookie; // "AdvertPos"
  bool leavesLastStep = true;      // the list command sets LastStep=<list command>
  // The code the header shows on a page that has neither form nor list
  // (a caller who may only read, and sees no row) and no code of its own,
  // so that the page says why it is empty; RC_NONE: none.
  int32_t nothingShownCode = RC_NONE;
  // The same for a caller who holds no right on any page, where that is why
  // (a campaign, and what hangs on it, shows only with a right on the page
  // of its zone too): the code names the right it lacks. RC_NONE: the
  // caller gets nothingShownCode.
  int32_t nothingShownWithoutPagesCode = RC_NONE;
};

class CObjectPage {
 public:
  using PartBuilder = std::function<std::string()>;
  // The code of a page asked to show none (RC_NONE), decided once its parts
  // are built: what a page says when a part came out empty.
  using QuietCode = std::function<int32_t()>;

  CObjectPage(const CPageServices& services, CObjectPageDef def)
      : m_frame(services.frame), m_lists(services.lists), m_rights(services.rights), m_def(def) {}

  const CObjectPageDef& Def() const { return m_def; }
  // The list command's position: adds "LastStep=<list command>" when the
  // object leaves it, then takes a position above 0 (and stores it in the
  // position cookie) or the cookie's.
  int32_t ListPosition(CHttpServerContext* pCtxt, int32_t position) const;
  // The other commands' position: the cookie's, 1 when it holds none.
  int32_t StoredPosition(CHttpServerContext* pCtxt) const;

  // Top, header with `returnCode` (RC_NONE: `quietCode`'s, by default the
  // page's nothing-shown code when the form and the list are empty), the
  // form and the list (built in that order, before the header), bottom.
  std::string Page(const CAdminRequest& request, int32_t returnCode, const PartBuilder& form,
                   const PartBuilder& list, const QuietCode& quietCode = nullptr) const;
  // Top, header with RC_NO_PERMISSION, bottom.
  std::string RefusedPage(const CAdminRequest& request) const;

 private:
  // The code of a page with neither form nor list, for the caller.
  int32_t NothingShownCode(const CAdminRequest& request) const;

  CPageFrame& m_frame;
  CListBuilder& m_lists;
  CRights& m_rights;
  const CObjectPageDef m_def;
};

// A part that one group builds for another group's object page, from the
// object's id, on the command's context: the campaigns on the order page,
// the daily statistics on the order and campaign pages. "" when there is
// nothing to show.
using CObjectPart = std::function<std::string(const CAdminRequest& request, int32_t objectId)>;

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_COMMAND_GROUP_H_
