// Words, the input's own encoding and values for the readers of contacts.
#include "read/words.h"

#include <stdlib.h>
#include <string.h>

#include "codec.h"
#include "platform.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows-1252's characters at 0x80 to 0x9F; 0 where it has none.
const uint16_t kWindows1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

// The code point of byte c in Windows-1252 (ISO-8859-1 with its C1
// controls when latin1), or 0 when it has none.
uint32_t single_byte(unsigned char c, bool latin1) {
  if (c < 0x80 || c >= 0xa0 || latin1) return c;
  return kWindows1252High[c - 0x80];
}

// True when byte c is a letter in Windows-1252: the accented capitals and
// small letters, and Š, Œ, Ž, š, œ, ž, Ÿ.
bool latin_letter(unsigned char c) {
  if (c >= 0xc0) return c != 0xd7 && c != 0xf7;
  return c == 0x8a || c == 0x8c || c == 0x8e || c == 0x9a || c == 0x9c || c == 0x9e || c == 0x9f;
}

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The two bytes are a hanzi of GB2312 in GBK.
bool gb2312_hanzi(unsigned char a, unsigned char b) {
  return a >= 0xb0 && a <= 0xf7 && b >= 0xa1 && b <= 0xfe;
}

// True when the piece [from, to) of u reads as Latin (see weigh_latin).
bool latin_piece(const unsigned char *u, size_t from, size_t to) {
  bool beside_letter = false;
  for (size_t i = from; i < to;) {
    if (u[i] < 0x80) {
      i++;
      continue;
    }
    size_t run = i;
    while (run < to && u[run] >= 0x80) run++;
    size_t len = run - i;
    if (len > 2 || (len == 2 && gb2312_hanzi(u[i], u[i + 1]))) return false;
    for (size_t k = i; k < run; k++)
      if (!latin_letter(u[k])) return false;
    if ((i > from && ascii_letter(u[i - 1])) || (run < to && ascii_letter(u[run])))
      beside_letter = true;
    i = run;
  }
  return beside_letter;
}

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

void trim_blanks(const char **s, size_t *n) {
  while (*n > 0 && (**s == ' ' || **s == '\t')) (*s)++, (*n)--;
  while (*n > 0 && ((*s)[*n - 1] == ' ' || (*s)[*n - 1] == '\t')) (*n)--;
}

bool charset_by_name(const char *name, size_t n, Charset *cs) {
  static const struct {
    const char *word;   // as a card may give it
    CharsetKind kind;   // what it is
  } kOwn[] = {{"UTF-8", kCharsetUtf8},          {"UTF8", kCharsetUtf8},
              {"GB2312", kCharsetGbk},          {"GBK", kCharsetGbk},
              {"CP936", kCharsetGbk},           {"EUC-CN", kCharsetGbk},
              {"GB18030", kCharsetGb18030},     {"ISO-8859-1", kCharsetLatin1},
              {"ISO8859-1", kCharsetLatin1},    {"LATIN1", kCharsetLatin1},
              {"US-ASCII", kCharsetLatin1},     {"ASCII", kCharsetLatin1},
              {"WINDOWS-1252", kCharsetWindows1252}, {"CP1252", kCharsetWindows1252}};
  // Shift_JIS as Windows and Python read it: code page 932.
  static const char *const kShiftJis[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",       "MS_KANJI",
                                          "CSSHIFTJIS", "WINDOWS-31J", "X-SJIS", "CP932"};
  memset(cs, 0, sizeof *cs);
  for (const auto &k : kOwn)
    if (same_word_ci(name, n, k.word)) {
      cs->kind = k.kind;
      return true;
    }
  cs->kind = kCharsetSystem;
  for (const char *w : kShiftJis)
    if (same_word_ci(name, n, w)) {
      memcpy(cs->name, "CP932", 6);
      return true;
    }
  if (n == 0 || n >= sizeof cs->name) {
    size_t shown = n < sizeof cs->name ? n : sizeof cs->name - 1;
    memcpy(cs->name, name, shown);
    return false;
  }
  memcpy(cs->name, name, n);
  cs->name[n] = '\0';
  return true;
}

Charset undeclared_charset() {
  Charset cs;
  memset(&cs, 0, sizeof cs);
  cs.kind = kCharsetNone;
  return cs;
}

bool charset_known(const Charset *cs) {
  return cs->kind != kCharsetSystem || platform_charset_known(cs->name);
}

