#include "service/core/service_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/text/ascii_text.h"
#include "shared/settings/settings_reader.h"

namespace velmora {
namespace {

constexpr const char* kMask = "********";

// Creates the key with its defaults when it does not exist yet; an existing
// key is never completed. Write failures leave the defaults to the reading.
// A service under an account that only reads the store (setup made the keys)
// tries no write: it could only fail, and say so at every start.
template <typename WriteDefaults>
void CreateWithDefaults(CRegistry& registry, const char* key, WriteDefaults writeDefaults) {
  if (registry.KeyExists(RegHive::kLocalMachine, key) == RegStatus::kOk || !registry.MayWrite()) return;
  bool createdNow = false;
  if (registry.OpenOrCreateKey(RegHive::kLocalMachine, key, &createdNow) == RegStatus::kOk && createdNow) {
    writeDefaults();
  }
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
  constexpr RegHive kHive = RegHive::kLocalMachine;
  CreateWithDefaults(registry, kConnectionKey, [&] {
    registry.WriteString(kHive, kConnectionKey, kProviderValue, kDefaultProvider);
    registry.WriteString(kHive, kConnectionKey, kConnectionStringValue, kDefaultConnectionString);
  });
  CreateWithDefaults(registry, kParametersKey, [&] {
    registry.WriteString(kHive, kParametersKey, kLogDirValue, defaults.logDir);
    registry.WriteDword(kHive, kParametersKey, kLogEnabledValue, 0);
    registry.WriteDword(kHive, kParametersKey, kStatTypeValue, static_cast<uint32_t>(m_nStatType));
    registry.WriteString(kHive, kParametersKey, kImageSourceValue, defaults.exeDir);
  });

  const CSettingsReader settings(registry);
  // The provider is matched upper-cased; the connection string is a file path
  // or a libpq string and keeps its case.
  m_szProvider = ToUpperAscii(settings.Text(kConnectionKey, kProviderValue, kDefaultProvider));
  m_szConnectionString = settings.Text(kConnectionKey, kConnectionStringValue, kDefaultConnectionString);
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

  m_szLogDir = settings.Text(kParametersKey, kLogDirValue, defaults.logDir);
  m_bLogEnabled = settings.Number(kParametersKey, kLogEnabledValue, 0) != 0;
  m_nStatType = static_cast<int32_t>(
      settings.Number(kParametersKey, kStatTypeValue, static_cast<uint32_t>(m_nStatType)));
  m_szImageSource = settings.Text(kParametersKey, kImageSourceValue, defaults.exeDir);
  std::replace(m_szImageSource.begin(), m_szImageSource.end(), '\\', '/');
  m_nLoadTimeoutSeconds = settings.Number(kParametersKey, kLoadTimeoutSecondsValue, 0);
  if (m_nLoadTimeoutSeconds == 0) m_nLoadTimeoutSeconds = kDefaultLoadTimeoutSeconds;
}

}  // namespace velmora
