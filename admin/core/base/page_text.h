// Text pieces of the administration's pages: placeholders, markers, the
// extension's address, and (from platform/text/html_text.h, which every page
// builder needs) HTML escaping. Pages are built from template files whose
// placeholders ("{Title}") are filled with data; a placeholder never filled
// stays in the page as it is. Everything here is pure.
#ifndef VELMORA_ADMIN_CORE_BASE_PAGE_TEXT_H_
#define VELMORA_ADMIN_CORE_BASE_PAGE_TEXT_H_

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/html_text.h"

namespace velmora {

// The address of a link that stays hidden: a placeholder left in an href
// would make the page invalid, and the link leads nowhere.
inline constexpr const char* kHiddenLink = "#";

// Replaces every occurrence of `placeholder` in *text with `value`, as the
// text stands now (a value that holds the placeholder is not filled again).
void FillPlaceholder(std::string* text, std::string_view placeholder, std::string_view value);

// Placeholders and their values, filled together by FillPlaceholders.
using CPlaceholderValue = std::pair<std::string_view, std::string>;
using CPlaceholderValues = std::vector<CPlaceholderValue>;

// Fills every placeholder of `values` in one pass over *text: no value is
// searched again, so a database text that holds "{AdDesc}" or any other
// placeholder stays as it is, whatever the order of the pairs.
void FillPlaceholders(std::string* text, std::span<const CPlaceholderValue> values);
// The same for a list written at the call: its values are read where they
// stand. Made into a vector, each would be copied, and a value may be a
// select of many thousand options.
inline void FillPlaceholders(std::string* text, std::initializer_list<CPlaceholderValue> values) {
  FillPlaceholders(text, std::span<const CPlaceholderValue>(values.begin(), values.size()));
}

// The text between the first `begin` and the first `end` after it; empty
// when either is missing.
std::string TextBetween(std::string_view text, std::string_view begin, std::string_view end);

// The address of the extension as links, form actions and redirects use it:
// the path the web host names (SCRIPT_NAME is already decoded) with every
// byte outside the plain path characters percent-encoded, so that it is a
// valid address and can stand in an HTML attribute, a script string and a
// Location line as it is.
std::string EncodeScriptUrl(std::string_view path);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_PAGE_TEXT_H_
