/*
 * Turns a request's query string or form body into a command name and a list of bound,
 * type-checked argument values. SelectCommand picks the command and the text holding its
 * arguments. BindArguments splits that text at "&", binds each piece by name or position, then
 * applies defaults and converts numbers through ConvertValue. ParseDecimal reads a number the way
 * atol does and checks it against the type's range, while IsWholeNumber separately decides whether
 * the text held nothing but a number. The spec's BadNumber choice decides which of those two
 * results refuses the binding.
 */
#include "platform/web/query_decoder.h"

#include <limits>

namespace velmora {

namespace {

// -1 marks any character that is not a hexadecimal digit, in either case.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The part of `text` before the first "?" or "&", and what follows that
// separator (empty when there is none).
void SplitAtCommandSeparator(std::string_view text, std::string_view* head, std::string_view* tail) {
  // With no separator, find_first_of gives npos, so head is the whole text and tail is empty.
  const size_t separator = text.find_first_of("?&");
  *head = text.substr(0, separator);
  *tail = separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
}

// These are the six characters isspace accepts in the C locale, so skipping them matches atol
// without depending on the current locale.
bool IsAtolSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atol-like parse into a wide type; false when the number leaves [lowest, highest].
bool ParseDecimal(std::string_view text, int64_t lowest, int64_t highest, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && IsAtolSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  // For a negative number the magnitude may reach -lowest; for a short, "-32768" fits but "-32769"
  // does not.
  const int64_t bound = negative ? -lowest : highest;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after every digit keeps the magnitude below bound*10+10, so any number of digits
    // ends early instead of overflowing int64. Reading stops at the first non-digit, so "12x"
    // gives 12, and "" or "x" gives 0 with true.
    if (magnitude > bound) return false;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

// True when `text` is an optional sign and digits, with blanks around.
bool IsWholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsAtolSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // No digits, as in "" or "+", is not a number. The range is not checked here, so "99999" is
  // whole even for a short.
  if (i == digits) return false;
  while (i < text.size() && IsAtolSpace(text[i])) ++i;
  return i == text.size();
}

bool ConvertNumber(ArgType type, std::string_view text, int32_t* value) {
  if (type == ArgType::kLong) return ConvertLong(text, value);
  int16_t number = 0;
  if (!ConvertShort(text, &number)) return false;
  *value = number;
  return true;
}

// The bound of the type on the side of the sign of `text`, a number too
// large for it.
int32_t NearestBound(ArgType type, std::string_view text) {
  // The sign comes from the first non-blank character, and only "-" selects the lower bound.
  size_t i = 0;
  while (i < text.size() && IsAtolSpace(text[i])) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (type == ArgType::kShort) return negative ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int16_t>::max();
  return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

BindStatus ConvertValue(const ArgSpec& spec, std::string text, ArgValue* value) {
  if (spec.type != ArgType::kText) {
    value->whole = IsWholeNumber(text);
    value->fits = ConvertNumber(spec.type, text, &value->number);
    // Not-whole is tested first, so "abc" is kNotANumber even under kClamp; under kKeep it binds
    // as 0.
    if (!value->whole && spec.badNumber != BadNumber::kKeep) return BindStatus::kNotANumber;
    if (!value->fits) {
      switch (spec.badNumber) {
        case BadNumber::kRefuse: return BindStatus::kOutOfRange;
        // A failed conversion never writes number, which stays 0 from the zeroed ArgValue, and too
        // large counts as not whole here.
        case BadNumber::kKeep: value->whole = false; break;
        // For example, "99999" on a short binds as 32767 with fits false.
        case BadNumber::kClamp: value->number = NearestBound(spec.type, text); break;
      }
    }
  }
  value->text = std::move(text);
  return BindStatus::kOk;
}

// Matching ignores case; the first match wins, and -1 means none matched.
int FindParam(const std::vector<ArgSpec>& params, std::string_view name) {
  for (size_t i = 0; i < params.size(); ++i) {
    if (EqualsNoCase(params[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c != '%') {
      decoded.push_back(c);
    } else if (i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      // A single pass means "%2B" yields a literal "+" that is never turned into a blank.
      decoded.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      // Only the "%" is replaced; the characters after it are handled on later iterations, so
      // "%%41" becomes "?A".
      decoded.push_back('?');
    }
  }
  return decoded;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  // Tabs are kept; only carriage returns, line feeds and blanks are stripped.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

CommandSelection SelectCommand(bool isPost, std::string_view queryString, std::string_view body) {
  const std::string_view text = TrimTrailingBlanks(isPost ? body : queryString);
  CommandSelection selection;
  // The "=" must follow the field name directly. For example, "mfcisapicommand=Logon&a=1" gives
  // the command "Logon" and the arguments "a=1".
  if (StartsWithNoCase(text, kCommandField) && text.size() > kCommandField.size() &&
      text[kCommandField.size()] == '=') {
    const std::string_view rest = text.substr(kCommandField.size() + 1);
    const size_t amp = rest.find('&');
    selection.command = UrlDecode(rest.substr(0, amp));
    selection.arguments = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    return selection;
  }
  std::string_view head;
  std::string_view tail;
  // GET "Logon?LoginName=jane" gives the head "Logon". GET "a=1&b=2" has "=" in its head "a=1", so
  // it names no command and the whole text becomes the arguments.
  SplitAtCommandSeparator(isPost ? TrimTrailingBlanks(queryString) : text, &head, &tail);
  const bool namesCommand = head.find('=') == std::string_view::npos;
  if (namesCommand) selection.command = UrlDecode(head);
  if (isPost) {
    // The trimmed body is always the argument text, even when the address names no command.
    selection.arguments = text;
  } else {
    selection.arguments = namesCommand ? tail : text;
  }
  return selection;
}

bool ConvertLong(std::string_view text, int32_t* value) {
  int64_t wide = 0;
  if (!ParseDecimal(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    &wide)) {
    return false;
  }
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ConvertShort(std::string_view text, int16_t* value) {
  int64_t wide = 0;
  if (!ParseDecimal(text, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(),
                    &wide)) {
    return false;
  }
  *value = static_cast<int16_t>(wide);
  return true;
}

ArgSpec ShortArg(std::string name, std::optional<std::string> defaultText) {
  return ArgSpec{std::move(name), ArgType::kShort, std::move(defaultText)};
}

ArgSpec LongArg(std::string name, std::optional<std::string> defaultText) {
  return ArgSpec{std::move(name), ArgType::kLong, std::move(defaultText)};
}

ArgSpec TextArg(std::string name, std::optional<std::string> defaultText) {
  return ArgSpec{std::move(name), ArgType::kText, std::move(defaultText)};
}

const char* BindStatusText(BindStatus status) {
  switch (status) {
    case BindStatus::kOk: return "ok";
    case BindStatus::kUnknownName: return "an argument name that the command does not declare";
    case BindStatus::kBoundTwice: return "an argument given twice";
    case BindStatus::kTooManyArguments: return "more arguments than the command takes";
    case BindStatus::kPositionalAfterNamed: return "an argument without a name after a named one";
    case BindStatus::kMissingArgument: return "a required argument is missing";
    case BindStatus::kOutOfRange: return "a number too large for its argument";
    case BindStatus::kNotANumber: return "a number argument that is not a whole number";
  }
  // Reached only for a status outside the listed enumerators.
  return "unknown";
}

// A first pass records the decoded value each piece gives its parameter. A second pass applies
// defaults and converts, in declared order, so the first failing parameter decides the status.
// `values` is complete only on kOk.
BindStatus BindArguments(const std::vector<ArgSpec>& params, std::string_view arguments,
                         std::vector<ArgValue>* values) {
  // The decoded value of each parameter that a piece bound.
  std::vector<std::optional<std::string>> sent(params.size());
  size_t nextPositional = 0;
  bool sawNamed = false;
  while (!arguments.empty()) {
    const size_t amp = arguments.find('&');
    const std::string_view piece = arguments.substr(0, amp);
    arguments = amp == std::string_view::npos ? std::string_view() : arguments.substr(amp + 1);
    // Empty pieces, as in "a&&b", use up no positional slot.
    if (piece.empty()) continue;

    const size_t eq = piece.find('=');
    int index = -1;
    std::string_view valueText = piece;
    if (eq == std::string_view::npos) {
      if (sawNamed) return BindStatus::kPositionalAfterNamed;
      if (nextPositional >= params.size()) return BindStatus::kTooManyArguments;
      index = static_cast<int>(nextPositional++);
    } else {
      sawNamed = true;
      // The name is decoded before lookup, so "Login%4Eame" matches LoginName. The value is
      // everything after the first "=", so "a=b=c" gives "b=c".
      index = FindParam(params, UrlDecode(piece.substr(0, eq)));
      if (index < 0) return BindStatus::kUnknownName;
      valueText = piece.substr(eq + 1);
    }
    // A repeat is refused even when the first value was empty.
    if (sent[index].has_value()) return BindStatus::kBoundTwice;
    sent[index] = UrlDecode(valueText);
  }

  values->assign(params.size(), ArgValue{});
  for (size_t i = 0; i < params.size(); ++i) {
    ArgValue& value = (*values)[i];
    std::string text;
    // An empty value counts as not sent, so "a=" takes the default. Without a default, it gives
    // kMissingArgument.
    value.sent = sent[i].has_value() && !sent[i]->empty();
    if (value.sent) {
      text = std::move(*sent[i]);
    } else if (params[i].defaultText.has_value()) {
      // The default is converted like sent text but is not url-decoded.
      text = *params[i].defaultText;
    } else {
      return BindStatus::kMissingArgument;
    }
    if (const BindStatus status = ConvertValue(params[i], std::move(text), &value); status != BindStatus::kOk) {
      return status;
    }
  }
  return BindStatus::kOk;
}

}  // namespace velmora
