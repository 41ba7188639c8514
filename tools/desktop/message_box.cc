#include "tools/desktop/message_box.h"

#include <wx/generic/msgdlgg.h>

#include <algorithm>
#include <string_view>

namespace velmora {
namespace {

size_t CharCount(std::string_view text) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void WrapLine(std::string_view line, size_t width, std::string* out) {
  size_t used = 0;
  bool first = true;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    const size_t length = CharCount(word);
    if (!first && used + 1 + length > width) {
      *out += '\n';
      used = 0;
    } else if (!first) {
      *out += ' ';
      ++used;
    }
    *out += word;
    used += length;
    first = false;
  }
}

}  // namespace

std::string WrapMessageText(const std::string& text, size_t width) {
  std::string wrapped;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    WrapLine(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start), width,
             &wrapped);
    if (end == std::string::npos) break;
    wrapped += '\n';
    start = end + 1;
  }
  return wrapped;
}

std::unique_ptr<wxMessageDialogBase> MakeMessageBox(wxWindow* parent, const std::string& text,
                                                    const std::string& caption, long style) {
  return std::make_unique<wxGenericMessageDialog>(parent, wxString::FromUTF8(WrapMessageText(text)),
                                                  wxString::FromUTF8(caption), style);
}

}  // namespace velmora
