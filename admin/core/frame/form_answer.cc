#include "admin/core/frame/form_answer.h"

#include <algorithm>

#include "admin/core/base/form_fields.h"
#include "admin/core/frame/form_tokens.h"
#include "platform/text/html_text.h"

namespace velmora {
namespace {

constexpr std::string_view kNoStamp = "none";

// Where the form of `command` begins its fields: just after its command
// field; npos when the page has none.
size_t AfterCommandField(const std::string& page, std::string_view command) {
  const std::string field = "name=\"MfcISAPICommand\" value=\"" + std::string(command) + "\"";
  const size_t at = page.find(field);
  if (at == std::string::npos) return at;
  const size_t end = page.find('>', at);
  return end == std::string::npos ? end : end + 1;
}

void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// The form as a copy that nothing submits and no script or label of the
// page mistakes for the form itself.
std::string ReadOnlyCopy(std::string_view form) {
  std::string copy(form);
  for (size_t at = copy.find("<script"); at != std::string::npos; at = copy.find("<script", at)) {
    const size_t end = copy.find("</script>", at);
    copy.erase(at, end == std::string::npos ? std::string::npos : end + 9 - at);
  }
  ReplaceAll(&copy, " id=\"", " id=\"Stored");
  ReplaceAll(&copy, " for=\"", " for=\"Stored");
  ReplaceAll(&copy, " name=\"", " data-name=\"");
  ReplaceAll(&copy, " NAME=", " data-name=");
  return copy;
}

// True when the first input named `name` in `page` is hidden: a key the
// form sets itself (an add form's -1 after its row went), never typed.
bool IsHiddenInput(const std::string& page, std::string_view name) {
  const size_t at = page.find("name=\"" + std::string(name) + "\"");
  if (at == std::string::npos) return false;
  const size_t begin = page.rfind('<', at);
  const size_t end = page.find('>', at);
  return begin != std::string::npos &&
         page.substr(begin, end - begin).find("type=\"hidden\"") != std::string::npos;
}

// A hidden input of the form, its value HTML-escaped.
std::string HiddenInput(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + HtmlEscape(value) + "\">";
}

}  // namespace

std::string ChangeStampText(const CDateTime& changed) {
  if (changed.GetStatus() == CDateTime::kInvalid) return std::string(kNoRowStamp);
  // Some records read a row never changed as the zero date.
  return changed.IsValid() && changed.Days() != 0 ? changed.ToIsoText() : std::string(kNoStamp);
}

std::optional<CDateTime> ParseChangeStamp(std::string_view text) {
  if (text == "~") return std::nullopt;
  if (text == kNoStamp) return CDateTime::Null();
  const CDateTime stamp = CDateTime::ParseIsoText(std::string(text));
  return stamp.IsValid() ? stamp : CDateTime::FromParts(0, 0, 0);
}

void AddFormFields(std::string* page, std::string_view command, std::string_view session, const CFormStamp& stamp) {
  size_t at = AfterCommandField(*page, command);
  if (at == std::string::npos) return;
  // A page fetched again from the history (Back after a write) would get
  // the values typed into it back from the browser, under a new token and
  // the row's new stamp, and Write would store them again unseen.
  const size_t form = page->rfind("<form", at);
  const size_t formTagEnd = form == std::string::npos ? form : page->find('>', form);
  if (formTagEnd < at && page->find("autocomplete=", form) > formTagEnd) {
    constexpr std::string_view kNoRestore = " autocomplete=\"off\"";
    page->insert(formTagEnd, kNoRestore);
    at += kNoRestore.size();
  }
  std::string fields = HiddenInput(kFormTokenField, CFormTokens::NewToken(session));
  if (!stamp.changeDt.empty()) fields += HiddenInput(kChangeDtField, stamp.changeDt);
  if (!stamp.key.empty()) fields += HiddenInput(kChangeDtKeyField, stamp.key);
  page->insert(at, fields);
}

void ShowSentValues(const std::vector<CSentValue>& sent, std::string* page) {
  for (const CSentValue& value : sent) {
    if (!IsHiddenInput(*page, value.name)) SetFieldValue(page, value.name, value.text);
  }
}

void ShowRefusedFields(CPageFrame& frame, const CAdminRequest& request, int32_t code,
                       const std::vector<CRefusedField>& refused, std::string* page) {
  // The reasons in the order the box tells them: the box's own code first,
  // whose text it shows already.
  std::vector<int32_t> reasons{code};
  for (const CRefusedField& field : refused) {
    SetFieldValue(page, field.name, field.shown);
    if (std::find(reasons.begin(), reasons.end(), field.code) == reasons.end()) reasons.push_back(field.code);
  }
  std::string told;
  for (const int32_t reason : reasons) {
    std::string names;
    for (const CRefusedField& field : refused) {
      if (field.code == reason) names += (names.empty() ? "" : ", ") + FieldLabel(*page, field.name);
    }
    if (names.empty()) continue;
    if (reason != code) told += " " + frame.GetReturnCodeText(request, reason) + " ";
    told += "Refused: " + names + ".";
  }
  AddToMessage(frame, request, code, told, page);
}

void AddToMessage(CPageFrame& frame, const CAdminRequest& request, int32_t code, std::string_view html,
                  std::string* page) {
  const std::string message = frame.GetReturnCodeText(request, code);
  if (const size_t at = page->find(message); !message.empty() && at != std::string::npos) {
    page->insert(at + message.size(), html);
    page->insert(at + message.size(), 1, ' ');
  }
}

void AddStoredRecord(std::string* page, std::string_view command, std::string_view storedForm) {
  const size_t fields = AfterCommandField(*page, command);
  const size_t formEnd = fields == std::string::npos ? fields : page->find("</form>", fields);
  if (formEnd == std::string::npos || storedForm.empty()) return;
  page->insert(formEnd + 7, "<section class=\"stored-record\"><h2>The stored record</h2><fieldset disabled>" +
                                ReadOnlyCopy(storedForm) + "</fieldset></section>");
}

}  // namespace velmora
