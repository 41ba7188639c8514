#include "service/service_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/text/ascii_text.h"
#include "platform/text/utf8_text.h"

namespace velmora {
namespace {

constexpr const char* kMask = "********";

// A string value as the 4096-byte read buffer would take it: missing when it
// cannot be read or does not fit, otherwise cut to the setting length.
bool ReadText(CRegistry& registry, const char* key, const char* name, std::string* field) {
  std::string value;
  if (registry.ReadString(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk) return false;
  if (value.size() >= kSettingReadBufferBytes) return false;
  *field = CutUtf8ToBytes(value, kSettingTextMax);
  return true;
}

bool WriteText(CRegistry& registry, const char* key, const char* name, const std::string& value,
               std::string* field) {
  if (registry.WriteString(RegHive::kLocalMachine, key, name, value) != RegStatus::kOk) return false;
  *field = CutUtf8ToBytes(value, kSettingTextMax);
  return true;
}

bool IsKeyBoundary(const std::string& text, size_t pos) {
  return pos == 0 || text[pos - 1] == ';' || text[pos - 1] == '&' || text[pos - 1] == '?' ||
         std::isspace(static_cast<unsigned char>(text[pos - 1]));
}

// Masks "password = value" and "pwd = value" items. With ";" in the text the
// items are ADO style and a value runs to the next ";"; otherwise libpq style,
// where a value runs to white space or is quoted with '...'. In a URI query a
// value runs to the next "&".
void MaskKeywordItems(std::string* text) {
  const std::string upper = ToUpperAscii(*text);
  const bool semicolonStyle = text->find(';') != std::string::npos;
  const bool uriStyle = text->find("://") != std::string::npos;
  std::string result;
  size_t copied = 0;
  for (size_t pos = 0; pos < text->size(); ++pos) {
    size_t keyLength = 0;
    if (upper.compare(pos, 8, "PASSWORD") == 0) keyLength = 8;
    else if (upper.compare(pos, 3, "PWD") == 0) keyLength = 3;
    if (keyLength == 0 || !IsKeyBoundary(*text, pos)) continue;
    size_t cursor = pos + keyLength;
    while (cursor < text->size() && (*text)[cursor] == ' ') ++cursor;
    if (cursor >= text->size() || (*text)[cursor] != '=') continue;
    ++cursor;
    while (cursor < text->size() && (*text)[cursor] == ' ') ++cursor;
    size_t end = cursor;
    if (end < text->size() && (*text)[end] == '\'' && !semicolonStyle) {
      for (++end; end < text->size() && (*text)[end] != '\''; ++end) {
        if ((*text)[end] == '\\') ++end;
      }
      end = std::min(end + 1, text->size());
    } else {
      while (end < text->size()) {
        char c = (*text)[end];
        if (semicolonStyle ? c == ';'
                           : (uriStyle ? c == '&' : std::isspace(static_cast<unsigned char>(c)))) {
          break;
        }
        ++end;
      }
    }
    result.append(*text, copied, cursor - copied);
    result.append(kMask);
    copied = end;
    pos = end > pos ? end - 1 : pos;
  }
  result.append(*text, copied, std::string::npos);
  *text = result;
}

// "scheme://user:secret@host/..." -> "scheme://user:********@host/...".
void MaskUriUserInfo(std::string* text) {
  size_t scheme = text->find("://");
  if (scheme == std::string::npos) return;
  size_t start = scheme + 3;
  size_t authorityEnd = text->find_first_of("/?#", start);
  if (authorityEnd == std::string::npos) authorityEnd = text->size();
  size_t at = text->rfind('@', authorityEnd);
  if (at == std::string::npos || at < start) return;
  size_t colon = text->find(':', start);
  if (colon == std::string::npos || colon > at) return;
  text->replace(colon + 1, at - colon - 1, kMask);
}

}  // namespace

std::string MaskConnectionPassword(const std::string& connectionString) {
  std::string masked = connectionString;
  MaskUriUserInfo(&masked);
  MaskKeywordItems(&masked);
  return masked;
}

void CServiceSettings::Read(CRegistry& registry, const CSettingsDefaults& defaults) {
  bool createdNow = false;
  RegStatus status = registry.OpenOrCreateKey(RegHive::kLocalMachine, kConnectionKey, &createdNow);
  if (status == RegStatus::kOk && createdNow) {
    WriteText(registry, kConnectionKey, "Provider", kDefaultProvider, &m_szProvider);
    WriteText(registry, kConnectionKey, "ConnectionString", kDefaultConnectionString,
              &m_szConnectionString);
  } else if (status == RegStatus::kOk) {
    ReadText(registry, kConnectionKey, "Provider", &m_szProvider);
    ReadText(registry, kConnectionKey, "ConnectionString", &m_szConnectionString);
  }
  if (m_szProvider.empty()) m_szProvider = kDefaultProvider;
  if (m_szConnectionString.empty()) m_szConnectionString = kDefaultConnectionString;

  // The provider is matched upper-cased; the connection string is a file path
  // or a libpq string and keeps its case.
  m_szProvider = ToUpperAscii(m_szProvider);
  if (m_szProvider == "POSTGRESQL") {
    m_nDbKind = 1;
  } else if (m_szProvider.find("SQLITE") != std::string::npos) {
    m_nDbKind = 2;
    if (EqualsNoCase(m_szConnectionString, kDefaultConnectionString)) {
      m_szConnectionString = defaults.dataDir + "/" + kDefaultConnectionString;
    }
  } else {
    m_nDbKind = 0;
  }

  m_bLogEnabled = false;
  status = registry.OpenOrCreateKey(RegHive::kLocalMachine, kParametersKey, &createdNow);
  if (status == RegStatus::kOk && createdNow) {
    WriteText(registry, kParametersKey, "LogDir", defaults.logDir, &m_szLogDir);
    registry.WriteDword(RegHive::kLocalMachine, kParametersKey, "LogEnabled", 0);
    registry.WriteDword(RegHive::kLocalMachine, kParametersKey, "StatType",
                        static_cast<uint32_t>(m_nStatType));
    WriteText(registry, kParametersKey, "ImageSource", defaults.exeDir, &m_szImageSource);
  } else if (status == RegStatus::kOk) {
    ReadText(registry, kParametersKey, "LogDir", &m_szLogDir);
    uint32_t number = 0;
    if (registry.ReadDword(RegHive::kLocalMachine, kParametersKey, "LogEnabled", &number) ==
        RegStatus::kOk) {
      m_bLogEnabled = number != 0;
    }
    if (registry.ReadDword(RegHive::kLocalMachine, kParametersKey, "StatType", &number) ==
        RegStatus::kOk) {
      m_nStatType = static_cast<int32_t>(number);
    }
    ReadText(registry, kParametersKey, "ImageSource", &m_szImageSource);
  }
  if (m_szLogDir.empty()) m_szLogDir = defaults.logDir;
  if (m_szImageSource.empty()) m_szImageSource = defaults.exeDir;
  std::replace(m_szImageSource.begin(), m_szImageSource.end(), '\\', '/');
}

}  // namespace velmora
