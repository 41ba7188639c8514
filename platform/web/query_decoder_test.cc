/*
 * Checks the query decoder against tables of cases. UrlDecode's escapes, SelectCommand's split of
 * a request into a command name and argument text, ConvertLong and ConvertShort's atol-like
 * reading with range refusal, and BindArguments' matching of argument text to parameter specs are
 * each covered. Every loop streams the input after a failed expectation, so the failing case is
 * named. The binding tests share kLogon, and Describe and BoundAs reduce bound values to one
 * string so that each case is a single comparison.
 */
#include "platform/web/query_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// "+" becomes a space, and "%" with two hexadecimal digits of either case becomes that byte. A "%"
// without two digits after it becomes "?" and what follows stays text: "%%41" gives "?" and then
// "A" from "%41".
TEST(UrlDecode, PlusEscapesAndMalformedPercents) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a+b", "a b"},
      {"%41%62%2B", "Ab+"},
      {"%e2%82%AC", "\xe2\x82\xac"},
      {"%zz", "?zz"},    // not hexadecimal: the "%" alone becomes "?"
      {"%4", "?4"},      // one digit only
      {"100%", "100?"},  // at the end
      {"%%41", "?A"},
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

// For GET, the text before the first "?" or "&" names the command unless it holds "=", and then
// all of it is arguments. Escapes in the name are decoded, and trailing CR, LF and blanks are
// dropped. A leading MfcISAPICommand field names the command by its value. For a post, that field
// at the front of the body wins over the query; otherwise the query names the command and the
// whole body is the arguments.
TEST(SelectCommand, NamesTheCommandAndItsArgumentText) {
  const struct {
    bool post;
    std::string query;
    std::string body;
    std::string command;
    std::string arguments;
  } cases[] = {
      {false, "", "", "", ""},
      {false, "GetBanner?PageId=1&Target=x", "", "GetBanner", "PageId=1&Target=x"},
      {false, "GetBanner", "", "GetBanner", ""},
      {false, "Logon&jane&pw", "", "Logon", "jane&pw"},
      // A first part holding "=" names no command: all of it is arguments.
      {false, "ReturnCodeId=38", "", "", "ReturnCodeId=38"},
      {false, "?ReturnCodeId=38", "", "", "ReturnCodeId=38"},
      {false, "Get%42anner?x", "", "GetBanner", "x"},
      // Only the first "?" separates; the rest belongs to the arguments.
      {false, "AddClickCount?3/17/5/42/http://x/?a=1&b=2", "", "AddClickCount", "3/17/5/42/http://x/?a=1&b=2"},
      {false, "Default?ReturnCodeId=5\r\n \r\n", "", "Default", "ReturnCodeId=5"},
      {false, "MfcISAPICommand=AddUser&LoginId=3", "", "AddUser", "LoginId=3"},
      {false, "MfcISAPICommand=AddUser", "", "AddUser", ""},
      // A form post names its command in its first field (any case)...
      {true, "", "mfcisapicommand=AddUser&LoginId=3&LoginName=a+b\r\n", "AddUser", "LoginId=3&LoginName=a+b"},
      {true, "Ignored", "MfcISAPICommand=AddUser&LoginId=3", "AddUser", "LoginId=3"},
      // ...or in the address, with the whole body as arguments.
      {true, "AddUser", "LoginId=3&LoginName=x", "AddUser", "LoginId=3&LoginName=x"},
      {true, "", "ReturnCodeId=38", "", "ReturnCodeId=38"},
      {true, "", "", "", ""},
  };
  // Query and body are both printed because a post's command may come from either one.
  for (const auto& c : cases) {
    const CommandSelection selection = SelectCommand(c.post, c.query, c.body);
    EXPECT_EQ(selection.command, c.command) << c.query << " | " << c.body;
    EXPECT_EQ(selection.arguments, c.arguments) << c.query << " | " << c.body;
  }
}

