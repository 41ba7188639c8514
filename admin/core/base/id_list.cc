/*
 * Writes id lists as comma-led texts, reads such texts back and binds either form to a statement:
 * ParseIdList keeps only whole 32-bit numbers, and BindIdList turns a list into "?" placeholders
 * and appends each id to the parameters.
 */
#include "admin/core/base/id_list.h"

#include <charconv>

namespace velmora {

std::string FormatIdList(const CIdList& ids) {
  std::string text;
  for (const int32_t id : ids) {
    text += ',';
    text += std::to_string(id);
  }
  return text;
}

std::string FormatPermittedIds(const CIdList& ids) {
  return ids.empty() ? std::string(kNoPermittedIds) : FormatIdList(ids);
}

CIdList ParseIdList(std::string_view text) {
  CIdList ids;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    int32_t id = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    // A piece counts only when it is non-empty and read to its end: a leading comma's empty piece,
    // "3 " with its trailing space and the overflowing "99999999999" all fail here and are
    // skipped.
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) {
      ids.push_back(id);
    }
    if (comma == std::string_view::npos) break;
    // Adding one skips the comma itself; after a trailing comma the text becomes empty and the
    // loop ends.
    text.remove_prefix(comma + 1);
  }
  return ids;
}

std::string BindIdList(const CIdList& ids, CDbParams* args) {
  if (ids.empty()) {
    args->emplace_back(kNoObjectId);
    return "?";
  }
  std::string placeholders;
  placeholders.reserve(ids.size() * 2);
  for (const int32_t id : ids) {
    if (!placeholders.empty()) placeholders += ',';
    placeholders += '?';
    args->emplace_back(id);
  }
  return placeholders;
}

std::string BindIdList(std::string_view text, CDbParams* args) {
  return BindIdList(ParseIdList(text), args);
}

}  // namespace velmora
