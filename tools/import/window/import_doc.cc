/*
 * Keeps only a title. Opening succeeds when the path names a regular file that also opens for
 * reading, and the title becomes its last path component.
 */
#include "tools/import/window/import_doc.h"

#include <filesystem>
#include <fstream>

namespace velmora {

bool CImportDoc::OnNewDocument() {
  m_strTitle = "Untitled";
  return true;
}

bool CImportDoc::OnOpenDocument(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path)) return false;
  m_strTitle = std::filesystem::path(path).filename().string();
  return true;
}

}  // namespace velmora
