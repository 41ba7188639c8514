/*
 * Converts between the in-memory Store and its text file and provides the model operations on it.
 * Serialize writes the header, one bracketed line per key, one line per value and a final
 * count-and-checksum line; Parse checks that checksum before reading any record, then checks the
 * counts after. Lookups, CreateKey and DeleteKeyTree scan Store::keys in order and compare names
 * with EqualsNoCase. New keys are appended after their parents, so the vector keeps the
 * parent-before-child order that ParseKeyLine demands when the file is read back.
 */
#include "platform/registry/registry_file.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "platform/text/ascii_text.h"

namespace velmora::regfile {

namespace {

constexpr std::string_view kLocalMachineName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kClassesRootName = "HKEY_CLASSES_ROOT";
constexpr std::string_view kEndPrefix = "end ";

// NUL counts as a control byte as well, since it is below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }


// Any hive other than kClassesRoot is written as the local machine hive.
std::string_view HiveName(RegHive hive) {
  return hive == RegHive::kClassesRoot ? kClassesRootName : kLocalMachineName;
}

bool PathsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!EqualsNoCase(a[i], b[i])) return false;
  }
  return true;
}

// True when `path` lies at or below `root`.
bool IsAtOrBelow(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  if (path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (!EqualsNoCase(path[i], root[i])) return false;
  }
  return true;
}

