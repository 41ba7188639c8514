// Fuzz target of the query decoder: any bytes as query string and body must
// select and bind without a crash, and the results must keep the decoder's
// promises. Built with -fsanitize=fuzzer under clang; query_decoder_fuzz_test.cc
// drives the same entry point with a random loop in every build.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/query_decoder.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "query decoder invariant broken: %s\n", what);
  std::abort();
}

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// ConvertLong against the C library on the same text.
void CheckConvertLong(std::string_view text) {
  const std::string copy(text);  // stops at the first zero byte, as the decoder does
  errno = 0;
  const long long expected = std::strtoll(copy.c_str(), nullptr, 10);
  const bool fits = errno != ERANGE && expected >= INT32_MIN && expected <= INT32_MAX;
  int32_t value = 0;
  const bool converted = velmora::ConvertLong(text, &value);
  Check(converted == fits, "ConvertLong accepts exactly the numbers that fit 32 bits");
  if (converted) Check(value == expected, "ConvertLong agrees with strtoll");
  int16_t shortValue = 0;
  if (velmora::ConvertShort(text, &shortValue)) Check(shortValue == expected, "ConvertShort agrees with strtoll");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // First byte: the method; the rest up to the first line feed is the query
  // string, after it the body.
  const bool isPost = size > 0 && (data[0] & 1) != 0;
  const std::string_view rest = size > 0 ? input.substr(1) : input;
  const size_t newline = rest.find('\n');
  const std::string_view query = rest.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  const velmora::CommandSelection selection = velmora::SelectCommand(isPost, query, body);
  Check(Within(selection.arguments, isPost ? body : query), "arguments point into the request");
  Check(selection.command.size() <= rest.size(), "command no longer than the request");

  static const std::vector<velmora::ArgSpec> kParams = {
      velmora::LongArg("PageId", "0"), velmora::ShortArg("Small", "-1"),
      velmora::TextArg("Target", "~"), velmora::TextArg("Required")};
  std::vector<velmora::ArgValue> values;
  if (velmora::BindArguments(kParams, selection.arguments, &values) == velmora::BindStatus::kOk) {
    Check(values.size() == kParams.size(), "one value per parameter");
    Check(!values[3].text.empty(), "a required text is never empty");
    Check(values[1].number >= INT16_MIN && values[1].number <= INT16_MAX, "a short fits 16 bits");
    Check(values[0].whole && values[1].whole && values[0].fits && values[1].fits,
          "a number is bound only from a whole number that fits");
  }

  Check(velmora::UrlDecode(input).size() <= input.size(), "decoding never grows the text");
  CheckConvertLong(query);
  return 0;
}