// ConvertLong reads as atol does: leading blanks, an optional sign, then digits up to the first
// non-digit, and 0 when there are none. So "12x" gives 12 and "- 5" gives 0. It returns false only
// for a value outside int32. ConvertShort does the same for int16, so "32768" fits a long but not
// a short.
TEST(ConvertNumber, LikeAtolButRefusesWhatDoesNotFit) {
  const struct {
    std::string text;
    bool fitsLong;
    int32_t longValue;
    bool fitsShort;
  } cases[] = {
      {"12x", true, 12, true},
      {"abc", true, 0, true},
      {"", true, 0, true},
      {"  -7", true, -7, true},
      {"+5", true, 5, true},
      {"- 5", true, 0, true},
      {"32767", true, 32767, true},
      {"32768", true, 32768, false},
      {"-32768", true, -32768, true},
      {"-32769", true, -32769, false},
      {"70000", true, 70000, false},
      {"2147483647", true, 2147483647, false},
      {"-2147483648", true, INT32_MIN, false},
      {"2147483648", false, 0, false},
      {"-2147483649", false, 0, false},
      {"99999999999999999999999", false, 0, false},
  };
  for (const auto& c : cases) {
    int32_t longValue = -1;
    EXPECT_EQ(ConvertLong(c.text, &longValue), c.fitsLong) << c.text;
    if (c.fitsLong) {
      EXPECT_EQ(longValue, c.longValue) << c.text;
    }
    // The short's expected value is the long's, since every case that fits 16 bits also fits 32.
    int16_t shortValue = -1;
    EXPECT_EQ(ConvertShort(c.text, &shortValue), c.fitsShort) << c.text;
    if (c.fitsShort) {
      EXPECT_EQ(shortValue, c.longValue) << c.text;
    }
  }
}

// The arguments of the logon command: two texts and a long, all defaulted.
const std::vector<ArgSpec> kLogon = {TextArg("LoginName", "~"), TextArg("LoginPassword", "~"),
                                     LongArg("ReturnCodeId", "-999")};

// The three values; a number read from more than a number ends in "?".
std::string Describe(const std::vector<ArgValue>& values) {
  // Needs at least three values, so it is called only after kOk.
  return values[0].text + "|" + values[1].text + "|" + std::to_string(values[2].number) +
         (values[2].whole ? "" : "?");
}

