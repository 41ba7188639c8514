// The kit every object page of the administration is built from (advertisers,
// banner types, orders, campaigns, banners, banner weights, ...):
//
//   CCommandGroup  the base of a group of commands kept in a folder of its
//                  own; it holds the framework it uses and adds its commands
//                  to the extension's one command table.
//   CObjectPage    the page and position rules an object's five commands
//                  share: the list command's LastStep and position cookie,
//                  the page (top, header, form, list, bottom) and the page
//                  of a refused command.
//   CRecordTable   the database workers of an object table (record_table.h).
//   BuildList, FillFormFrame, FillRowRights, CSelectList, FillPlaceholders
//   (admin_http_server.h, form_fields.h, page_text.h): the list, form and
//   select pieces.
//
// A group is constructed once, right after the extension, by the library
// (admin/admin_module.cc) or by a test, and must outlive it:
//
//   class CAdvertiserCommands : public CCommandGroup {
//    public:
//     explicit CAdvertiserCommands(CAdminHttpServer& server)
//         : CCommandGroup(server), m_page(server, {TEXT_ID_ADVERTISERS, "Advertiser", "AdvertPos"}) {
//       AddCommand("Advertiser", &CAdvertiserCommands::Advertiser, {LongArg("Position", "-1")});
//     }
//     void Advertiser(CHttpServerContext* pCtxt, int32_t lPosition) {
//       CCommandFrame frame(&m_server, pCtxt);
//       const int32_t position = m_page.ListPosition(pCtxt, lPosition);
//       if (<rights> <= 0) return void(*pCtxt << m_page.RefusedPage(pCtxt));
//       *pCtxt << m_page.Page(pCtxt, RC_NONE, <form builder>, <list builder>);
//     }
//    private:
//     const CObjectPage m_page;
//   };
//
// A write command is added with CommandEffect::kWrites (the dispatch then
// runs it only for requests from the administration's own pages), reads
// m_page.StoredPosition, tests the manage right, runs its worker and shows
// WriteOutcome(code, its success code, &record).
// Every handler runs in a CCommandFrame (command_frame.h), one command at a
// time.
#ifndef VELMORA_ADMIN_CORE_COMMAND_GROUP_H_
#define VELMORA_ADMIN_CORE_COMMAND_GROUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/core/admin_http_server.h"

namespace velmora {

class CCommandGroup {
 public:
  CCommandGroup(const CCommandGroup&) = delete;
  CCommandGroup& operator=(const CCommandGroup&) = delete;

 protected:
  explicit CCommandGroup(CAdminHttpServer& server) : m_server(server) {}
  ~CCommandGroup() = default;

  // Adds a command whose handler is a member of the group G (the class that
  // derives from CCommandGroup) to the extension's table. A command that
  // changes anything is declared CommandEffect::kWrites.
  template <class G, class... A>
  void AddCommand(std::string name, void (G::*handler)(CHttpServerContext*, A...),
                  std::vector<ArgSpec> params, CommandEffect effect = CommandEffect::kReads) {
    m_server.AddCommand(std::move(name), static_cast<G*>(this), handler, std::move(params), effect);
  }

  CAdminHttpServer& m_server;  // the extension; outlives the group
};

// What tells one object's pages apart.
struct CObjectPageDef {
  int32_t titleTextId;             // TEXT_ID_ADVERTISERS
  std::string_view listCommand;    // "Advertiser": LastStep and the paging links
  std::string_view positionCookie; // "AdvertPos"
};

class CObjectPage {
 public:
  using PartBuilder = std::function<std::string()>;

  CObjectPage(CAdminHttpServer& server, CObjectPageDef def) : m_server(server), m_def(def) {}

  // The list command's position: adds "LastStep=<list command>", then takes
  // a position above 0 (and stores it in the position cookie) or the cookie's.
  int32_t ListPosition(CHttpServerContext* pCtxt, int32_t position) const;
  // The other commands' position: the cookie's, 1 when it holds none.
  int32_t StoredPosition(CHttpServerContext* pCtxt) const;

  // Top, header with `returnCode` (RC_NONE: no box), the form and the list
  // (built in that order), bottom.
  std::string Page(CHttpServerContext* pCtxt, int32_t returnCode, const PartBuilder& form,
                   const PartBuilder& list) const;
  // Top, header with RC_NO_PERMISSION, bottom.
  std::string RefusedPage(CHttpServerContext* pCtxt) const;

 private:
  CAdminHttpServer& m_server;
  const CObjectPageDef m_def;
};

// The code a write command shows: `successCode` after a worker's 0, and then
// the record goes back to a new one (the form after a write is an empty add
// form); else the worker's code.
template <class R>
int32_t WriteOutcome(int32_t code, int32_t successCode, R* record) {
  if (code != 0) return code;
  *record = R();
  return successCode;
}

// A part that one group builds for another group's object page, from the
// object's id: the campaigns on the order page, the daily statistics on the
// order and campaign pages. "" when there is nothing to show.
using CObjectPart = std::function<std::string(CHttpServerContext* pCtxt, int32_t objectId)>;

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_COMMAND_GROUP_H_
