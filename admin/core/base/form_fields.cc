#include "admin/core/base/form_fields.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/page_text.h"
#include "platform/text/html_text.h"
#include "platform/text/utf8_text.h"

namespace velmora {

void FillRowRights(std::string* row, int32_t rights, std::string_view scriptUrl,
                   std::string_view objectName, std::string_view idArguments) {
  if ((rights & PERM_MANAGE) == 0) {
    FillPlaceholder(row, "{ReadOnlyText}", "Read only");
    FillPlaceholder(row, "{DisplayHref}", "none");
    FillPlaceholder(row, "{UpdateHref}", kHiddenLink);
    FillPlaceholder(row, "{DeleteHref}", kHiddenLink);
    return;
  }
  const std::string target = std::string(objectName) + "?" + std::string(idArguments);
  FillPlaceholder(row, "{ReadOnlyText}", "");
  FillPlaceholder(row, "{DisplayHref}", "block");
  FillPlaceholder(row, "{UpdateHref}", std::string(scriptUrl) + "?Modify" + target);
  FillPlaceholder(row, "{DeleteHref}", std::string(scriptUrl) + "?Delete" + target);
}

std::string BooleanImage(bool on) {
  return on ? "<IMG SRC=\"Img/Yes.gif\">" : "<IMG SRC=\"Img/No.gif\">";
}

std::string CheckedText(bool on) { return on ? " CHECKED" : ""; }

void FillFormFrame(std::string* form, std::string_view scriptUrl, const CFormFrame& frame) {
  const std::string idPlaceholder = "{" + frame.idName + "}";
  const std::string titlePlaceholder = "{" + frame.idName + "Title}";
  FillPlaceholder(form, "{FormAction}", scriptUrl);
  if (frame.id < 0) {
    FillPlaceholder(form, "{MfcISAPICommand}", frame.addCommand);
    FillPlaceholder(form, idPlaceholder, "-1");
    FillPlaceholder(form, titlePlaceholder, "(AutoNumber)");
    FillPlaceholder(form, "{SubmitText}", "Write");
  } else {
    const std::string id = std::to_string(frame.id);
    FillPlaceholder(form, "{MfcISAPICommand}", frame.updateCommand);
    FillPlaceholder(form, idPlaceholder, id);
    FillPlaceholder(form, titlePlaceholder, id);
    FillPlaceholder(form, "{SubmitText}", "Write changes");
  }
  std::string cancel;
  for (const char c : scriptUrl) {
    cancel += c;
    if (c == '\\') cancel += '\\';
  }
  FillPlaceholder(form, "{CancelText}", "Cancel");
  FillPlaceholder(form, "{CancelHref}", cancel + "?" + frame.listCommand);
}

std::string FieldLabel(std::string_view page, std::string_view name) {
  const std::string opening = "<label for=\"" + std::string(name) + "\">";
  const size_t begin = page.find(opening);
  const size_t end = begin == std::string_view::npos ? begin : page.find("</label>", begin);
  if (end == std::string_view::npos) return std::string(name);
  std::string label;
  bool inTag = false;
  for (const char c : page.substr(begin + opening.size(), end - begin - opening.size())) {
    if (c == '<' || c == '>') {
      inTag = c == '<';
    } else if (!inTag) {
      label += c;
    }
  }
  return label;
}

void SetFieldValue(std::string* page, std::string_view name, std::string_view text) {
  const std::string attribute = "name=\"" + std::string(name) + "\"";
  for (size_t at = page->find(attribute); at != std::string::npos; at = page->find(attribute, at + 1)) {
    const size_t tagBegin = page->rfind('<', at);
    const size_t tagEnd = page->find('>', at);
    if (tagBegin == std::string::npos || tagEnd == std::string::npos) continue;
    if (page->compare(tagBegin, 9, "<textarea") == 0) {
      // Its text is its content; escaped, the content holds no "<".
      const size_t contentEnd = page->find("</textarea>", tagEnd);
      if (contentEnd == std::string::npos) return;
      page->replace(tagEnd + 1, contentEnd - tagEnd - 1, HtmlEscape(text));
      return;
    }
    if (page->compare(tagBegin, 6, "<input") != 0) continue;
    // A password is never written into a page, not even back into the
    // form that sent it: the page stays in the browser's history.
    const size_t password = page->find("type=\"password\"", tagBegin);
    if (password != std::string::npos && password < tagEnd) return;
    // Values in a page are escaped, so the attribute ends at the next quote.
    const size_t value = page->find("value=\"", tagBegin);
    if (value == std::string::npos || value > tagEnd) return;
    const size_t valueBegin = value + 7;
    const size_t valueEnd = page->find('"', valueBegin);
    page->replace(valueBegin, valueEnd - valueBegin, HtmlEscape(text));
    return;
  }
}

CSelectList::CSelectList(std::string_view name, int32_t size, std::string_view extraAttributes,
                         size_t maxTextChars)
    : m_maxTextChars(maxTextChars) {
  m_html = "<SELECT NAME=" + std::string(name) + " SIZE=" + std::to_string(size);
  if (!extraAttributes.empty()) m_html += " " + std::string(extraAttributes);
  m_html += ">";
  m_openingTagBytes = m_html.size();
}

void CSelectList::AddNoneOption(bool selected) {
  // The text is one blank, written as such so that no object whose name is
  // "{None}" is ever taken for it.
  m_html += selected ? "<OPTION VALUE=-1 SELECTED> </OPTION>" : "<OPTION VALUE=-1> </OPTION>";
}

void CSelectList::AddOption(int32_t value, std::string_view text, bool selected) {
  m_html += "<OPTION VALUE=";
  m_html += std::to_string(value);
  AddOptionText(text, selected);
}

void CSelectList::AddOption(std::string_view value, std::string_view text, bool selected) {
  m_html += "<OPTION VALUE=";
  AppendHtmlEscaped(&m_html, value);
  AddOptionText(text, selected);
}

void CSelectList::Reserve(size_t options, size_t textBytes) {
  // "<OPTION VALUE=", a value of up to 16 characters, " SELECTED>" and
  // "</OPTION>"; escaping may still lengthen a text.
  constexpr size_t kOptionMarkup = 14 + 16 + 10 + 9;
  m_html.reserve(m_html.size() + options * kOptionMarkup + textBytes);
}

void CSelectList::AppendOptionsOf(CSelectList&& other) {
  m_html.append(other.m_html, other.m_openingTagBytes, std::string::npos);
  other.m_html.clear();
}

CSelectList CSelectList::EmptyLike() const {
  CSelectList empty({}, 0, {}, m_maxTextChars);
  empty.m_html.assign(m_html, 0, m_openingTagBytes);
  empty.m_openingTagBytes = m_openingTagBytes;
  return empty;
}

void CSelectList::AddOptionText(std::string_view text, bool selected) {
  // Both cuts keep the text's end, where the weight picker's texts carry
  // the id that tells apart the campaigns of one order in zones alike.
  const CUtf8MiddleCut offered = CutUtf8InMiddle(text, m_maxTextChars);
  std::string joined;  // an offered text cut itself, rare
  if (offered.cut) joined.append(offered.head).append(kUtf8Ellipsis).append(offered.tail);
  const std::string_view offeredText = offered.cut ? std::string_view(joined) : offered.head;
  const CUtf8MiddleCut shown = CutUtf8InMiddle(offeredText, kOptionShownChars);
  // The title is where the operator reads a cut text whole: a weight's
  // order and zone names, or an indented name of 255 characters, run past
  // the list's maximum, and a title cut as well would hide what the
  // option does not show.
  if (offered.cut || shown.cut) {
    m_html += " TITLE=\"";
    AppendHtmlEscaped(&m_html, text);
    m_html += '"';
  }
  m_html += selected ? " SELECTED>" : ">";
  AppendHtmlEscaped(&m_html, shown.head);
  if (shown.cut) {
    m_html += kUtf8Ellipsis;
    AppendHtmlEscaped(&m_html, shown.tail);
  }
  m_html += "</OPTION>";
}

std::string CSelectList::Finish() {
  m_html += "</SELECT>";
  return std::move(m_html);
}

}  // namespace velmora
