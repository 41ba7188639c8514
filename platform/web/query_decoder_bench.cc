// Speed of command selection and argument binding for a typical banner
// request and an administration form post.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/web/query_decoder.h"

namespace {

// Times one GET request through both steps. SelectCommand takes "GetBanner" from before the first
// "?", then BindArguments binds the three sent fields, and Target keeps its default "~".
void BM_BannerRequest(benchmark::State& state) {
  const std::vector<velmora::ArgSpec> params = {
      velmora::LongArg("PageId", "0"), velmora::LongArg("PagePositionId", "1"),
      velmora::TextArg("ContextType", "html"), velmora::TextArg("Target", "~")};
  const std::string query = "GetBanner?PageId=12&PagePositionId=3&ContextType=javascript";
  // Declared once outside the loop, so the loop body holds only the two calls being timed.
  std::vector<velmora::ArgValue> values;
  for (auto _ : state) {
    const velmora::CommandSelection selection = velmora::SelectCommand(false, query, {});
    // DoNotOptimize uses the bind status, so the compiler cannot drop the call as unused.
    benchmark::DoNotOptimize(velmora::BindArguments(params, selection.arguments, &values));
  }
}
BENCHMARK(BM_BannerRequest);

// Times a form post whose command comes from the body's leading MfcISAPICommand field. Its fields
// carry "+" and percent escapes, and it ends with the CRLF that selection drops.
void BM_FormPost(benchmark::State& state) {
  const std::vector<velmora::ArgSpec> params = {
      velmora::LongArg("LoginId", "-2"), velmora::TextArg("LoginName", "~"),
      velmora::TextArg("LoginPassword", "~")};
  const std::string body =
      "MfcISAPICommand=AddUser&LoginId=-2&LoginName=Jane+Doe%20Jr.&LoginPassword=s%3Dcr%26t\r\n";
  std::vector<velmora::ArgValue> values;
  for (auto _ : state) {
    const velmora::CommandSelection selection = velmora::SelectCommand(true, "", body);
    benchmark::DoNotOptimize(velmora::BindArguments(params, selection.arguments, &values));
  }
}
BENCHMARK(BM_FormPost);

}  // namespace
