// Corvane, the counting extension: the target of every tracking link the
// service writes into a banner. A browser that loads a counted image or
// follows a counted click comes here with the zone, campaign, order and
// banner, the link's signature and the real address (count_argument.h);
// Corvane reports the load or the click to the service and then redirects
// the browser there.
//
// Only a link the service wrote counts: an argument that is malformed,
// whose signature does not hold (shared/tracking/tracking_link.h) or whose
// target is neither an http(s) address nor a path on this site gets
// "400 Bad Request", and nothing is counted. The redirect comes only after
// the count succeeded: when the service cannot be reached after the
// client's retries, the answer is empty (status 200, no header lines of the
// command, no body) and the browser does not reach the address. A HEAD counts nothing:
// it gets the redirect of a valid link (or the refusal of another) without
// asking the service. Every answer carries "Cache-Control: no-store" and
// "X-Content-Type-Options: nosniff". No state but the installation's key,
// read when the extension starts; no log.
#ifndef VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_
#define VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_

#include <cstdint>
#include <string_view>

#include "platform/web/command_table.h"
#include "shared/tracking/tracking_link.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {

class CCountingExtension : public CHttpServer {
 public:
  CCountingExtension();

  // Also reads the installation's key.
  bool GetExtensionVersion(CExtensionVersion* pVer) override;

  void Default(CHttpServerContext* pCtxt);
  void AddImageCount(CHttpServerContext* pCtxt, std::string_view raw);
  void AddClickCount(CHttpServerContext* pCtxt, std::string_view raw);

 private:
  using CountCall = int32_t (*)(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId);
  // Checks the link of `raw`, counts with `count` and redirects to the target.
  void CountAndRedirect(CHttpServerContext* pCtxt, std::string_view raw, std::string_view verb,
                        CountCall count);
  CInstallationSigner<CTrackingLinkSigner> m_signer;
};

}  // namespace velmora

#endif  // VELMORA_WEB_COUNTING_COUNTING_EXTENSION_H_
