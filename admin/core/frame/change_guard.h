// CChangeGuard: what keeps a write from going over a change made since its
// form was read. The form carries the change_dt its row had when it was
// read (form_answer.h), and the write is made only to a row that still has
// it, in the same statement, so that nobody's change is lost to an older
// form; the row's new change_dt is later than the one read, even within
// its second, so that a form read between two writes never passes for
// current.
//
// The stamp read is none (a post that carried none, as a script's: no
// guard), null (a row never changed since it was added), a date and time,
// or invalid: a stamp no row has, which a form carries when it was read
// from no row at all.
#ifndef VELMORA_ADMIN_CORE_FRAME_CHANGE_GUARD_H_
#define VELMORA_ADMIN_CORE_FRAME_CHANGE_GUARD_H_

#include <optional>
#include <string>

#include "shared/db/ado_connection.h"
#include "shared/log/date_time.h"

namespace velmora {

// An update whose row was changed by another command since its form was read.
inline constexpr int32_t RC_CHANGED_SINCE_READ = -104;
// An update whose form names another row than the one it was read from (a
// capacity's page or hour, a permission's object, chosen anew in the form),
// where a row exists: the form never showed it.
inline constexpr int32_t RC_OTHER_RECORD_CHOSEN = -115;

class CChangeGuard {
 public:
  explicit CChangeGuard(std::optional<CDateTime> read) : m_read(read) {}

  // Whether the write is guarded at all.
  bool Guards() const { return m_read.has_value(); }
  // Whether the form was read from no row: any row there now came since.
  bool ReadNoRow() const { return m_read.has_value() && m_read->GetStatus() == CDateTime::kInvalid; }
  // The change_dt the write stores: now, and later than the one read.
  CDateTime NewChangeDt() const;
  // " AND ..." that a row still as it was read meets, its argument appended
  // to *args; "" without a guard. Not for a form read from no row.
  std::string Condition(const CSqlDialect& dialect, CDbParams* args) const;

 private:
  std::optional<CDateTime> m_read;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_CHANGE_GUARD_H_
