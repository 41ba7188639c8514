#include "admin/core/frame/command_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/form_fields.h"
#include "platform/text/utf8_text.h"

namespace velmora {
namespace {

[[noreturn]] void UnknownField(std::string_view name) {
  std::fprintf(stderr, "command fields: no field named %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

CField NeededNumber(ArgSpec arg, int32_t negativeCode) {
  CField field(std::move(arg));
  field.negativeCode = negativeCode;
  return field;
}

CField DateText(ArgSpec arg) {
  CField field(std::move(arg));
  field.shownAsSent = true;
  // The record keeps a date, not the text: a text of any length that does
  // not read as one is refused by its worker with the field's own message.
  field.maxChars = 0;
  return field;
}

CField LongText(ArgSpec arg) {
  CField field(std::move(arg));
  field.maxChars = 0;
  return field;
}

CCommandFields::CCommandFields(std::initializer_list<CField> fields, std::initializer_list<std::string_view> freeText)
    : m_fields(fields), m_recordFields(fields.size()) {
  // A list position beyond the numbers shows the list past its end (or from
  // its cookie), in the page's frame.
  ArgSpec position = LongArg("Position", "-1");
  position.badNumber = BadNumber::kClamp;
  for (ArgSpec& every : std::vector<ArgSpec>{position, LongArg("ReturnCodeId", "-999"),
                                            TextArg(std::string(kFormTokenField), "~"),
                                            TextArg(std::string(kChangeDtField), "~"),
                                            TextArg(std::string(kChangeDtKeyField), "~")}) {
    m_fields.emplace_back(std::move(every));
  }
  for (const CField& field : m_fields) m_specs.push_back(field.arg);
  if (BindArguments(m_specs, "", &m_defaults) != BindStatus::kOk) {
    std::fprintf(stderr, "command fields: every field needs a default\n");
    std::abort();
  }
  for (const ArgSpec& spec : m_specs) m_lineText.push_back(spec.type == ArgType::kText);
  for (const std::string_view name : freeText) m_lineText[IndexOf(name)] = false;
}

size_t CCommandFields::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < m_specs.size(); ++i) {
    if (m_specs[i].name == name) return i;
  }
  UnknownField(name);
}

std::vector<std::string_view> CCommandFields::RecordFields() const {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < m_recordFields; ++i) names.push_back(m_specs[i].name);
  return names;
}

std::vector<ArgSpec> CCommandFields::Select(const std::vector<std::string_view>& names) const {
  std::vector<ArgSpec> selected;
  for (const std::string_view name : names) selected.push_back(m_specs[IndexOf(name)]);
  return selected;
}

CCommandArgs::CCommandArgs(const CCommandFields& fields, const std::vector<size_t>& taken,
                           const std::vector<ArgValue>& values, std::string_view raw)
    : m_fields(fields), m_taken(taken), m_values(fields.Defaults()), m_raw(raw) {
  for (size_t i = 0; i < taken.size() && i < values.size(); ++i) {
    // A form's number field of blanks is one left empty, whatever the
    // field's width made the operator type: it takes its default, as an
    // empty one does, and is said to be empty where a number is needed.
    const bool blank = fields.Specs()[taken[i]].type != ArgType::kText && values[i].sent && IsBlankText(values[i].text);
    if (!blank) m_values[taken[i]] = values[i];
  }
}

std::string CCommandArgs::Given(std::string_view name) const { return GivenText(Text(name)); }

std::vector<CRefusedField> CCommandArgs::RefusedFields() const {
  // What a refused field shows again is what a page may show of it: its
  // form comes back in a page sent as UTF-8.
  std::vector<CRefusedField> refused;
  for (const size_t field : m_taken) {
    const ArgValue& value = m_values[field];
    if (!value.whole) {
      refused.push_back({m_fields.Specs()[field].name, PageTextOf(value.text, TextLines::kOne),
                         value.fits ? RC_NOT_A_NUMBER : RC_NUMBER_TOO_LARGE});
    }
  }
  std::vector<CRefusedField> tooLong;
  for (const size_t field : m_taken) {
    const ArgValue& value = m_values[field];
    if (m_fields.Specs()[field].type != ArgType::kText) continue;
    const TextLines lines = m_fields.IsLineText(field) ? TextLines::kOne : TextLines::kMany;
    const bool fit = IsPageText(value.text, lines);
    std::string shown = fit ? value.text : PageTextOf(value.text, lines);
    // A text longer than its column would fail in the database that keeps
    // the column's size, and be cut or kept whole by another. What counts
    // is what the form shows again: a text that fits once cleaned is
    // refused for what it holds alone.
    const size_t maxChars = m_fields.MaxChars(field);
    if (m_fields.IsLineText(field) && maxChars != 0 && CountUtf8Chars(shown) > maxChars) {
      tooLong.push_back({m_fields.Specs()[field].name, shown, RC_TEXT_TOO_LONG});
    }
    if (!fit) refused.push_back({m_fields.Specs()[field].name, std::move(shown), RC_CONTROL_CHARACTER});
  }
  std::move(tooLong.begin(), tooLong.end(), std::back_inserter(refused));
  return refused;
}

std::vector<CSentValue> CCommandArgs::SentValues() const {
  std::vector<CSentValue> sent;
  for (const size_t field : m_taken) {
    const ArgValue& value = m_values[field];
    if (m_fields.IsShownAsSent(field) && value.sent) {
      sent.push_back({m_fields.Specs()[field].name, value.text});
    }
  }
  return sent;
}

std::string_view CCommandArgs::LeftEmpty(int32_t code) const {
  for (const size_t field : m_taken) {
    if (code != 0 && m_fields.NegativeCode(field) == code && !m_values[field].sent) return m_fields.Specs()[field].name;
  }
  return {};
}

bool CCommandArgs::Takes(std::string_view name) const {
  return std::find(m_taken.begin(), m_taken.end(), m_fields.IndexOf(name)) != m_taken.end();
}

}  // namespace velmora
