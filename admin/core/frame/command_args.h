// The arguments of a group's commands, declared once for the group and read
// by name.
//
//   CCommandFields  every argument a group's commands take, each with its
//                   type and default (the command table's rules: "~" for a
//                   text not sent, -1 for an id, ...), and the two every
//                   group may take: Position (long, -1) and ReturnCodeId
//                   (long, -999), and the fields the runner adds to its
//                   add and update forms (form_answer.h). A command
//                   names the fields it takes, in the order of its table
//                   entry.
//   CCommandArgs    one running command's values: a field the command takes
//                   has the value sent (or its default when none was sent),
//                   any other field its default, so one binding of the
//                   group's record serves all its commands.
#ifndef VELMORA_ADMIN_CORE_FRAME_COMMAND_ARGS_H_
#define VELMORA_ADMIN_CORE_FRAME_COMMAND_ARGS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/query_decoder.h"

namespace velmora {

// The fields the runner adds to a group's forms: the form's one-time token,
// the change_dt an update form's record was read with, and the key of that
// record's row where the form's own fields may name another (form_answer.h).
inline constexpr std::string_view kFormTokenField = "FormToken";
inline constexpr std::string_view kChangeDtField = "ChangeDt";
inline constexpr std::string_view kChangeDtKeyField = "ChangeDtKey";

// The most characters a text of one line holds: the size of the columns
// that keep names, descriptions, code names and addresses.
inline constexpr size_t kLineTextChars = 255;

// A field of a group: its argument, and what a write makes of it besides
// its value. A plain argument converts to a field with nothing more to say.
struct CField {
  CField(ArgSpec spec) : arg(std::move(spec)) {}  // NOLINT(google-explicit-constructor): a plain argument

  ArgSpec arg;
  // A number the group's worker refuses with this code as negative: left
  // empty, it reads as the -1 of "not given", and the page says the field
  // is empty instead (RC_NUMBER_EMPTY). 0 for none.
  int32_t negativeCode = 0;
  // A text the record holds as what it reads (a day, a time of day): a
  // refused write's form shows it as it was sent, which a text that does
  // not read could not be shown from the record.
  bool shownAsSent = false;
  // The most characters a text of one line holds, its column's size (a
  // longer one is refused by name, RC_TEXT_TOO_LONG, never left to the
  // database to fail on); 0 for a column without a limit.
  size_t maxChars = kLineTextChars;
};

// A number field that must be filled in, which the worker refuses with
// `negativeCode` when it is negative.
CField NeededNumber(ArgSpec arg, int32_t negativeCode);
// A text field that holds a day or a time of day; its length has no limit
// of its own, a text that does not read being refused as no date.
CField DateText(ArgSpec arg);
// A text of one line kept in a column without a size.
CField LongText(ArgSpec arg);

class CCommandFields {
 public:
  // The group's fields besides Position and ReturnCodeId; each must have a
  // default. Every text field holds one line (a name, a description, an
  // address), except those named in `freeText` (a banner's markup, a
  // password), which may span lines.
  CCommandFields(std::initializer_list<CField> fields, std::initializer_list<std::string_view> freeText = {});

  // The fields named, in that order, as the command table declares them.
  // Stops the program on a name the group does not declare (a mistake in
  // the group's table, caught by its first test).
  std::vector<ArgSpec> Select(const std::vector<std::string_view>& names) const;
  // The index of a field; stops the program on an unknown name.
  size_t IndexOf(std::string_view name) const;
  // The group's own fields, as declared: the fields of its record, which
  // its add and update commands take. Valid while the object lives.
  std::vector<std::string_view> RecordFields() const;

  const std::vector<ArgSpec>& Specs() const { return m_specs; }
  const std::vector<ArgValue>& Defaults() const { return m_defaults; }
  // True for a text field that holds one line.
  bool IsLineText(size_t field) const { return m_lineText[field]; }
  // The field's CField::negativeCode.
  int32_t NegativeCode(size_t field) const { return m_fields[field].negativeCode; }
  // True for a number field, and a text field a refused write shows as sent.
  bool IsShownAsSent(size_t field) const {
    return m_fields[field].shownAsSent || m_specs[field].type != ArgType::kText;
  }
  // The field's CField::maxChars.
  size_t MaxChars(size_t field) const { return m_fields[field].maxChars; }

 private:
  std::vector<ArgSpec> m_specs;      // the group's fields, then the four every group takes
  std::vector<CField> m_fields;      // the same, with what a write makes of each
  std::vector<ArgValue> m_defaults;  // each field's default, converted
  std::vector<bool> m_lineText;      // per field: a text of one line
  size_t m_recordFields = 0;         // how many of m_specs are the group's own
};

// A field a write refuses before its worker, and why: a number field sent
// as text (RC_NOT_A_NUMBER) or as a number too large for it
// (RC_NUMBER_TOO_LARGE), a text that no page may show
// (RC_CONTROL_CHARACTER): bytes that are not UTF-8, a control character
// or a noncharacter, which HTML forbids in a page and which would split a
// header line; a text of one line takes no tab or line break either
// (utf8_text.h, IsPageText), or a text of one line longer than its column
// holds (RC_TEXT_TOO_LONG). `shown` is what its form shows again: the
// number as it was sent, the text without what was refused of it, either
// without what no page may show. A field refused for two reasons (a text
// too long and not fit for a page) comes once for each.
struct CRefusedField {
  std::string_view name;
  std::string shown;
  int32_t code;
};

// A field a refused write shows as it was sent.
struct CSentValue {
  std::string_view name;
  std::string_view text;
};

class CCommandArgs {
 public:
  // `fields` must outlive the object. `taken` holds the indexes of the
  // fields the command takes and `values` their bound values, in the same
  // order; `raw` is the unparsed argument text of a raw command.
  CCommandArgs(const CCommandFields& fields, const std::vector<size_t>& taken, const std::vector<ArgValue>& values,
               std::string_view raw = {});

  int32_t Long(std::string_view name) const { return Value(name).number; }
  int16_t Short(std::string_view name) const { return static_cast<int16_t>(Value(name).number); }
  // The text as bound: "~" when it was not sent.
  const std::string& Text(std::string_view name) const { return Value(name).text; }
  // The text as a handler uses it: "" when it was not sent.
  std::string Given(std::string_view name) const;
  // False for a number too large for its field (ArgValue::fits).
  bool Fits(std::string_view name) const { return Value(name).fits; }
  // True when the command takes the field.
  bool Takes(std::string_view name) const;
  // The fields the command takes that a write must not store, in the
  // command's order: the numbers sent as anything but a number that fits
  // them ("lots" reads as 0 and "12x" as 12), then the texts that no page
  // may show, then those too long for their column (CRefusedField).
  std::vector<CRefusedField> RefusedFields() const;
  // The number fields the command takes that were sent, and the days and
  // times, each with the text sent: what a refused form shows as typed.
  std::vector<CSentValue> SentValues() const;
  // The field the command takes that was left empty (or not sent) and that
  // the worker's `code` refuses as negative (CField::negativeCode): what
  // the page names as empty; "" for none.
  std::string_view LeftEmpty(int32_t code) const;
  std::string_view Raw() const { return m_raw; }

 private:
  const ArgValue& Value(std::string_view name) const { return m_values[m_fields.IndexOf(name)]; }

  const CCommandFields& m_fields;
  const std::vector<size_t>& m_taken;
  std::vector<ArgValue> m_values;  // one per field
  std::string_view m_raw;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_COMMAND_ARGS_H_
