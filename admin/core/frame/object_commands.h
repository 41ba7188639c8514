// CObjectCommands<R>: the base of a command group whose commands are
// declared as data and run by one runner. R is the group's record: the
// object its form shows, or whatever its commands carry from their
// arguments to their answer.
//
// A group writes by hand only what is its own: its record and how the
// record is bound from the arguments (Bind), its workers and their checks,
// its form and list, and one table of commands, each a CCommand:
//
//   {.name = "UpdateAdvertiser", .args = {"AdId", "AdName", "AdDesc"},
//    .use = CCommandUse::kUpdate, .rights = Rule::On(qvObjectTypeAdvertiser, AdIdOf, CNeed::kManage),
//    .worker = Worker(&CAdvertiserCommands::DbUpdateAdvertiser), .successCode = RC_ADVERTISER_UPDATED}
//
// The runner takes every command along one road, in this order:
//   1. the record, bound from the arguments (the group's Bind), which
//      needs no request context;
//   2. the command's `ahead` step, before the command lock: slow work that
//      no other command should wait for (a logon's password hash). With an
//      `aheadQueue` it runs where that queue puts it, and the rest of the
//      road after it, while the answer waits deferred and the request's
//      worker is free for other pages; when the queue has no place for the
//      record, or it gives its place up, `aheadBusy` marks it instead and
//      the road goes on without the ahead step;
//   3. the command lock; the frame's header line (the page's
//      content type, unless the command frames its answer itself); the
//      request's context (command_frame.h); for a streamed answer the
//      header is sent at once;
//   4. the list position: a list command's from its Position argument
//      (stored in the position cookie, with LastStep where the group leaves
//      it), any other command's from the cookie;
//   5. the command's `before` step, taken whatever the rights (a cookie
//      the AdWizard goes on from, the service's test call, whose outcome
//      it may keep in the record);
//   6. the rights, on the record as sent: no row is read before;
//   7. refused: the page with the -80 box, or no answer at all;
//   8. a posted add or update form's one-time token is taken: a post of a
//      token whose same write succeeded answers as that write did (the
//      redirect of step 10) and writes nothing; a token not given to the
//      caller's session, or taken for another write, writes nothing and the
//      page says so (-111) with the form as posted (form_tokens.h);
//   9. an add or update with text in a number field (-99), a number too
//      large for it (-103), a text no page may show (-101: not UTF-8, a
//      control character or a noncharacter, or a line break in a text of
//      one line), or a text of one line longer than its column (-113), is
//      refused without its worker; otherwise the worker (an update with
//      the change_dt its form was read with, so that it never writes over
//      a change made since: change_guard.h; a form whose key fields now
//      name another row, which it never read, counts as read from no row,
//      and a row there is refused with -115), and the code the page shows: the success
//      code after its 0 (for a list or a show the ReturnCodeId argument
//      when it is a known code, RC_NONE otherwise), its own code otherwise,
//      but for a number it refused as negative that was left empty, which
//      is named as empty (-112); after an add or update that succeeded (but
//      one that shows what it wrote), and after any delete, the record is
//      the new one again;
//  10. the answer: after an add, update or delete that succeeded on a
//      posted form (but an update that shows what it wrote), a redirect
//      (303) to the group's list command with the code, which shows the
//      same page, so that a reload or Back cannot write twice; otherwise the group's page (top, header with the code,
//      form, the object's parts after a show that loaded, list, bottom), or
//      the command's own answer. A refused or failed write answers with its
//      form as posted (its numbers, days and times as typed, a field
//      refused in step 9 named in the box; after a change made since, the
//      stored record below it), for the operator to mend; every add and
//      update form of the group on the page gets a new token and its
//      change_dt, and asks the browser not to fill it in again from its
//      history (form_answer.h);
//  11. the request's context ends; the lock is released.
// A command's code and redirects after writes are thus in one place for
// every group. Every list command takes ReturnCodeId, for the redirect.
#ifndef VELMORA_ADMIN_CORE_FRAME_OBJECT_COMMANDS_H_
#define VELMORA_ADMIN_CORE_FRAME_OBJECT_COMMANDS_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/core/frame/command_args.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/frame/command_group.h"
#include "admin/core/frame/command_rights.h"
#include "admin/core/frame/form_answer.h"
#include "admin/core/frame/form_tokens.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/request/request_cookies.h"
#include "platform/text/ascii_text.h"
#include "platform/text/html_text.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {

