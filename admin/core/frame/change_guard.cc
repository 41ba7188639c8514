#include "admin/core/frame/change_guard.h"

#include "shared/log/log_writer.h"

namespace velmora {

CDateTime CChangeGuard::NewChangeDt() const {
  const CDateTime now = GetNow();
  // Two writes within one second must still leave different stamps, or a
  // form read between them would pass for current.
  if (m_read.has_value() && m_read->IsValid() && now <= *m_read) return m_read->AddSeconds(1);
  return now;
}

std::string CChangeGuard::Condition(const CSqlDialect& dialect, CDbParams* args) const {
  if (!m_read.has_value()) return {};
  if (m_read->IsNull()) return " AND change_dt IS NULL";
  // The form's stamp has whole seconds; a row written by another program
  // may hold more, and would otherwise never compare equal again.
  args->push_back(CDbValue(*m_read));
  return " AND " + dialect.WholeSeconds("change_dt") + "=?";
}

}  // namespace velmora
