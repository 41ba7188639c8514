// Corvane, the counting extension: the target of every tracking link the
// service writes into a banner. A browser that loads a counted image or
// follows a counted click comes here with the zone, campaign, order and
// banner and the real address (count_argument.h); Corvane reports the load
// or the click to the service and then redirects the browser there.
//
// The redirect comes only after the count succeeded: when the argument is
// malformed or the service cannot be reached after the client's retries,
// the answer is empty (status 200, no header lines, no body) and the
// browser does not reach the address. No settings, no state, no log.
#ifndef VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_
#define VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_

#include <cstdint>
#include <string_view>

#include "platform/web/command_table.h"

namespace velmora {

class CCountingExtension : public CHttpServer {
 public:
  CCountingExtension();

  bool GetExtensionVersion(CExtensionVersion* pVer) override;

  void Default(CHttpServerContext* pCtxt);
  void AddImageCount(CHttpServerContext* pCtxt, std::string_view raw);
  void AddClickCount(CHttpServerContext* pCtxt, std::string_view raw);

 private:
  using CountCall = int32_t (*)(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId);
  // Parses `raw`, counts with `count` and redirects to the target.
  static void CountAndRedirect(CHttpServerContext* pCtxt, std::string_view raw, CountCall count);
};

}  // namespace velmora

#endif  // VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_
