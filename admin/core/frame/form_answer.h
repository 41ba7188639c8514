// What the command runner adds to a page that shows an add or update form
// of its group, so that a form is written once, never over someone else's
// change, and comes back as typed when it is refused:
//   - every such form carries a one-time token of the caller's session
//     (FormToken, form_tokens.h) and an update form the change_dt its
//     record was read with (ChangeDt:
//     "none" for a row never changed, else "YYYY-MM-DD HH:MM:SS");
//   - a refused number field shows what was typed, and the box names it;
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

// The text of a change_dt in a form, and back: "none" is a null change_dt,
// a text that is neither "none" nor a date an invalid one (a stamp no row
// has); the command table's "~" (not sent) is no stamp at all.
std::string ChangeStampText(const CDateTime& changed);
std::optional<CDateTime> ParseChangeStamp(std::string_view text);

// Adds a new token of `session` (CFormTokens::FormSession), and
// `changeStamp` unless it is empty, to the form of `command` in `page`;
// nothing when the page has no such form.
void AddFormFields(std::string* page, std::string_view command, std::string_view session,
                   std::string_view changeStamp);

// The refused fields of `page` show what was sent, and the box of `code`
// names them by their labels.
void ShowRefusedNumbers(CPageFrame& frame, const CAdminRequest& request, int32_t code,
                        const std::vector<CRefusedNumber>& refused, std::string* page);

// Puts `storedForm`, the form of the stored record, read only and under a
// heading, after the form of `command` in `page`.
void AddStoredRecord(std::string* page, std::string_view command, std::string_view storedForm);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_FORM_ANSWER_H_
