// Text that stands in HTML: "&", "<", ">", the double quote and the single
// quote become &amp; &lt; &gt; &quot; &#39;, so a text from the database or
// a request can stand in element content and in a quoted attribute value
// (either quote) without ending it or starting markup.
#ifndef VELMORA_PLATFORM_TEXT_HTML_TEXT_H_
#define VELMORA_PLATFORM_TEXT_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace velmora {

std::string HtmlEscape(std::string_view text);
// The same, appended to *out: long lists build their markup in one string.
void AppendHtmlEscaped(std::string* out, std::string_view text);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_HTML_TEXT_H_
