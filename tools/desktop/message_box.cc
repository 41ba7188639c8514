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

// The bytes of the first `chars` characters of `text`.
size_t BytesOfChars(std::string_view text, size_t chars) {
  size_t bytes = 0;
  for (size_t seen = 0; bytes < text.size(); ++bytes) {
    if ((text[bytes] & 0xC0) != 0x80 && seen++ == chars) break;
  }
  return bytes;
}

// Breaks a word wider than a line into lines of `width` characters, each
// after its last path separator when that keeps at least half the line, so
// a long path breaks between its folders. Returns the last piece, which
// starts the line that follows.
std::string_view BreakLongWord(std::string_view word, size_t width, std::string* out) {
  while (width > 0 && CharCount(word) > width) {
    size_t cut = BytesOfChars(word, width);
    const size_t separator = word.substr(0, cut).find_last_of("/\\");
    if (separator != std::string_view::npos && CharCount(word.substr(0, separator + 1)) >= width / 2) {
      cut = separator + 1;
    }
    *out += word.substr(0, cut);
    *out += '\n';
    word = word.substr(cut);
  }
  return word;
}

void WrapLine(std::string_view line, size_t width, std::string* out) {
  size_t used = 0;
  bool first = true;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    size_t length = CharCount(word);
    if (!first && used + 1 + length > width) {
      *out += '\n';
      used = 0;
    } else if (!first) {
      *out += ' ';
      ++used;
    }
    if (length > width) {
      word = BreakLongWord(word, width, out);
      length = CharCount(word);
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