// Bytes of 0x80 and above are not control bytes, so UTF-8 passes through unchanged. Escapes are
// chosen so that ReadQuoted reads back exactly the same bytes: hex digits are lowercase because
// LowerHexDigit accepts only those.
void AppendQuoted(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out->append("\\\\"); break;
      case '"': out->append("\\\""); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (IsControl(c)) {
          out->append("\\x");
          // Only control bytes reach here, so c >> 4 is 0, 1 or 7; 0x1f becomes "\x1f".
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

int LowerHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted string starting at line[*pos]; leaves *pos after the closing quote.
bool ReadQuoted(std::string_view line, size_t* pos, std::string* out, std::string* error) {
  out->clear();
  if (*pos >= line.size() || line[*pos] != '"') {
    *error = "expected a quoted string";
    return false;
  }
  size_t i = *pos + 1;
  while (i < line.size()) {
    const char ch = line[i];
    if (ch == '"') {
      *pos = i + 1;
      return true;
    }
    // AppendQuoted never writes a raw control byte, so one here means the line was damaged or
    // edited by hand.
    if (IsControl(static_cast<unsigned char>(ch))) {
      *error = "raw control byte in a quoted string";
      return false;
    }
    if (ch != '\\') {
      out->push_back(ch);
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char esc = line[i + 1];
    i += 2;
    switch (esc) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'x': {
        const int hi = i < line.size() ? LowerHexDigit(line[i]) : -1;
        const int lo = i + 1 < line.size() ? LowerHexDigit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          *error = "bad \\x escape in a quoted string";
          return false;
        }
        // For "\x1f", hi is 1 and lo is 15, which gives byte 31.
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: *error = "unknown escape in a quoted string"; return false;
    }
  }
  *error = "unterminated quoted string";
  return false;
}

// Canonical decimal only: no sign, no leading zero, at most 4294967295.
bool ParseDword(std::string_view text, uint32_t* value) {
  // The length cap of 10 digits keeps n well inside uint64_t before the UINT32_MAX test.
  // "4294967296" passes the cap and is then rejected by that test.
  if (text.empty() || text.size() > 10) return false;
  // Each number has one spelling only, the one std::to_string writes in Serialize.
  if (text.size() > 1 && text[0] == '0') return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// The caller has already seen '[' at line[0]. Hive names must match exactly, but the duplicate
// test uses FindKey and so ignores case.
bool ParseKeyLine(std::string_view line, Store* store, std::string* error) {
  if (line.size() < 2 || line.back() != ']') {
    *error = "key line does not end with ']'";
    return false;
  }
  const std::string_view inner = line.substr(1, line.size() - 2);
  const size_t sep = inner.find('\\');
  if (sep == std::string_view::npos) {
    *error = "key line has no key path";
    return false;
  }
  const std::string_view hiveName = inner.substr(0, sep);
  Key key;
  if (hiveName == kLocalMachineName) {
    key.hive = RegHive::kLocalMachine;
  } else if (hiveName == kClassesRootName) {
    key.hive = RegHive::kClassesRoot;
  } else {
    *error = "unknown hive";
    return false;
  }
  if (!SplitKeyPath(inner.substr(sep + 1), &key.path)) {
    *error = "invalid key name";
    return false;
  }
  if (FindKey(*store, key.hive, key.path) != nullptr) {
    *error = "duplicate key";
    return false;
  }
  // Requiring the parent to be parsed already enforces the Store rule that a parent comes before
  // its children. A top-level key has no parent to check.
  if (key.path.size() > 1) {
    std::vector<std::string> parent(key.path.begin(), key.path.end() - 1);
    if (FindKey(*store, key.hive, parent) == nullptr) {
      *error = "key comes before its parent";
      return false;
    }
  }
  store->keys.push_back(std::move(key));
  return true;
}

bool ParseValueLine(std::string_view line, Key* key, std::string* error) {
  RegValue value;
  size_t pos = 0;
  if (!ReadQuoted(line, &pos, &value.name, error)) return false;
  if (!IsValidValueName(value.name)) {
    *error = "invalid value name";
    return false;
  }
  // Duplicates are found without regard to case, so "Timeout" and "timeout" on the same key make
  // the file corrupt.
  if (FindValue(*key, value.name) != nullptr) {
    *error = "duplicate value name";
    return false;
  }
  const std::string_view rest = line.substr(pos);
  constexpr std::string_view kString = "=string:";
  constexpr std::string_view kDword = "=dword:";
  if (rest.substr(0, kString.size()) == kString) {
    value.type = RegValueType::kString;
    pos += kString.size();
    if (!ReadQuoted(line, &pos, &value.text, error)) return false;
    if (pos != line.size()) {
      *error = "text after the string value";
      return false;
    }
  } else if (rest.substr(0, kDword.size()) == kDword) {
    value.type = RegValueType::kDword;
    // Any text after the digits reaches ParseDword and fails its digit test, so no separate
    // end-of-line check is needed.
    if (!ParseDword(rest.substr(kDword.size()), &value.number)) {
      *error = "bad dword value";
      return false;
    }
  } else {
    *error = "value line has no '=string:' or '=dword:'";
    return false;
  }
  key->values.push_back(std::move(value));
  return true;
}

std::string EndLine(size_t keys, size_t values, uint32_t crc) {
  // 96 bytes hold the longest possible line: two 20-digit counts, the fixed words and 8 hex
  // digits.
  char buf[96];
  std::snprintf(buf, sizeof buf, "end keys=%zu values=%zu crc32=%08" PRIx32, keys, values, crc);
  return buf;
}

}  // namespace

bool IsValidValueName(std::string_view name) {
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsValidKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && IsValidValueName(name);
}

// An empty path, a leading, trailing or doubled "\" each yield an empty component and return
// false. *components may then be partly filled.
bool SplitKeyPath(std::string_view keyPath, std::vector<std::string>* components) {
  components->clear();
  size_t start = 0;
  while (true) {
    const size_t sep = keyPath.find('\\', start);
    const std::string_view part =
        keyPath.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!IsValidKeyName(part)) return false;
    components->emplace_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

const Key* FindKey(const Store& store, RegHive hive, const std::vector<std::string>& path) {
  for (const Key& key : store.keys) {
    if (key.hive == hive && PathsEqual(key.path, path)) return &key;
  }
  return nullptr;
}

// The cast only removes the const added for the call; the caller's Store is already mutable.
Key* FindKey(Store& store, RegHive hive, const std::vector<std::string>& path) {
  return const_cast<Key*>(FindKey(static_cast<const Store&>(store), hive, path));
}

// An empty path returns nullptr with *createdNow false. *createdNow is reset on every component,
// so it ends up describing the last one only.
Key* CreateKey(Store& store, RegHive hive, const std::vector<std::string>& path, bool* createdNow) {
  *createdNow = false;
  std::vector<std::string> stored;  // the path so far, in the stored case
  Key* key = nullptr;
  for (const std::string& component : path) {
    // The prefix is built from the stored case of the ancestors already found. With "SOFTWARE"
    // stored, "software\New" creates {"SOFTWARE","New"}.
    std::vector<std::string> prefix = stored;
    prefix.push_back(component);
    key = FindKey(store, hive, prefix);
    if (key == nullptr) {
      // push_back may reallocate and invalidate earlier Key pointers. `key` is refetched on each
      // pass and `stored` is a copy, so the loop never uses a stale pointer. The returned pointer
      // lasts only until store.keys changes again.
      store.keys.push_back(Key{hive, std::move(prefix), {}});
      key = &store.keys.back();
      *createdNow = true;
    } else {
      *createdNow = false;
    }
    stored = key->path;
  }
  return key;
}

bool DeleteKeyTree(Store& store, RegHive hive, const std::vector<std::string>& path) {
  if (FindKey(store, hive, path) == nullptr) return false;
  // Keys of the other hive with the same path are left alone.
  std::erase_if(store.keys,
                [&](const Key& key) { return key.hive == hive && IsAtOrBelow(key.path, path); });
  return true;
}

// The empty name matches the key's default value like any other name.
RegValue* FindValue(Key& key, std::string_view name) {
  for (RegValue& value : key.values) {
    if (EqualsNoCase(value.name, name)) return &value;
  }
  return nullptr;
}

uint32_t Crc32(std::string_view bytes) {
  // The 256-entry table is computed once, at compile time, by the constexpr lambda. After that
  // each byte costs one lookup and one shift.
  static constexpr std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = kTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Serialize(const Store& store) {
  // Each key block starts with a blank line, and one more blank line closes the body. The CRC
  // covers everything through that final blank line, which is exactly the body that Parse splits
  // off.
  std::string out(kHeaderLine);
  out.push_back('\n');
  size_t valueCount = 0;
  for (const Key& key : store.keys) {
    out.append("\n[");
    out.append(HiveName(key.hive));
    for (const std::string& component : key.path) {
      out.push_back('\\');
      out.append(component);
    }
    out.append("]\n");
    for (const RegValue& value : key.values) {
      AppendQuoted(&out, value.name);
      if (value.type == RegValueType::kString) {
        out.append("=string:");
        AppendQuoted(&out, value.text);
      } else {
        out.append("=dword:");
        out.append(std::to_string(value.number));
      }
      out.push_back('\n');
      ++valueCount;
    }
  }
  out.push_back('\n');
  const uint32_t crc = Crc32(out);
  out.append(EndLine(store.keys.size(), valueCount, crc));
  out.push_back('\n');
  return out;
}

bool Parse(std::string_view text, Store* store, std::string* error) {
  store->keys.clear();
  if (text.empty()) {
    *error = "empty file";
    return false;
  }
  if (text.back() != '\n') {
    *error = "truncated (no final newline)";
    return false;
  }
  // The search starts before the final '\n', so it finds the newline that ends the body. A
  // one-line file gets an empty body and lastStart 0.
  const size_t prevNewline =
      text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
  const size_t lastStart = prevNewline == std::string_view::npos ? 0 : prevNewline + 1;
  const std::string_view body = text.substr(0, lastStart);
  const std::string_view endLine = text.substr(lastStart, text.size() - 1 - lastStart);
  if (endLine.substr(0, kEndPrefix.size()) != kEndPrefix) {
    *error = "truncated (no end line)";
    return false;
  }
  const uint32_t crc = Crc32(body);
  char crcField[32];
  std::snprintf(crcField, sizeof crcField, " crc32=%08" PRIx32, crc);
  // Only the checksum is compared here. The counts can be checked only after parsing, against the
  // full end line rebuilt at the bottom.
  if (!endLine.ends_with(crcField)) {
    *error = "checksum mismatch (damaged or edited by hand)";
    return false;
  }

  size_t lineNo = 0;
  size_t valueCount = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t nl = body.find('\n', pos);  // the body ends with '\n'
    const std::string_view line = body.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    std::string why;
    bool ok = true;
    // lineNo is counted before blank lines are skipped, so error messages name the real file line.
    if (lineNo == 1) {
      ok = line == kHeaderLine;
      if (!ok) why = "not a velmora-registry version 1 file";
    } else if (line.empty()) {
      continue;
    } else if (line[0] == '[') {
      ok = ParseKeyLine(line, store, &why);
    } else if (line[0] == '"') {
      if (store->keys.empty()) {
        ok = false;
        why = "value before any key";
      } else {
        ok = ParseValueLine(line, &store->keys.back(), &why);
        // Counted even when parsing fails, which is harmless because the function then returns at
        // once.
        ++valueCount;
      }
    } else {
      ok = false;
      why = "unexpected text";
    }
    if (!ok) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  // Reached when the body is empty, e.g. a file holding only an end line whose checksum is that of
  // zero bytes.
  if (lineNo == 0) {
    *error = "no header line";
    return false;
  }
  if (endLine != EndLine(store->keys.size(), valueCount, crc)) {
    *error = "end line does not match the contents";
    return false;
  }
  return true;
}

}  // namespace velmora::regfile
