// Words and values for the readers of contacts.
#include "read_text.h"

#include <string.h>

#include "codec.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool starts_with_ci(const char *s, size_t n, const char *w) {
  size_t k = 0;
  for (; w[k] != '\0'; k++)
    if (k >= n || lower(s[k]) != lower(w[k])) return false;
  return true;
}

bool same_word_ci(const char *s, size_t n, const char *w) {
  return strlen(w) == n && starts_with_ci(s, n, w);
}

Charset charset_by_name(const char *name, size_t n) {
  static const struct {
    const char *word;  // as a card may give it
    Charset charset;   // what it is
  } kNames[] = {{"UTF-8", kCharsetUtf8},        {"UTF8", kCharsetUtf8},
                {"GB2312", kCharsetGbk},        {"GBK", kCharsetGbk},
                {"CP936", kCharsetGbk},         {"EUC-CN", kCharsetGbk},
                {"GB18030", kCharsetGb18030},   {"ISO-8859-1", kCharsetLatin1},
                {"LATIN1", kCharsetLatin1},     {"US-ASCII", kCharsetLatin1}};
  for (const auto &k : kNames)
    if (same_word_ci(name, n, k.word)) return k.charset;
  return kCharsetUnknown;
}

long value_to_utf8(Charset cs, const char *s, size_t n, char *out, size_t size) {
  if (cs == kCharsetNone) cs = valid_in(kUtf8, s, n) ? kCharsetUtf8 : kCharsetGb18030;
  if (cs == kCharsetLatin1) {
    size_t len = 0;
    for (size_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (len + 3 > size) return -1;
      if (c < 0x80) {
        out[len++] = static_cast<char>(c);
      } else {
        out[len++] = static_cast<char>(0xc0 | c >> 6);
        out[len++] = static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    out[len] = '\0';
    return static_cast<long>(len);
  }
  Encoding from = cs == kCharsetUtf8 ? kUtf8 : cs == kCharsetGbk ? kGbk : kGb18030;
  long r = convert_text(from, kUtf8, s, n, out, size, nullptr);
  return r < 0 ? -1 : r;
}
