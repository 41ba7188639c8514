/*
 * Drives every GetBannerDefault variant against a cache holding two entries: zone 21 at position 1
 * (468x60, banner 601, click-through) and zone 22 at position 2 (120x600, banner 602). The model
 * also holds zone 55, which sits on another page at position 2. Each case runs on a reply
 * preloaded with a cookie, an image and a redir, then checks what was cleared, what was kept, the
 * page view recorded in the sink and the captured trace line. A second test checks that prepared
 * markup uses the counted zone and advances the shared placeholder counter.
 */
#include "service/selection/default_banners.h"

#include <gtest/gtest.h>

#include <functional>

#include "service/selection/banner_markup.h"
#include "service/selection/selection_test_support.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

using testing::AddDefault;
using testing::CLogCapture;
using testing::CModelBuilder;
using testing::CRecordingSink;
using testing::CServeParts;
using testing::CVisibleLinkSigner;

using Ids = std::array<int32_t, 4>;

class DefaultBannersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is global, so TearDown puts it back to null and later tests do not inherit it.
    SetClock(&m_clock);
    CModelBuilder build(m_model);
    // Zone 21 sits at position 1 (468x60) of the first page, zone 22 at
    // position 2 (120x600); their entries are cached under those keys.
    AddDefault(m_parts.defaults, 21, 1, "top", {468, 60}, 601, "<a href=x>{Counter}</a>",
               qvBannerFlagClickThrough);
    // Entry 602 lacks the click-through flag, so its redir is served without a click-count link.
    AddDefault(m_parts.defaults, 22, 2, "side", {120, 600}, 602, "side");
    CPagePosition* position = build.Position(2, 120, 600);
    // Zone 55 shares position 2 with zone 22 but not its page, which shows that the zone variant
    // looks up by position alone.
    m_zone = build.Zone(55, build.Page(9, "other page"), position, "other_side",
                        CDateTime::FromParts(2024, 3, 10));
  }
  void TearDown() override { SetClock(nullptr); }

  // Preloading the fields shows what a variant touches: the cookie must come back empty, and
  // fields that were not asked for must be kept.
  CBannerReply Answer(const std::function<void(CBannerReply&)>& variant) {
    CBannerReply reply;
    reply.cookie = "AKC_1=1";
    reply.image = "image kept";
    reply.redir = "redir kept";
    variant(reply);
    return reply;
  }

  CFixedClock m_clock{CDateTime::FromParts(2024, 3, 10, 9, 0)};
  CAdModel m_model;
  CRecordingSink m_sink;
  CVisibleLinkSigner m_signer;
  CServeParts m_parts;
  CServeContext m_context = m_parts.Context({"http://s", m_signer}, m_sink);
  CZone* m_zone = nullptr;
};

