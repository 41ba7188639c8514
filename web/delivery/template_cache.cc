#include "web/delivery/template_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::mutex g_csTemplates;

namespace {

// The stylesheet of the built-in frame page lives on the style-sheet server
// of the site's owners; the frame shows the banner without it too.
constexpr std::string_view kBuiltInIFrame =
    "<HTML><HEAD><LINK HREF=http://static.example.com/st/ost.css TYPE=text/css REL=stylesheet />"
    "<BASEFONT FACE=Arial, Verdana, Helvetica></HEAD>"
    "<BODY LEFTMARGIN=0 TOPMARGIN=0 RIGHTMARGIN=0 BOTTOMMARGIN=0 BGCOLOR=white>"
    "{banner_html}</BODY></HTML>";

// One line: pages include it with document.write semantics in mind, and a
// designer's editing view (designMode) must not run the write.
constexpr std::string_view kBuiltInScript =
    "var bSend = true;"
    "var bIE = navigator.userAgent.lastIndexOf('MSIE') != -1;"
    "if (bIE) if (document.designMode == 'On') bSend = false;"
    "if (bSend) document.write('{banner_html}');";

// The whole file in one read, cut at its first zero byte; nullopt when it
// cannot be opened or read or gives no byte.
std::optional<std::string> ReadTemplateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::optional<std::string> text;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    if (got > 0) {
      bytes.resize(static_cast<size_t>(got));
      const size_t zero = bytes.find('\0');
      if (zero != std::string::npos) bytes.resize(zero);
      text = std::move(bytes);
    }
  }
  close(fd);
  return text;
}

}  // namespace

std::string_view BuiltInTemplate(TemplateKind kind) {
  return kind == TemplateKind::kIFrame ? kBuiltInIFrame : kBuiltInScript;
}

std::string FillTemplate(std::string_view templateText, std::string_view markup) {
  std::string filled;
  filled.reserve(templateText.size() + markup.size());
  size_t done = 0;
  for (size_t at = templateText.find(kBannerPlaceholder); at != std::string_view::npos;
       at = templateText.find(kBannerPlaceholder, done)) {
    filled.append(templateText.substr(done, at - done)).append(markup);
    done = at + kBannerPlaceholder.size();
  }
  filled.append(templateText.substr(done));
  return filled;
}

std::string CTemplateCache::Write(TemplateKind kind, std::string_view markup,
                                  const std::optional<std::string>& applPath) {
  if (const std::string* cached = SlotOf(kind).published.load(std::memory_order_acquire)) {
    return FillTemplate(*cached, markup);
  }
  std::unique_lock<std::mutex> lock(g_csTemplates, std::try_to_lock);
  if (!lock.owns_lock()) return FillTemplate(BuiltInTemplate(kind), markup);
  return FillTemplate(*Load(kind, applPath), markup);
}

const std::string* CTemplateCache::Load(TemplateKind kind,
                                        const std::optional<std::string>& applPath) {
  Slot& slot = SlotOf(kind);
  // A request that found nothing published may get the section just after
  // another request's load; a published template is never replaced.
  if (slot.owned) return slot.owned.get();
  std::optional<std::string> text;
  if (applPath.has_value() && !applPath->empty()) {
    text = ReadTemplateFile(*applPath + std::string(kind == TemplateKind::kIFrame ? kIFrameTemplateFile
                                                                                 : kScriptTemplateFile));
  }
  if (!text.has_value() || text->empty()) text = std::string(BuiltInTemplate(kind));
  slot.owned = std::make_unique<const std::string>(std::move(*text));
  slot.published.store(slot.owned.get(), std::memory_order_release);
  return slot.owned.get();
}

}  // namespace velmora
