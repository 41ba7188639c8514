// The document: it holds no data. Opening a file (from the command line or
// by dropping it on the window) only names the window after it; the import
// always asks for its own files.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_DOC_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_DOC_H_

#include <string>

namespace velmora {

class CImportDoc {
 public:
  // "Untitled".
  bool OnNewDocument();
  // False, with the title unchanged, when the file cannot be read.
  bool OnOpenDocument(const std::string& path);
  const std::string& GetTitle() const { return m_strTitle; }

 private:
  std::string m_strTitle = "Untitled";
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_DOC_H_
