// How a request names an extension command and its arguments.
//
// An address names the command after its first "?" and the arguments after
// the next "?" (or "&"):  admin.dll?Logon?LoginName=jane&ReturnCodeId=38.
// A form post names the command in its first field, "MfcISAPICommand", or in
// the address, and carries the arguments in the url-encoded body. Arguments
// are "&"-separated pieces, either name=value or positional, bound to the
// command's declared parameters; text values are url-decoded ("+" is a blank,
// %XX a byte) and numbers must be whole numbers of their type. Everything
// here is pure and works on any bytes: it is the part of the web layer that
// outside input reaches first, so it has its own fuzz target.
#ifndef VELMORA_PLATFORM_WEB_QUERY_DECODER_H_
#define VELMORA_PLATFORM_WEB_QUERY_DECODER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii_text.h"

namespace velmora {

// The form field that names the command of a post.
inline constexpr std::string_view kCommandField = "MfcISAPICommand";

// "+" becomes a blank and "%" with two hexadecimal digits that byte; a "%"
// not followed by two hexadecimal digits becomes "?" (the characters after it
// stay). The result is never longer than the input.
std::string UrlDecode(std::string_view text);

// `text` without its trailing carriage returns, line feeds and blanks.
std::string_view TrimTrailingBlanks(std::string_view text);

// The command a request names and the text that holds its arguments.
struct CommandSelection {
  std::string command;          // decoded; empty when the request names none
  std::string_view arguments;   // points into the query or the body
};

// GET (isPost false): the query string is examined; POST: the body, with the
// address's query as the candidate command. A text that begins with the
// field "MfcISAPICommand=" (name in any case) names its value (up to the
// first "&") as the command; the rest are the arguments. Otherwise for GET
// the part before the first "?" or "&" is the command unless it holds "=",
// in which case the whole text is arguments; for POST the address's query
// (its part before "?" or "&", unless it holds "=") is the command and the
// whole body the arguments.
CommandSelection SelectCommand(bool isPost, std::string_view queryString, std::string_view body);

// Like atol/atoi: leading white space, a sign, then digits; anything after
// the digits is ignored and a text without leading digits is 0. False when
// the number does not fit the type (the request is then refused rather than
// given a wrapped number that names another object).
bool ConvertLong(std::string_view text, int32_t* value);
bool ConvertShort(std::string_view text, int16_t* value);

enum class ArgType { kShort, kLong, kText };

// What binding does with a number argument sent as anything but a whole
// number of its type ("12x", "1.5", "abc", or one too large). Read by its
// leading digits, "ZoneId=6x" would name zone 6 to a delete, so by default
// the request is refused.
enum class BadNumber {
  kRefuse,  // the binding fails: kNotANumber or kOutOfRange (status 400)
  // It binds anyway, read as atol reads it (0 when too large) and marked
  // not whole, for a handler that refuses it in its own answer (a form).
  kKeep,
  // Text that is no number is refused; a number too large binds as the
  // nearest bound of its type, marked as not fitting: for a position that
  // the answer shows past an end of its list.
  kClamp,
};

// One declared parameter. `defaultText` goes through the same conversion as a
// sent value (and is not url-decoded); a parameter without a default must be
// sent.
struct ArgSpec {
  std::string name;
  ArgType type = ArgType::kText;
  std::optional<std::string> defaultText;
  BadNumber badNumber = BadNumber::kRefuse;
};

ArgSpec ShortArg(std::string name, std::optional<std::string> defaultText = std::nullopt);
ArgSpec LongArg(std::string name, std::optional<std::string> defaultText = std::nullopt);
ArgSpec TextArg(std::string name, std::optional<std::string> defaultText = std::nullopt);

// A bound argument: `number` for kShort and kLong, `text` for kText and,
// for a number, the text it was read from (its default when not sent).
// `whole` says whether that text was a number that fits its type and nothing
// else (blanks around it allowed); only BadNumber::kKeep binds one that is
// not, read as atol reads it ("lots" is 0, "12px" 12). `fits` is false for
// a number too large for its type (kept as 0, or clamped). `sent` says
// whether the request gave the argument a value of its own.
struct ArgValue {
  int32_t number = 0;
  std::string text;
  bool whole = true;
  bool fits = true;
  bool sent = false;
};

enum class BindStatus {
  kOk = 0,
  kUnknownName,           // name=value with a name the command does not declare
  kBoundTwice,            // two pieces for one parameter
  kTooManyArguments,      // more positional pieces than parameters
  kPositionalAfterNamed,  // a piece without "=" after a named one
  kMissingArgument,       // no value and no default
  kOutOfRange,            // a number that does not fit 16 or 32 bits
  kNotANumber,            // a number argument whose text is no whole number
};

const char* BindStatusText(BindStatus status);

// Splits `arguments` at every "&" (empty pieces are skipped) and binds the
// pieces to `params`: name=value by name (without regard to case; the value
// is everything after the first "="), a piece without "=" to the next
// parameter in order (only before the first named piece). A parameter left
// unbound or given an empty value takes its default. On kOk `values` holds
// one entry per parameter, in declared order.
BindStatus BindArguments(const std::vector<ArgSpec>& params, std::string_view arguments,
                         std::vector<ArgValue>* values);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_QUERY_DECODER_H_
