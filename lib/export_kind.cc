// Another program's export, told from its first bytes.
#include "export_kind.h"

#include <string.h>

#include "platform.h"

namespace {

// Bytes of a file looked at.
const size_t kLookedAt = 4096;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when the n bytes at s start with word, ASCII case aside.
bool starts_with(const char *s, size_t n, const char *word) {
  size_t w = strlen(word);
  if (n < w) return false;
  for (size_t i = 0; i < w; i++) {
    char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

ExportKind export_kind_of(const char *s, size_t n) {
  // UTF-16: its ASCII, one byte of each pair, up to the first character
  // that is not ASCII.
  char narrow[kLookedAt];
  if (n >= 2 && ((s[0] == '\xff' && s[1] == '\xfe') || (s[0] == '\xfe' && s[1] == '\xff'))) {
    size_t low = s[0] == '\xff' ? 0 : 1, m = 0;
    for (size_t i = 2; i + 1 < n && m < sizeof narrow; i += 2) {
      char c = s[i + low], high = s[i + 1 - low];
      if (high != '\0' || c == '\0' || static_cast<unsigned char>(c) >= 0x80) break;
      narrow[m++] = c;
    }
    s = narrow;
    n = m;
  } else if (n >= 3 && memcmp(s, "\xef\xbb\xbf", 3) == 0) {
    s += 3;
    n -= 3;
  }
  if (memchr(s, '\0', n) != nullptr) return kExportNone;
  size_t i = 0;
  while (i < n && blank(s[i])) i++;
  if (i == n) return kExportNone;
  if (starts_with(s + i, n - i, "BEGIN:VCARD") || starts_with(s + i, n - i, "BEGIN VCARD"))
    return kExportVcard;
  if (s[i] == '[' || s[i] == '{') return kExportJson;
  // A header line: text up to its line break, with a separator in it.
  const char *end = static_cast<const char *>(memchr(s + i, '\n', n - i));
  if (end == nullptr) return kExportNone;
  bool separated = false;
  for (const char *p = s + i; p < end; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 && c != '\t' && c != '\r') return kExportNone;
    if (c == ',' || c == ';' || c == '\t') separated = true;
  }
  return separated ? kExportCsv : kExportNone;
}

ExportKind export_kind(const char *path) {
  int error = 0;
  int fd = platform_open_read(path, &error);
  if (fd < 0) return kExportNone;
  char buf[kLookedAt];
  size_t n = 0;
  while (n < sizeof buf) {
    long r = platform_read(fd, buf + n, sizeof buf - n);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  // Only ever read from: a failure to close loses nothing.
  (void)platform_close(fd);
  return export_kind_of(buf, n);
}

ExportKind export_instead(const char *path, const RecordError *e) {
  if (path == nullptr) return kExportNone;
  switch (e->problem) {
    case kProblemTooMany:
    case kProblemNotWhole:
    case kProblemNoNul:
    case kProblemNotValid:
    case kProblemInNoEncoding:
    case kProblemMixed:
    case kProblemMixedText: return export_kind(path);
    default: return kExportNone;
  }
}

const char *export_word(ExportKind kind) {
  switch (kind) {
    case kExportVcard: return "vcard";
    case kExportCsv: return "csv";
    case kExportJson: return "json";
    case kExportNone: break;
  }
  return "";
}