// What a command does with its record; it decides the road after the
// worker (see the file comment).
enum class CCommandUse {
  kList,  // the list; the form of a new record
  kShow,  // one object, loaded by the worker, with its parts
  kAdd,   // a write; a new record's form after it succeeded
  kUpdate,
  kDelete,  // a delete; a new record's form after it
  kPage,    // anything else: the record as the worker left it
};

// An add or an update: a command that sends every field of the record (the
// others send its key alone).
inline bool SendsRecord(CCommandUse use) { return use == CCommandUse::kAdd || use == CCommandUse::kUpdate; }

// How the answer is framed.
enum class CCommandFraming {
  kPage,    // the page's content type; the answer sent whole
  kStream,  // the same, the header sent at once and the answer as it is made
  kOwn,     // no header lines: the command adds its own (redirects)
};

// What a refused command answers.
enum class CRefusal {
  kPage,     // the page with the -80 box
  kNothing,  // an empty answer
};

// The record of a group whose commands carry nothing from their arguments
// to their answer.
struct CNoRecord {};

// What a command's own answer works with.
template <class R>
struct CCommandCall {
  CHttpServerContext* pCtxt;
  CRequestContext& context;  // the command's, begun by the runner
  const CCommandArgs& args;
  R& record;
  int32_t code;      // the return code the page shows (RC_NONE: no box)
  int32_t position;  // the list's position
  bool loaded;       // no worker ran, or it answered 0
  bool withParts;    // a show that loaded: the page shows the object's parts

  // The request and its context, as the group's page parts take them.
  CAdminRequest Request() const { return {pCtxt, context}; }
};

template <class R>
struct CCommand {
  std::string name;
  std::vector<std::string_view> args{};  // the group's fields the command takes, in order
  CCommandUse use = CCommandUse::kPage;
  CRightsRule<R> rights{};                                                   // none: anyone may run it
  std::function<void(CHttpServerContext* pCtxt, R* record)> ahead{};         // null: none; no lock, no context
  // Queues `task` (the ahead step, then the rest of the road) apart from the
  // request's worker and runs it once: task(false) in its turn, task(true)
  // when the record finds no place there or gives its place up. Null: the
  // ahead step runs on the request's worker.
  std::function<void(const R& record, std::function<void(bool busy)> task)> aheadQueue{};
  std::function<void(R* record)> aheadBusy{};  // aheadQueue had no place for it
  std::function<int32_t(const CAdminRequest& request, R* record)> worker{};  // null: none
  int32_t successCode = RC_NONE;                                             // the code after the worker's 0
  std::function<void(CCommandCall<R>& call)> answer{};                       // null: the group's page
  std::function<void(const CAdminRequest& request, R& record)> before{};     // null: none
  CCommandFraming framing = CCommandFraming::kPage;
  CRefusal refusal = CRefusal::kPage;
  bool raw = false;  // the argument text unparsed (CCommandArgs::Raw), no fields
  // An update whose page after it succeeded shows the record as written
  // (a permission, which its form shows set), where another write leads
  // to its list.
  bool showsWritten = false;
  // Changes something though its use is no add, update or delete (a
  // session, a cookie the browser keeps, the service's data).
  bool writes = false;
};

