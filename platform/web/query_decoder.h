// How a request names an extension command and its arguments.
//
// An address names the command after its first "?" and the arguments after
// the next "?" (or "&"):  admin.dll?Logon?LoginName=jane&ReturnCodeId=38.
// A form post names the command in its first field, "MfcISAPICommand", or in
// the address, and carries the arguments in the url-encoded body. Arguments
// are "&"-separated pieces, either name=value or positional, bound to the
// command's declared parameters; text values are url-decoded ("+" is a blank,
// %XX a byte) and numbers converted like atol/atoi. Everything here is pure
// and works on any bytes: it is the part of the web layer that outside input
// reaches first, so it has its own fuzz target.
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

// One declared parameter. `defaultText` goes through the same conversion as a
// sent value (and is not url-decoded); a parameter without a default must be
// sent. A number too large for its type fails the binding (kOutOfRange),
// unless `keepOutOfRange`: then it binds as a value that is not whole, for a
// handler that refuses it in its own answer.
struct ArgSpec {
  std::string name;
  ArgType type = ArgType::kText;
  std::optional<std::string> defaultText;
  bool keepOutOfRange = false;
};

ArgSpec ShortArg(std::string name, std::optional<std::string> defaultText = std::nullopt);
ArgSpec LongArg(std::string name, std::optional<std::string> defaultText = std::nullopt);
ArgSpec TextArg(std::string name, std::optional<std::string> defaultText = std::nullopt);

// A bound argument: `number` for kShort and kLong, `text` for kText.
// A number is read as atol reads it ("lots" is 0, "12px" 12); `whole` says
// whether the text was a number that fits its type and nothing else (blanks
// around it allowed), for a caller that refuses a field holding anything
// else; such a caller finds the text as sent in `text`, and `fits` false
// for a number too large for its type (kept by keepOutOfRange, as 0).
struct ArgValue {
  int32_t number = 0;
  std::string text;
  bool whole = true;
  bool fits = true;
};

enum class BindStatus {
  kOk = 0,
  kUnknownName,           // name=value with a name the command does not declare
  kBoundTwice,            // two pieces for one parameter
  kTooManyArguments,      // more positional pieces than parameters
  kPositionalAfterNamed,  // a piece without "=" after a named one
  kMissingArgument,       // no value and no default
  kOutOfRange,            // a number that does not fit 16 or 32 bits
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