void weigh_latin(const char *s, size_t n, LatinWeight *w) {
  memset(w, 0, sizeof *w);
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  size_t line = 1;
  for (size_t i = 0; i < n;) {
    size_t from = i;
    bool wide = false;
    while (i < n && u[i] >= '0') wide |= u[i++] >= 0x80;
    if (wide) {
      if (latin_piece(u, from, i)) {
        if (w->latin++ == 0) w->latin_line = line;
      } else if (w->other++ == 0) {
        w->other_line = line;
      }
    }
    if (i == from) {
      if (u[i] == '\n') line++;
      i++;
    }
  }
}

long value_to_utf8(const Charset *cs, const char *s, size_t n, char *out, size_t size) {
  CharsetKind kind = cs->kind;
  if (kind == kCharsetNone) {
    if (valid_in(kUtf8, s, n)) {
      kind = kCharsetUtf8;
    } else {
      LatinWeight w;
      weigh_latin(s, n, &w);
      if (w.latin > 0 && w.other > 0) return kValueUnclear;
      kind = w.latin > 0 ? kCharsetWindows1252 : kCharsetGb18030;
    }
  }
  if (kind == kCharsetSystem) {
    long r = platform_charset_to_utf8(cs->name, s, n, out, size);
    return r == -2 ? kValueNoCharset : r < 0 ? kValueNotValid : r;
  }
  if (kind == kCharsetLatin1 || kind == kCharsetWindows1252) {
    size_t len = 0;
    for (size_t i = 0; i < n; i++) {
      uint32_t cp = single_byte(static_cast<unsigned char>(s[i]), kind == kCharsetLatin1);
      if (cp == 0 && s[i] != '\0') return kValueNotValid;
      unsigned char bytes[4];
      int k = encode_char(kUtf8, cp, bytes);
      if (len + static_cast<size_t>(k) + 1 > size) return kValueNotValid;
      memcpy(out + len, bytes, static_cast<size_t>(k));
      len += static_cast<size_t>(k);
    }
    out[len] = '\0';
    return static_cast<long>(len);
  }
  Encoding from = kind == kCharsetUtf8 ? kUtf8 : kind == kCharsetGbk ? kGbk : kGb18030;
  long r = convert_text(from, kUtf8, s, n, out, size, nullptr);
  return r < 0 ? kValueNotValid : r;
}

bool input_text(const char *s, size_t n, InputText *t, size_t *bad_line) {
  memset(t, 0, sizeof *t);
  t->s = s;
  t->n = n;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (n >= 3 && memcmp(s, "\xef\xbb\xbf", 3) == 0) {
    t->s += 3;
    t->n -= 3;
    t->bom = true;
    return true;
  }
  // UTF-16: its byte order mark, or a NUL beside the first character,
  // which text of 8-bit characters never has.
  int big = -1;
  size_t at = 0;
  if (n >= 2 && u[0] == 0xff && u[1] == 0xfe) big = 0, at = 2;
  else if (n >= 2 && u[0] == 0xfe && u[1] == 0xff) big = 1, at = 2;
  else if (n >= 2 && u[0] != 0 && u[1] == 0) big = 0;
  else if (n >= 2 && u[0] == 0 && u[1] != 0) big = 1;
  if (big < 0) return true;
  t->utf16 = true;
  // Each unit of two bytes is at most three bytes of UTF-8; a pair of
  // four, four.
  size_t room = (n / 2) * 3 + 1;
  t->owned = static_cast<char *>(malloc(room));
  if (t->owned == nullptr) {
    *bad_line = 0;
    return false;
  }
  size_t len = 0, line = 1;
  for (; at + 1 < n; at += 2) {
    uint32_t cp = big ? (u[at] << 8 | u[at + 1]) : (u[at + 1] << 8 | u[at]);
    if (cp >= 0xdc00 && cp <= 0xdfff) break;
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (at + 3 >= n) break;
      uint32_t low = big ? (u[at + 2] << 8 | u[at + 3]) : (u[at + 3] << 8 | u[at + 2]);
      if (low < 0xdc00 || low > 0xdfff) break;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
      at += 2;
    }
    if (cp == '\n') line++;
    unsigned char bytes[4];
    int k = encode_char(kUtf8, cp, bytes);
    memcpy(t->owned + len, bytes, static_cast<size_t>(k));
    len += static_cast<size_t>(k);
  }
  if (at < n) {  // a lone surrogate, or an odd byte at the end
    free(t->owned);
    t->owned = nullptr;
    *bad_line = line;
    return false;
  }
  t->s = t->owned;
  t->n = len;
  return true;
}

void input_text_free(InputText *t) {
  free(t->owned);
  t->owned = nullptr;
}