// Whether the dispatch must take the command as one that writes: it then
// runs it only for requests from the administration's own pages.
template <class R>
CommandEffect EffectOf(const CCommand<R>& command) {
  const bool writes = command.writes || command.use == CCommandUse::kAdd || command.use == CCommandUse::kUpdate ||
                      command.use == CCommandUse::kDelete;
  return writes ? CommandEffect::kWrites : CommandEffect::kReads;
}

template <class R>
class CObjectCommands : public CCommandGroup {
 public:
  using Record = R;
  using Rule = CRightsRule<R>;
  using Command = CCommand<R>;
  using Call = CCommandCall<R>;

  // Adds a part below the form of the object's page, in the order added:
  // what another group shows for the object (its campaigns, its daily
  // statistics).
  void AddPart(CObjectPart part) { m_parts.push_back(std::move(part)); }

 protected:
  // `fields`: the arguments of the group's commands.
  CObjectCommands(CHttpServer& table, const CPageServices& services, CObjectPageDef page, CCommandFields fields)
      : CCommandGroup(table, services), m_page(services, page), m_fields(std::move(fields)) {}
  ~CObjectCommands() = default;

  // The group's own fields in their declared order, which its add and
  // update commands take: the group states them once, in its fields.
  std::vector<std::string_view> RecordFields() const { return m_fields.RecordFields(); }

  // Adds the commands to the table. Stops the program on an update command
  // of a group whose records keep no change_dt: its form would write over
  // changes made since it was read (a mistake caught by the group's first
  // test).
  void AddCommands(std::vector<Command> commands) {
    for (Command& command : commands) {
      if (command.use == CCommandUse::kUpdate && ChangeDtOf(NewRecord()) == nullptr) {
        std::fprintf(stderr, "%s: an update form must carry its record's change_dt\n", command.name.c_str());
        std::abort();
      }
      if (command.use == CCommandUse::kList && !Declares(command, "ReturnCodeId")) {
        command.args.push_back("ReturnCodeId");
      }
      // The fields the runner adds to its forms (form_answer.h).
      if (SendsRecord(command.use)) command.args.push_back(kFormTokenField);
      if (command.use == CCommandUse::kUpdate) {
        command.args.push_back(kChangeDtField);
        command.args.push_back(kChangeDtKeyField);
      }
      auto owned = std::make_unique<CRegistered>(CRegistered{std::move(command), {}});
      CRegistered* registered = owned.get();
      for (const std::string_view name : registered->command.args) {
        registered->taken.push_back(m_fields.IndexOf(name));
      }
      std::vector<ArgSpec> params = m_fields.Select(registered->command.args);
      // A write answers text in a number field, or a number too large for
      // it, in its page with the form kept; any other command is refused
      // such a number by the table (400), never reads it by its digits.
      if (SendsRecord(registered->command.use)) {
        for (ArgSpec& param : params) param.badNumber = BadNumber::kKeep;
      }
      m_table.AddCommand(
          registered->command.name, std::move(params), registered->command.raw,
          EffectOf(registered->command), [this, registered](CHttpServerContext* pCtxt, const std::vector<ArgValue>& values, std::string_view raw) {
            Run(*registered, pCtxt, values, raw);
          });
      m_commands.push_back(std::move(owned));
    }
  }

  // A worker of the group G that takes the record as it is.
  template <class G>
  std::function<int32_t(const CAdminRequest&, R*)> Worker(int32_t (G::*worker)(const CAdminRequest&, const R&)) {
    G* group = static_cast<G*>(this);
    return [group, worker](const CAdminRequest& request, R* record) { return (group->*worker)(request, *record); };
  }
  // A worker of the group G that fills the record (a load).
  template <class G>
  std::function<int32_t(const CAdminRequest&, R*)> Worker(int32_t (G::*worker)(const CAdminRequest&, R*)) {
    G* group = static_cast<G*>(this);
    return [group, worker](const CAdminRequest& request, R* record) { return (group->*worker)(request, record); };
  }
  // The same for a worker on a part of the record (the object of a form
  // that carries more).
  template <class G, class T>
  std::function<int32_t(const CAdminRequest&, R*)> Worker(int32_t (G::*worker)(const CAdminRequest&, const T&),
                                                          T R::*part) {
    G* group = static_cast<G*>(this);
    return [group, worker, part](const CAdminRequest& request, R* record) {
      return (group->*worker)(request, record->*part);
    };
  }
  template <class G, class T>
  std::function<int32_t(const CAdminRequest&, R*)> Worker(int32_t (G::*worker)(const CAdminRequest&, T*), T R::*part) {
    G* group = static_cast<G*>(this);
    return [group, worker, part](const CAdminRequest& request, R* record) {
      return (group->*worker)(request, &(record->*part));
    };
  }

