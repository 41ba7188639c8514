// The two page templates Tessik wraps a banner in: "Template/IFrame.htm"
// (a whole page for an inline frame) and "Template/JavaScpt.js" (a script
// that writes the banner), both below the application's directory. Every
// "{banner_html}" in a template is replaced by the banner's markup.
//
// A template is read from disk once, by the first request that needs it,
// and kept until the library is unloaded; a missing, unreadable or empty
// file gives the built-in text of its kind instead, without a message.
//
// Thread safety: any number of requests may call Write at once. Loading
// happens under g_csTemplates, taken with try_lock: a request that finds a
// load in progress does not wait but writes the built-in text (uncached).
// A loaded template is published whole by one atomic pointer store and is
// never changed afterwards, so readers take no lock.
#ifndef VELMORA_WEB_DELIVERY_TEMPLATE_CACHE_H_
#define VELMORA_WEB_DELIVERY_TEMPLATE_CACHE_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class TemplateKind { kIFrame, kScript };

inline constexpr std::string_view kBannerPlaceholder = "{banner_html}";

// Relative to the application's directory (APPL_PHYSICAL_PATH, which ends
// with "/").
inline constexpr std::string_view kIFrameTemplateFile = "Template/IFrame.htm";
inline constexpr std::string_view kScriptTemplateFile = "Template/JavaScpt.js";

// Held only while a template is being read.
extern std::mutex g_csTemplates;

// The built-in text of a kind, with its placeholder.
std::string_view BuiltInTemplate(TemplateKind kind);

// `templateText` with every placeholder replaced by `markup`.
std::string FillTemplate(std::string_view templateText, std::string_view markup);

class CTemplateCache {
 public:
  CTemplateCache() = default;
  CTemplateCache(const CTemplateCache&) = delete;
  CTemplateCache& operator=(const CTemplateCache&) = delete;

  // The template of `kind` with `markup` in place of its placeholders,
  // loading the template first when it is not cached yet. `applPath` is
  // the application's directory; nullopt when the server gives none.
  std::string Write(TemplateKind kind, std::string_view markup,
                    const std::optional<std::string>& applPath);

 private:
  struct Slot {
    std::atomic<const std::string*> published{nullptr};
    std::unique_ptr<const std::string> owned;  // what `published` points to
  };

  Slot& SlotOf(TemplateKind kind) { return kind == TemplateKind::kIFrame ? m_iframe : m_script; }
  // Reads the file of `kind`, or takes the built-in text; under g_csTemplates.
  const std::string* Load(TemplateKind kind, const std::optional<std::string>& applPath);

  Slot m_iframe;  // m_strIFrameTemplate
  Slot m_script;  // m_strScriptTemplate
};

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_TEMPLATE_CACHE_H_
