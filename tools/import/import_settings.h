// The settings the import tool reads at the start of every run, so that a
// change takes effect at the next run: Provider, ConnectionString (Connection
// key), LogDir, LogEnabled and LangId (Parameters key) of the settings store.
//
// Reading never creates a key: a first installation decides by the keys'
// absence whether it has run before, and an import on a machine that was
// never set up must not change that answer.
//
// Defaults, where a value or its key is missing, empty, or longer than
// kImportSettingTextMax bytes:
//   Provider          "SQLite" (kept upper-cased)
//   ConnectionString  "velmora.db"
//   LogDir            the machine root's log/
//   LogEnabled        off (any non-zero value reads as on)
//   LangId            2
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_SETTINGS_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace velmora {

inline constexpr size_t kImportSettingTextMax = 254;

struct CImportSettings {
  std::string m_szProvider;
  std::string m_szConnectionString;
  int m_nDbKind = 0;  // of the provider; the copy writes in the target's own forms
  std::string m_szLogDir;
  bool m_bLogEnabled = false;
  int32_t m_lLangId = 2;
};

// Fills `settings` from `registry` and points the log writer at its LogDir
// and LogEnabled. Never fails: anything missing takes its default.
bool ReadConfiguration(CRegistry& registry, CImportSettings* settings);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_SETTINGS_H_