  // ---- What the group writes ----------------------------------------------
  // The record a command carries, from its arguments: every field the group
  // declares has a value (CCommandArgs). It runs before the command lock and
  // the request's context: the arguments and the request's own cookies are
  // all it may read.
  virtual R Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) = 0;
  // The form and the list of the group's page, on the command's context;
  // "" for none.
  virtual std::string Form(const CAdminRequest& /*request*/, const R& /*record*/) { return {}; }
  virtual std::string List(const CAdminRequest& /*request*/, const R& /*record*/, int32_t /*position*/) { return {}; }
  // The record of a new object: the form after an add, an update or a
  // delete, and of the list.
  virtual R NewRecord() const { return R(); }
  // The object's id, by which the parts of its page are asked.
  virtual int32_t KeyOf(const R& /*record*/) const { return -1; }
  // What the show command loads the stored row of an update of `posted`
  // into (LoadStored): the posted record, whose key names the row, by
  // default.
  virtual R StoredKeyOf(const R& posted) const { return posted; }
  // The key of the record's row as its update form carries it beside the
  // change_dt, for a group whose form names the row in fields the operator
  // may change (a capacity's page and hour): the stamp applies only to an
  // update of the row it was read from. "" (by default) for a form whose
  // key the operator cannot change.
  virtual std::string StampKeyOf(const R& /*record*/) const { return {}; }
  // The change_dt the record was read with and its row's key, as its form
  // carries them; no change_dt for a record that keeps none.
  CFormStamp StampOf(const R& record) const {
    const CDateTime* changed = ChangeDtOf(record);
    return {changed == nullptr ? std::string() : ChangeStampText(*changed), StampKeyOf(record)};
  }

  // The stamp of the update form on a page whose form shows a stored row
  // (any but a refused update's): after a show that loaded, its record's;
  // none for a record not read from its row. A group whose form shows a
  // stored row of its own finding says which.
  virtual CFormStamp ReadStamp(const Call& call) { return call.withParts ? StampOf(call.record) : CFormStamp(); }
  // Loads the stored record of an update of `posted` that was refused as
  // changed since, for the panel below its form: 0, or the load's code. By
  // default the show command's load of StoredKeyOf(posted); the load sets
  // every field, NULL columns included, so nothing posted shows as stored.
  virtual int32_t LoadStored(const CAdminRequest& request, const R& posted, R* stored) {
    for (const auto& registered : m_commands) {
      if (registered->command.use != CCommandUse::kShow || !registered->command.worker) continue;
      *stored = StoredKeyOf(posted);
      return registered->command.worker(request, stored);
    }
    return RC_NONE;
  }
  // The change_dt its row had when the record was loaded, which the update
  // form carries back (form_answer.h): a record's m_dtUpdate by default; a
  // group whose record wraps the object's says where it is. Null for a
  // group whose records keep none; such a group may have no update command.
  virtual const CDateTime* ChangeDtOf(const R& record) const {
    if constexpr (requires { record.m_dtUpdate; }) {
      return &record.m_dtUpdate;
    } else {
      return nullptr;
    }
  }
  // The group's page: top, header, form, the parts after a show that
  // loaded, list, bottom.
  virtual std::string Page(const Call& call) {
    const CAdminRequest request = call.Request();
    return m_page.Page(
        request, call.code, [&] { return Form(request, call.record); },
        [&] { return Parts(call) + List(request, call.record, call.position); });
  }

  // The parts of the object's page, for a show that loaded.
  std::string Parts(const Call& call) {
    std::string parts;
    if (call.withParts) {
      const CAdminRequest request = call.Request();
      for (const CObjectPart& part : m_parts) parts += part(request, KeyOf(call.record));
    }
    return parts;
  }

  const CObjectPage m_page;

 private:
  struct CRegistered {
    Command command;
    std::vector<size_t> taken;  // the indexes of its fields
  };

  void Run(const CRegistered& registered, CHttpServerContext* pCtxt, const std::vector<ArgValue>& values,
           std::string_view raw) {
    const Command& command = registered.command;
    const CCommandArgs args(m_fields, registered.taken, values, raw);
    R record = Bind(pCtxt, args, command.use);
    if (command.ahead && command.aheadQueue) {
      if (std::unique_ptr<CDeferredAnswer> deferred = pCtxt->Defer()) {
        return RunAheadApart(registered, std::shared_ptr<CDeferredAnswer>(std::move(deferred)), values, raw,
                             std::move(record));
      }
    }
    if (command.ahead) command.ahead(pCtxt, &record);
    RunLocked(command, pCtxt, args, record);
  }

  // The ahead step and the rest of the road where the command's queue puts
  // them, the answer deferred; without a place there, the rest of the road
  // with the record marked busy.
  void RunAheadApart(const CRegistered& registered, std::shared_ptr<CDeferredAnswer> answer,
                     const std::vector<ArgValue>& values, std::string_view raw, R record) {
    registered.command.aheadQueue(record, [this, &registered, answer, values, text = std::string(raw),
                                           record](bool busy) mutable {
      const Command& command = registered.command;
      CHttpServerContext* pCtxt = &answer->Context();
      try {
        if (!busy) {
          command.ahead(pCtxt, &record);
        } else if (command.aheadBusy) {
          command.aheadBusy(&record);
        }
        RunLocked(command, pCtxt, CCommandArgs(m_fields, registered.taken, values, text), record);
      } catch (...) {
        // Nothing may leave a pool's task; the browser learns of the failure.
        pCtxt->SetStatus("500 Internal Server Error");
      }
      answer->Complete();
    });
  }

  // The road from the command lock on (steps 3 to 10).
  void RunLocked(const Command& command, CHttpServerContext* pCtxt, const CCommandArgs& args, R& record) {
    CCommandFrame frame(m_contexts, pCtxt, command.framing != CCommandFraming::kOwn);
    const CAdminRequest request{pCtxt, frame.Context()};
    if (command.framing == CCommandFraming::kStream) pCtxt->SendResponseHeader();
    const int32_t position = Position(command, pCtxt, args);
    if (command.use == CCommandUse::kList && !args.Fits("Position") && args.Long("Position") > 0) {
      // Kept as the largest number, it lies past any list's end; the page
      // says where the list ends at the row asked for.
      request.context.m_strTypedListPosition = TrimBlanks(args.Text("Position"));
    }
    if (command.before) command.before(request, record);
    if (!command.rights.Allows(m_rights, request, record)) {
      if (command.refusal == CRefusal::kPage) *pCtxt << m_page.RefusedPage(request);
      return;
    }
    // A posted form's token: a post of the same write after the one that
    // took it answers with that one's outcome and writes nothing; a token
    // not given to this session, or taken for another write, writes nothing.
    const std::string session = FormSession(request);
    CFormTokenClaim token(m_formTokens, SendsRecord(command.use) && IsPost(pCtxt) ? args.Given(kFormTokenField) : "",
                          session, command.name + "?" + std::string(args.Raw()));
    if (!token.First() && !token.Refused()) {
      RedirectByHeader(pCtxt, token.Outcome().empty() ? ListAddress(request) : token.Outcome(), "303 See Other");
      return;
    }
    int32_t code = args.Takes("ReturnCodeId") ? ReturnCodeOf(request, args) : RC_NONE;
    bool loaded = true;
    std::vector<CRefusedField> refused = SendsRecord(command.use) && !token.Refused()
                                             ? args.RefusedFields()
                                             : std::vector<CRefusedField>();
    if (token.Refused()) {
      // The form comes back as posted, with a token of this session, for
      // the operator to check and send again.
      code = RC_FORM_TOKEN_REFUSED;
      loaded = false;
    } else if (!refused.empty()) {
      // Text in a number field would be stored as 0 or as the digits it
      // starts with, a number too large for it as another, and a control
      // character written back raw into every page that shows the text:
      // the form comes back as typed instead.
      code = RefusedFieldsCode(refused);
      loaded = false;
    } else if (command.worker) {
      if (command.use == CCommandUse::kUpdate) {
        request.context.m_readChangeDt = PostedStamp(args, record);
      }
      const int32_t result = command.worker(request, &record);
      loaded = result == 0;
      if (!loaded) {
        code = result;
        if (code == RC_CHANGED_SINCE_READ && command.use == CCommandUse::kUpdate && NamesAnotherRow(args, record)) {
          code = RC_OTHER_RECORD_CHOSEN;
        }
        // A number left empty reads as the -1 of "not given", which the
        // worker refuses as negative: the page says it is empty.
        if (const std::string_view empty = SendsRecord(command.use) ? args.LeftEmpty(code) : std::string_view();
            !empty.empty()) {
          code = RC_NUMBER_EMPTY;
          refused.push_back({empty, "", code});
        }
      } else if (command.successCode != RC_NONE) {
        code = command.successCode;
      }
      const bool written = loaded && SendsRecord(command.use);
      if (written) token.Settle(ListAddress(request) + "?ReturnCodeId=" + std::to_string(code));
      if ((written && !command.showsWritten) || command.use == CCommandUse::kDelete) record = NewRecord();
    }
    if (loaded && command.worker && !command.answer && !command.showsWritten && Writes(command.use) &&
        IsPost(pCtxt) && !m_page.Def().listCommand.empty()) {
      RedirectByHeader(pCtxt, ListAddress(request) + "?ReturnCodeId=" + std::to_string(code), "303 See Other");
      return;
    }
    Call call{pCtxt, request.context, args, record, code, position, loaded,
              loaded && command.use == CCommandUse::kShow};
    if (command.answer) {
      command.answer(call);
      return;
    }
    std::string page = Page(call);
    // A form refused comes back with its numbers, days and times as typed:
    // a negative number would show as none, a record's "not given", and a
    // day that does not read as empty.
    if (SendsRecord(command.use) && !loaded) ShowSentValues(args.SentValues(), &page);
    if (!refused.empty()) ShowRefusedFields(m_frame, request, code, refused, &page);
    if (!loaded && !request.context.m_strRefusalDetail.empty()) {
      AddToMessage(m_frame, request, code, HtmlEscape(request.context.m_strRefusalDetail), &page);
    }
    // The stamp an update form carries: after a refused update the one it
    // was posted with, or the stored row's when that changed since;
    // otherwise the one of the row its form shows (ReadStamp).
    CFormStamp stamp;
    if (command.use != CCommandUse::kUpdate || loaded) {
      stamp = ReadStamp(call);
    } else {
      stamp = {args.Given(kChangeDtField), args.Given(kChangeDtKeyField)};
      if (code == RC_CHANGED_SINCE_READ || code == RC_OTHER_RECORD_CHOSEN) {
        stamp = ShowStoredRecord(request, command.name, record, &page);
      }
    }
    for (const auto& registered : m_commands) {
      if (SendsRecord(registered->command.use)) {
        AddFormFields(&page, registered->command.name, session,
                      registered->command.use == CCommandUse::kUpdate ? stamp : CFormStamp());
      }
    }
    *pCtxt << std::move(page);
  }

  std::string ListAddress(const CAdminRequest& request) const {
    return request.ScriptUrl() + "?" + std::string(m_page.Def().listCommand);
  }

  // The session the forms of a page are given to, and a post's is checked
  // against: the caller and the browser's session cookie.
  static std::string FormSession(const CAdminRequest& request) {
    std::string cookie;
    FindRequestCookie(request.pCtxt, kSessionIdCookie, &cookie);
    return CFormTokens::FormSession(request.context.m_lLoginId, cookie);
  }

  // The code an address asks the page to show: none for a code without a
  // message of its own.
  int32_t ReturnCodeOf(const CAdminRequest& request, const CCommandArgs& args) {
    const int32_t code = args.Long("ReturnCodeId");
    if (code == RC_NONE || !m_frame.KnowsReturnCode(request, code)) return RC_NONE;
    return code;
  }

  // A number that is none before one too large, either before a control
  // character, and any of them before a text too long.
  static int32_t RefusedFieldsCode(const std::vector<CRefusedField>& refused) {
    for (const int32_t code : {RC_NOT_A_NUMBER, RC_NUMBER_TOO_LARGE, RC_CONTROL_CHARACTER}) {
      if (std::any_of(refused.begin(), refused.end(), [code](const CRefusedField& field) { return field.code == code; })) {
        return code;
      }
    }
    return RC_TEXT_TOO_LONG;
  }

  // Whether an update's form was read from the row of another key than the
  // one it now names (its page or hour chosen anew in the form).
  bool NamesAnotherRow(const CCommandArgs& args, const R& record) const {
    const std::string& readKey = args.Text(kChangeDtKeyField);
    return readKey != "~" && readKey != StampKeyOf(record);
  }

  // The change_dt an update was posted with. A form read from the row of
  // another key never read the row it now names: it counts as read from
  // none, so that a row there, and whatever another operator changed in it,
  // is shown before anything is written over it.
  std::optional<CDateTime> PostedStamp(const CCommandArgs& args, const R& record) const {
    if (NamesAnotherRow(args, record)) return ParseChangeStamp(kNoRowStamp);
    return ParseChangeStamp(args.Text(kChangeDtField));
  }

  // Reads the stored record (LoadStored), and puts it below the form of
  // `command`; its stamp. A row gone since leaves the stamp of no row, which
  // no row has: the form then adds the row again where its write may add
  // one (a permission), and is refused where it may not.
  CFormStamp ShowStoredRecord(const CAdminRequest& request, const std::string& command, const R& posted,
                               std::string* page) {
    R stored = StoredKeyOf(posted);
    if (LoadStored(request, posted, &stored) != 0) return {std::string(kNoRowStamp), StampKeyOf(posted)};
    AddStoredRecord(page, command, Form(request, stored));
    return StampOf(stored);
  }

  static bool Declares(const Command& command, std::string_view field) {
    return std::find(command.args.begin(), command.args.end(), field) != command.args.end();
  }
  static bool Writes(CCommandUse use) { return SendsRecord(use) || use == CCommandUse::kDelete; }
  static bool IsPost(CHttpServerContext* pCtxt) { return pCtxt->m_pECB->m_method == "POST"; }

  int32_t Position(const Command& command, CHttpServerContext* pCtxt, const CCommandArgs& args) {
    if (m_page.Def().positionCookie.empty()) return 1;
    if (command.use == CCommandUse::kList) return m_page.ListPosition(pCtxt, args.Long("Position"));
    return m_page.StoredPosition(pCtxt);
  }

  const CCommandFields m_fields;
  std::vector<std::unique_ptr<CRegistered>> m_commands;
  CFormTokens m_formTokens;
  std::vector<CObjectPart> m_parts;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_OBJECT_COMMANDS_H_