// Fields split on "&". A field with "=" binds by name, compared without case and after decoding,
// so Login%4Eame matches. A field without "=" binds the next parameter by position, and positions
// must precede names. Empty fields are skipped, an empty value takes the default, and only the
// first "=" splits. "+7+" decodes to " 7 " and still reads as 7. In "jane&LoginName=b", jane
// already holds LoginName by position, so the named field gives kBoundTwice.
TEST(BindArguments, NamedPositionalDefaultsAndRefusals) {
  const struct {
    std::string arguments;
    BindStatus status;
    std::string bound;  // when kOk
  } cases[] = {
      {"", BindStatus::kOk, "~|~|-999"},
      {"LoginName=jane&ReturnCodeId=38", BindStatus::kOk, "jane|~|38"},
      {"loginNAME=jane", BindStatus::kOk, "jane|~|-999"},
      {"jane&secret&38", BindStatus::kOk, "jane|secret|38"},
      {"jane&ReturnCodeId=4", BindStatus::kOk, "jane|~|4"},
      {"&&LoginName=a&&", BindStatus::kOk, "a|~|-999"},
      {"LoginName=&ReturnCodeId=", BindStatus::kOk, "~|~|-999"},  // empty values take the default
      {"LoginName=a+b%26c%3D", BindStatus::kOk, "a b&c=|~|-999"},
      {"LoginName=x=y", BindStatus::kOk, "x=y|~|-999"},
      {"Login%4Eame=z", BindStatus::kOk, "z|~|-999"},
      {"ReturnCodeId=%2D5", BindStatus::kOk, "~|~|-5"},
      {"ReturnCodeId=+7+", BindStatus::kOk, "~|~|7"},
      // A number is a whole number or nothing: read by its leading digits,
      // "6x" would name object 6.
      {"ReturnCodeId=abc", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=12x", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=1.5", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=1'", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=1e3", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=-", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=+", BindStatus::kNotANumber, ""},
      {"a&b&6x", BindStatus::kNotANumber, ""},
      {"ReturnCodeId=99999999999", BindStatus::kOutOfRange, ""},
      {"ReturnCodeId=4&jane", BindStatus::kPositionalAfterNamed, ""},
      {"a&b&c&d", BindStatus::kTooManyArguments, ""},
      {"Foo=1", BindStatus::kUnknownName, ""},
      {"LoginName=a&LoginName=b", BindStatus::kBoundTwice, ""},
      {"jane&LoginName=b", BindStatus::kBoundTwice, ""},
  };
  for (const auto& c : cases) {
    std::vector<ArgValue> values;
    EXPECT_EQ(BindArguments(kLogon, c.arguments, &values), c.status) << c.arguments;
    if (c.status == BindStatus::kOk) {
      EXPECT_EQ(Describe(values), c.bound) << c.arguments;
    }
  }
}

// What a parameter that takes bad numbers binds them as: the number, and
// whether it was whole and fits; "refused" when the binding fails.
std::string BoundAs(BadNumber badNumber, ArgType type, const std::string& sent) {
  // One spec named "N" with default "-1" and the chosen BadNumber; the result is the failure's
  // BindStatusText, or the number with its whole and fits flags and the text as sent.
  ArgSpec spec{"N", type, "-1", badNumber};
  std::vector<ArgValue> values;
  const BindStatus status = BindArguments({spec}, "N=" + sent, &values);
  if (status != BindStatus::kOk) return BindStatusText(status);
  const ArgValue& value = values[0];
  return std::to_string(value.number) + (value.whole ? "" : " not whole") + (value.fits ? "" : " too large") +
         " from \"" + value.text + "\"";
}

// kKeep binds any text. The number is its leading digits, or 0 with both flags cleared when out of
// range. kClamp takes a whole number past a limit as that limit, so 40000 for a short becomes
// 32767, but it still refuses one that is not whole, as "99999999999x" shows. kRefuse refuses
// both.
TEST(BindArguments, AFormKeepsBadNumbersForItsAnswerAndAListPositionIsClamped) {
  const struct {
    BadNumber badNumber;
    ArgType type;
    std::string sent;
    std::string bound;
  } cases[] = {
      {BadNumber::kKeep, ArgType::kLong, "12x", "12 not whole from \"12x\""},
      {BadNumber::kKeep, ArgType::kLong, "lots", "0 not whole from \"lots\""},
      {BadNumber::kKeep, ArgType::kLong, "-5", "-5 from \"-5\""},
      {BadNumber::kKeep, ArgType::kLong, "99999999999", "0 not whole too large from \"99999999999\""},
      {BadNumber::kKeep, ArgType::kShort, "40000", "0 not whole too large from \"40000\""},
      {BadNumber::kClamp, ArgType::kLong, "99999999999", "2147483647 too large from \"99999999999\""},
      {BadNumber::kClamp, ArgType::kLong, " -99999999999", "-2147483648 too large from \" -99999999999\""},
      {BadNumber::kClamp, ArgType::kShort, "40000", "32767 too large from \"40000\""},
      {BadNumber::kClamp, ArgType::kLong, "51", "51 from \"51\""},
      {BadNumber::kClamp, ArgType::kLong, "51x", "a number argument that is not a whole number"},
      {BadNumber::kClamp, ArgType::kLong, "99999999999x", "a number argument that is not a whole number"},
      {BadNumber::kRefuse, ArgType::kLong, "99999999999", "a number too large for its argument"},
      {BadNumber::kRefuse, ArgType::kShort, "1.5", "a number argument that is not a whole number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoundAs(c.badNumber, c.type, c.sent), c.bound) << c.sent;
  }
}

// sent is false for "LoginName=", whose empty value falls back to the default. It is true for
// ReturnCodeId=-999 even though that equals the default, and text holds the value as it came.
TEST(BindArguments, SaysWhichArgumentsWereSent) {
  std::vector<ArgValue> values;
  ASSERT_EQ(BindArguments(kLogon, "LoginName=&ReturnCodeId=-999", &values), BindStatus::kOk);
  EXPECT_FALSE(values[0].sent);  // an empty value takes the default
  EXPECT_FALSE(values[1].sent);
  EXPECT_TRUE(values[2].sent);
  EXPECT_EQ(values[2].text, "-999");
}

// LongArg("Id") without a default is required, so an absent or empty Id gives kMissingArgument.
// 70000 exceeds int16 and gives kOutOfRange even with a default. With no specs, empty fields still
// bind, a named field is unknown and a positional one is one too many.
TEST(BindArguments, RequiredArgumentsShortsAndCommandsWithoutArguments) {
  std::vector<ArgValue> values;
  const std::vector<ArgSpec> required = {LongArg("Id"), ShortArg("Small", "7")};
  EXPECT_EQ(BindArguments(required, "", &values), BindStatus::kMissingArgument);
  EXPECT_EQ(BindArguments(required, "Id=", &values), BindStatus::kMissingArgument);
  EXPECT_EQ(BindArguments(required, "Id=3&Small=70000", &values), BindStatus::kOutOfRange);
  ASSERT_EQ(BindArguments(required, "Id=3", &values), BindStatus::kOk);
  EXPECT_EQ(values[0].number, 3);
  EXPECT_EQ(values[1].number, 7);

  const std::vector<ArgSpec> none;
  EXPECT_EQ(BindArguments(none, "", &values), BindStatus::kOk);
  EXPECT_EQ(BindArguments(none, "&&", &values), BindStatus::kOk);
  EXPECT_EQ(BindArguments(none, "x=1", &values), BindStatus::kUnknownName);
  EXPECT_EQ(BindArguments(none, "x", &values), BindStatus::kTooManyArguments);
}

}  // namespace
}  // namespace velmora
