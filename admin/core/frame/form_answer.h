// What the command runner adds to a page that shows an add or update form
// of its group, so that a form is written once, never over someone else's
// change, and comes back as typed when it is refused:
//   - every such form carries a one-time token of the caller's session
//     (FormToken, form_tokens.h) and an update form the change_dt its
//     record was read with (ChangeDt:
//     "none" for a row never changed, else "YYYY-MM-DD HH:MM:SS"); a form
//     whose key travels in fields the operator may change (a capacity's
//     page and hour) carries that row's key too (ChangeDtKey), so that the
//     stamp is compared only with the row it was read from;
//   - every such form asks the browser not to restore what was typed into
//     it when the page comes back from the history (autocomplete="off"):
//     Back after a write would otherwise fill the new page's form, which
//     has a new token and stamp, and Write would add or store it again;
//   - a refused write's number, day and time fields show what was typed; a
//     field refused before the worker (a number that is none, or too
//     large; a text that no page may show, or one of one line longer than
//     its column) is named in the box, and so is a number left empty that
//     the worker refuses;
//   - an update refused because the row changed since shows the stored
//     record, read only, below the form as posted.
// The forms are found by their command field, name="MfcISAPICommand".
#ifndef VELMORA_ADMIN_CORE_FRAME_FORM_ANSWER_H_
#define VELMORA_ADMIN_CORE_FRAME_FORM_ANSWER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/core/frame/command_args.h"
#include "admin/core/frame/page_frame.h"
#include "shared/log/date_time.h"

namespace velmora {

// The stamp of a form read from no row (change_guard.h): a row there when
// it is written came since.
inline constexpr std::string_view kNoRowStamp = "no row";
// The text of a change_dt in a form, and back: "none" is a null change_dt,
// a text that is neither "none" nor a date an invalid one (a stamp no row
// has, kNoRowStamp); the command table's "~" (not sent) is no stamp at
// all.
std::string ChangeStampText(const CDateTime& changed);
std::optional<CDateTime> ParseChangeStamp(std::string_view text);

// What an update form carries of the row it was read from.
struct CFormStamp {
  std::string changeDt;  // ChangeStampText of its change_dt; "" for none
  std::string key;       // its key, for a form whose key fields may change; "" otherwise
};

// Adds a new token of `session` (CFormTokens::FormSession), and the parts
// of `stamp` that are not empty, to the form of `command` in `page`, and
// asks the browser not to restore its fields; nothing when the page has no
// such form.
void AddFormFields(std::string* page, std::string_view command, std::string_view session, const CFormStamp& stamp);

// The fields of `page` show the texts sent.
void ShowSentValues(const std::vector<CSentValue>& sent, std::string* page);
// The refused fields of `page`, inputs and textareas, show what they show
// again, and the box of `code` names them by their labels: after its own
// text the fields refused with `code`, then each other reason's text once
// with the fields refused for it.
void ShowRefusedFields(CPageFrame& frame, const CAdminRequest& request, int32_t code,
                       const std::vector<CRefusedField>& refused, std::string* page);

// Puts a blank and `html` right after the text of the box of `code` in
// `page`; nothing when the page shows no such text.
void AddToMessage(CPageFrame& frame, const CAdminRequest& request, int32_t code, std::string_view html,
                  std::string* page);

// Puts `storedForm`, the form of the stored record, read only and under a
// heading, after the form of `command` in `page`.
void AddStoredRecord(std::string* page, std::string_view command, std::string_view storedForm);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_FORM_ANSWER_H_
