// The conventions of the administration's list rows and forms, built once
// for every object page:
//   - a list row offers its Modify and Delete links only to a caller with a
//     manage right on the row's object, and says "Read only" otherwise;
//   - a form is the add form of a new record (id below 0, shown as
//     "(AutoNumber)", submitted with "Write") or the update form of an
//     existing one ("Write changes"), and a Cancel link back to its list;
//   - check boxes are " CHECKED" or nothing, boolean cells the images
//     Img/Yes.gif and Img/No.gif;
//   - a drop-down of objects is a SELECT with one OPTION per object, the
//     current one SELECTED.
// Pure; texts that come from the database are HTML-escaped here.
#ifndef VELMORA_ADMIN_CORE_BASE_FORM_FIELDS_H_
#define VELMORA_ADMIN_CORE_BASE_FORM_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// A text argument as a handler uses it: the command table's "~" (not sent)
// is the empty text.
inline std::string GivenText(std::string_view argument) {
  return argument == "~" ? std::string() : std::string(argument);
}

// True for a text with nothing but blanks (or nothing at all): a name of
// blanks names nothing an operator could tell apart in a list, so the
// workers refuse it as they refuse an empty one.
inline bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Fills a list row's "{ReadOnlyText}", "{DisplayHref}", "{UpdateHref}" and
// "{DeleteHref}". With a manage bit in `rights` the links are
// scriptUrl + "?Modify" / "?Delete" + objectName + "?" + idArguments, for
// example "/admin.dll?ModifyAdvertiser?AdId=5" for objectName "Advertiser"
// and idArguments "AdId=5"; without, the links are hidden (kHiddenLink).
void FillRowRights(std::string* row, int32_t rights, std::string_view scriptUrl,
                   std::string_view objectName, std::string_view idArguments);

// "<IMG SRC=\"Img/Yes.gif\">" or "<IMG SRC=\"Img/No.gif\">".
std::string BooleanImage(bool on);
// " CHECKED" or "".
std::string CheckedText(bool on);

struct CFormFrame {
  std::string addCommand;     // "AddAdvertiser"
  std::string updateCommand;  // "UpdateAdvertiser"
  std::string listCommand;    // "Advertiser": the Cancel link
  std::string idName;         // "AdId": fills "{AdId}" and "{AdIdTitle}"
  int32_t id = -1;            // below 0: a new record
};

// Fills "{FormAction}", "{MfcISAPICommand}", the two id placeholders,
// "{SubmitText}", "{CancelText}" and "{CancelHref}" (scriptUrl with every
// "\" doubled, as it stands in a script string, + "?" + listCommand).
void FillFormFrame(std::string* form, std::string_view scriptUrl, const CFormFrame& frame);

// The text of the page's label of the field `name` (<label for="name">),
// without the markup inside it; `name` itself when the page has none.
std::string FieldLabel(std::string_view page, std::string_view name);
// Sets the value of the page's first input or textarea named `name`
// (name="name") to `text`, HTML-escaped: a refused form shows what the
// operator typed, not what the field was read as. Nothing when the page
// has no such field, or when it is a password input.
void SetFieldValue(std::string* page, std::string_view name, std::string_view text);

// The option text length for a select from a request's maximum text length:
// a negative maximum cuts every text to nothing.
inline size_t SelectTextLimit(int32_t maxTextLength) {
  return maxTextLength < 0 ? 0 : static_cast<size_t>(maxTextLength);
}

// The most characters an option shows. A longer text (a name of up to 255
// characters) would widen its select, and with it the form, far past the
// window: it shows its first and its last characters around an ellipsis
// (CutUtf8InMiddle), and the whole text is the option's TITLE.
inline constexpr size_t kOptionShownChars = 48;

// Builds "<SELECT NAME=name SIZE=size[ extra]>", its options and
// "</SELECT>". Option texts are cut in the middle to `maxTextChars`
// characters and HTML-escaped; a text still longer than kOptionShownChars
// is shortened as said there. A cut keeps a text's end: the id that ends
// the weight picker's texts stays in sight. Whichever cut shortened an
// option, its TITLE holds the text whole, as it was given.
class CSelectList {
 public:
  CSelectList(std::string_view name, int32_t size, std::string_view extraAttributes = {},
              size_t maxTextChars = 255);

  // "<OPTION VALUE=-1> </OPTION>" (SELECTED when `selected`): the choice of
  // no object.
  void AddNoneOption(bool selected = false);
  // "<OPTION VALUE=value>text</OPTION>", or "<OPTION VALUE=value SELECTED>";
  // a long text: "<OPTION VALUE=value TITLE=\"text\">shortened</OPTION>".
  void AddOption(int32_t value, std::string_view text, bool selected);
  // The same with a value that is not a plain number ("%ld_%d" object
  // choices); the value is HTML-escaped.
  void AddOption(std::string_view value, std::string_view text, bool selected);
  // Room for `options` more options whose texts come to `textBytes`, so
  // that a list of many thousand options is not copied as it grows.
  void Reserve(size_t options, size_t textBytes);
  // Appends the options of `other`, a list of the same kind built apart
  // (on another thread, say); `other` is not used after.
  void AppendOptionsOf(CSelectList&& other);
  // A list of the same kind with no option yet, to be built apart and
  // appended with AppendOptionsOf.
  CSelectList EmptyLike() const;

  // The whole list; called once, last: the list is moved out.
  std::string Finish();

 private:
  // The TITLE of a long text, " SELECTED>" or ">", the text and "</OPTION>".
  void AddOptionText(std::string_view text, bool selected);

  std::string m_html;
  size_t m_openingTagBytes = 0;  // "<SELECT ...>" at the start of m_html
  size_t m_maxTextChars;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_FORM_FIELDS_H_
