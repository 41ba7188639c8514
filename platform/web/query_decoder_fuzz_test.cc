// Runs the decoder's fuzz entry point on a fixed-seed stream of random and
// mutated requests, so builds without libFuzzer (g++) exercise it as well.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Requests worth mutating: every branch of command selection and binding. The
// first byte picks the method: "0" GET, "1" POST.
const std::vector<std::string> kSeeds = {
    "0GetBanner?PageId=7&Target=_blank",
    "0?ReturnCodeId=38",
    "0ReturnCodeId=38",
    "0Logon?jane&secret&38",
    "1AddUser\nMfcISAPICommand=AddUser&LoginId=5&LoginName=a+b%20c",
    "1\nmfcisapicommand=Default&Required=x",
    "0AddClickCount?3/17/5/42/http://x/?a=1&b=2\r\n  ",
    "0X?PageId=%zz&Small=70000&Required=%4",
    "0X?PageId=-2147483648&Small=-32768&Required=~",
    "0X?PageId=2147483648&&&Required==",
};

// Bytes that steer the decoder; random bytes fill the rest.
const std::string kAlphabet = "?&=+%~ \r\n-0123456789abcdefABCDEFxzMfcISAPICommand";

std::string RandomInput(std::mt19937& random) {
  std::string input;
  const size_t length = random() % 64;
  for (size_t i = 0; i < length; ++i) {
    input.push_back(random() % 4 == 0 ? static_cast<char>(random() % 256)
                                      : kAlphabet[random() % kAlphabet.size()]);
  }
  return input;
}

std::string Mutate(std::string input, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits; ++i) {
    const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 3) {
      case 0:
        input.insert(at, 1, kAlphabet[random() % kAlphabet.size()]);
        break;
      case 1:
        if (at < input.size()) input.erase(at, 1 + random() % 3);
        break;
      default:
        if (at < input.size()) input[at] = static_cast<char>(random() % 256);
        break;
    }
  }
  return input;
}

TEST(QueryDecoderFuzz, FixedSeedRandomAndMutatedInputsKeepTheInvariants) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::string input =
        i % 2 == 0 ? RandomInput(random) : Mutate(kSeeds[random() % kSeeds.size()], random);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