// Every variant answers with its entry; the answer counts for the entry's
// zone only when the request named that zone, otherwise under no zone (0).
TEST_F(DefaultBannersTest, EachVariantFindsItsEntryAndCountsIt) {
  // Asks for HTML and redir but not the image, so the image must survive every case.
  constexpr int32_t kMask = qvContextTypeHtml | qvContextTypeRedir;
  struct Case {
    const char* what;
    std::function<void(CServeContext&, CBannerReply&)> variant;
    // The ids expected in the one page view; banner 0 marks a miss, which records nothing.
    Ids counted;  // banner 0: a miss
    const char* trace;
  };
  const Case cases[] = {
      {"zone of another page, same position",
       [this](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, m_zone, kMask, r); },
       {55, 922, 822, 602}, "Default banner: lZoneId = 55, lCampId = 922, lOrderId = 822, m_lBannerId = 602"},
      {"no zone: position 1, counted under no zone",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, nullptr, kMask, r); },
       {0, 921, 821, 601}, "Default banner: lZoneId = 0, lCampId = 921, lOrderId = 821, m_lBannerId = 601"},
      {"zone code name",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("side"), kMask, r); },
       {22, 922, 822, 602}, "Default banner: lZoneId = 22, lCampId = 922, lAdId = 822, m_lBannerId = 602"},
      {"the first page and a position",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, 1, 2, kMask, r); },
       {22, 922, 822, 602}, "Default banner: lZoneId = 22, lCampId = 922, lAdId = 822, m_lBannerId = 602"},
      {"another page and a position: counted under no zone",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, 77, 2, kMask, r); },
       {0, 922, 822, 602}, "Default banner: lZoneId = 0, lCampId = 922, lAdId = 822, m_lBannerId = 602"},
      {"the first page's code name and a position",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("first"), 1, kMask, r); },
       {21, 921, 821, 601}, "Default banner: lZoneId = 21, lCampId = 921, lOrderId = 821, m_lBannerId = 601"},
      {"another page code name and a position: counted under no zone",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("any"), 1, kMask, r); },
       {0, 921, 821, 601}, "Default banner: lZoneId = 0, lCampId = 921, lOrderId = 821, m_lBannerId = 601"},
      {"the first page's name and a size",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("first"), 120, 600, kMask, r); },
       {22, 922, 822, 602}, "Default banner: lZoneId = 22, lCampId = 922, lOrderId = 822, m_lBannerId = 602"},
      {"a category and a size: counted under no zone",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("cat"), 120, 600, kMask, r); },
       {0, 922, 822, 602}, "Default banner: lZoneId = 0, lCampId = 922, lOrderId = 822, m_lBannerId = 602"},
      {"unknown code name",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("nope"), kMask, r); },
       {0, 0, 0, 0}, nullptr},
      {"unknown position",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, 1, 3, kMask, r); },
       {0, 0, 0, 0}, nullptr},
      {"unknown size",
       [](CServeContext& c, CBannerReply& r) { GetBannerDefault(c, std::string("cat"), 1, 1, kMask, r); },
       {0, 0, 0, 0}, nullptr},
  };
  // Each case gets its own log capture and an empty sink, so views and traces from one case cannot
  // leak into the next.
  for (const Case& c : cases) {
    CLogCapture log(/*traceOn=*/true);
    m_sink.views.clear();
    const CBannerReply reply = Answer([&](CBannerReply& r) { c.variant(m_context, r); });
    EXPECT_EQ(reply.cookie, "") << c.what;       // a default banner sets no cookies
    EXPECT_EQ(reply.image, "image kept") << c.what;  // not asked for
    // A miss empties the asked-for outputs, sets the empty banner type and records neither a view
    // nor a trace.
    if (c.counted[3] == 0) {
      EXPECT_EQ(reply.html, "") << c.what;
      EXPECT_EQ(reply.redir, "") << c.what;
      EXPECT_EQ(reply.lBannerTypeId, kEmptyBannerTypeId) << c.what;
      EXPECT_TRUE(m_sink.views.empty()) << c.what;
      EXPECT_TRUE(log.Take().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(reply.lBannerTypeId, 5) << c.what;
    // Entry 601 routes its clicks.
    const std::string redir =
        c.counted[3] == 601 ? "http://s/corvane.dll?AddClickCount?" + std::to_string(c.counted[0]) +
                                  "/921/821/601/(http://d/)/http://d/"
                            : "http://d/";
    // Only entry 601 wraps its redir in a click-count link, and that link carries the counted
    // zone, so the no-zone case puts 0 first.
    EXPECT_EQ(reply.redir, redir) << c.what;
    // Exactly one page view, carrying the same ids as the link and the trace.
    EXPECT_EQ(m_sink.views, std::vector<Ids>{c.counted}) << c.what;
    EXPECT_EQ(log.Take(), std::vector<std::string>{c.trace}) << c.what;
  }
}

TEST_F(DefaultBannersTest, MarkupIsPreparedWithTheCountedZoneAndTheSharedCounter) {
  // After Restart(6) the markup's {Counter} takes the next number, 7, written as ten zero-padded
  // digits, and Last reports it.
  m_parts.placeholders.Restart(6);
  const CBannerReply reply = Answer([&](CBannerReply& r) {
    GetBannerDefault(m_context, std::string("top"), qvContextTypeHtml, r);
  });
  // The zone code variant counts for zone 21, so the click link in the HTML starts with 21.
  EXPECT_EQ(reply.html, "<a href=http://s/corvane.dll?AddClickCount?21/921/821/601/[x]/x>0000000007</a>");
  // Only HTML was asked for, so the preloaded redir is kept.
  EXPECT_EQ(reply.redir, "redir kept");
  EXPECT_EQ(m_parts.placeholders.Last(), 7u);
}

}  // namespace
}  // namespace velmora
