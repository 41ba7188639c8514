#include "admin/core/frame/form_answer.h"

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

}  // namespace

std::string ChangeStampText(const CDateTime& changed) {
  // Some records read a row never changed as the zero date.
  return changed.IsValid() && changed.Days() != 0 ? changed.ToIsoText() : std::string(kNoStamp);
}

std::optional<CDateTime> ParseChangeStamp(std::string_view text) {
  if (text == "~") return std::nullopt;
  if (text == kNoStamp) return CDateTime::Null();
  const CDateTime stamp = CDateTime::ParseIsoText(std::string(text));
  return stamp.IsValid() ? stamp : CDateTime::FromParts(0, 0, 0);
}

void AddFormFields(std::string* page, std::string_view command, std::string_view session,
                   std::string_view changeStamp) {
  const size_t at = AfterCommandField(*page, command);
  if (at == std::string::npos) return;
  std::string fields = "<input type=\"hidden\" name=\"" + std::string(kFormTokenField) + "\" value=\"" +
                       CFormTokens::NewToken(session) + "\">";
  if (!changeStamp.empty()) {
    fields += "<input type=\"hidden\" name=\"" + std::string(kChangeDtField) + "\" value=\"" +
              HtmlEscape(changeStamp) + "\">";
  }
  page->insert(at, fields);
}

void ShowRefusedNumbers(CPageFrame& frame, const CAdminRequest& request, int32_t code,
                        const std::vector<CRefusedNumber>& refused, std::string* page) {
  std::string names;
  for (const CRefusedNumber& number : refused) {
    SetInputValue(page, number.name, number.sent);
    names += (names.empty() ? "" : ", ") + FieldLabel(*page, number.name);
  }
  const std::string message = frame.GetReturnCodeText(request, code);
  if (const size_t at = page->find(message); !message.empty() && at != std::string::npos) {
    page->insert(at + message.size(), " Refused: " + names + ".");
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
